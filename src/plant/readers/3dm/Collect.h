// Turns the usable objects of a 3dm file into one vertex list and one triangle list: meshes,
// render meshes of solids, and the contents of linked block instances (read from their own
// files, transformed by each placement). Everything else is reported on the error stream.
#pragma once

#include "plant/readers/3dm/Archive.h"

#include <array>
#include <map>
#include <memory>
#include <ostream>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

// Same layout as the plant mesh vertex: position, normal, texture coordinate, colour bytes.
struct Vertex {
  float position[3];
  float normal[3];
  float textureCoordinate[2];
  uint8_t colour[4];
};
static_assert(sizeof(Vertex) == 36, "packed like the plant mesh vertex");

struct Geometry {
  std::vector<Vertex> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
};

// Access to the files that linked definitions name. Names resolve against the file that holds
// the reference: `parent` is the token of that file (null only if the caller gave none).
class LinkedFiles {
public:
  // A file found by name, not read yet.
  class Found {
  public:
    virtual ~Found() = default;
    // What tells the file apart from the others of one load: every name of one file gives one key.
    virtual const std::string& Key() const = 0;
    // The whole file; `token` stands for it as the parent of the names inside it, for as long as
    // the load lasts. Failure throws the file layer's own error, which fails the whole load.
    virtual std::vector<uint8_t> Read(std::shared_ptr<const void>& token) = 0;
  };

  virtual ~LinkedFiles() = default;
  // Never throws: whether `name` names a file that can be opened.
  virtual bool Exists(const std::string& name, const void* parent) = 0;
  // The file `name` names. A name that resolves to nothing throws the file layer's own error.
  virtual std::unique_ptr<Found> Find(const std::string& name, const void* parent) = 0;
};

// Linked files inside linked files are followed this deep; a file that links itself, directly or
// through others, ends here.
constexpr int kMaxLinkDepth = 8;
// Placements of linked files for one load at most. A file is read once however often it is placed,
// but each reference that places it counts: references fan out at every level, and a few files
// that link each other many times would otherwise take exponential time.
constexpr int kMaxLinkedFiles = 1000;

// What the placements of linked files may add to one load together, nested ones included: each
// placement repeats its file's geometry, so a small file could otherwise ask for any amount of
// memory. Counted as the files store it (a quad as two triangles) before anything is placed; real
// plant models stay far below.
struct PlacementBudget {
  uint64_t vertices = uint64_t(1) << 24;
  uint64_t triangles = uint64_t(1) << 24;
  // Meshes and references walked: a placement walks what its file places, empty meshes and
  // references it skips included.
  uint64_t objects = uint64_t(1) << 24;
};

class Collector {
public:
  Collector(LinkedFiles& files, std::ostream& errors, PlacementBudget budget = PlacementBudget())
      : files_(files), errors_(errors), budget_(budget) {}

  // Appends every usable object of one file; `parent` is that file's token, `transform` the
  // placement of its contents (null at the top level). The linked files it places are read first,
  // each once, and what their placements add is held to the budget before anything is appended:
  // past it, throws std::runtime_error "3dm: linked blocks expand to more than N vertices" (or
  // triangles) and appends nothing.
  void AppendFile(const uint8_t* data, size_t size, const void* parent, const Transform* transform, int depth = 0);

  // Appends one mesh after transforming, normals, triangulation and clean-up (on its own copy).
  void AppendMesh(Mesh mesh, const Transform* transform);

  const Geometry& Result() const { return geometry_; }
  Geometry TakeResult() { return std::move(geometry_); }

private:
  struct Amount {
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    uint64_t objects = 0;
  };

  // One file's objects as read: the file an AppendFile call is given, or a linked file, read and
  // kept once for the whole load.
  struct Source {
    Model model;
    // Index into model.definitions by id, so that a reference finds its own without walking all
    // the others. Where ids repeat, the first definition in the file counts.
    std::map<std::array<uint8_t, 16>, size_t> definitions;
    // The file each linked definition opens, once a reference has needed it.
    std::vector<Source*> opened;
    // For each definition, the reasons (bits of Skip) a reference to it was skipped and named for.
    std::vector<uint8_t> skipsNamed;
    std::shared_ptr<const void> token;
    const void* parent;  // names inside the file resolve against this
    // The objects that place something (meshes, solids' render meshes, references to linked
    // files), in file order; the others are only named.
    std::vector<size_t> placing;
    Amount stored;       // what its meshes hold, a quad counted as two triangles, and placing's size
    const bool linked;   // placed again and again, so its meshes are copied
    bool named = false;  // whether what it holds that cannot be used has been named

    Source(Model read, std::shared_ptr<const void> keep, const void* names, bool isLinked);
    bool Places(const Object& object) const;
    const size_t* LinkedDefinition(const Object& object) const;
  };

  // The two walks over the placements of one file: the first reads the linked files, writes the
  // lines for what cannot be used and counts against the budget; the second appends.
  enum class Pass { Count, Append };
  struct Walk {
    Pass pass;
    int placements; // of linked files so far in the load
    Amount placed;  // by placements of linked files so far in the load
  };

  enum class Skip { TooDeep, TooMany };

  bool NameSkip(Source& source, size_t definition, Skip reason);
  void Visit(Source& source, const Transform* transform, int depth, Walk& walk);
  void VisitObject(Object& object, Source& source, const Transform* transform, int depth, Walk& walk, bool naming);
  void VisitInstance(const Object& object, size_t definitionIndex, Source& source, const Transform* transform,
                     int depth, Walk& walk);
  void Place(Source& source, Mesh& mesh, const Transform* transform, const Walk& walk);
  void Charge(const Amount& amount, Walk& walk) const;
  Source& Linked(Source& from, size_t definition);
  std::string LinkedName(const InstanceDefinition& definition, const void* parent);

  LinkedFiles& files_;
  std::ostream& errors_;
  const PlacementBudget budget_;
  Geometry geometry_;
  std::map<std::string, std::unique_ptr<Source>> linked_; // by the files' keys
  int placements_ = 0;
  Amount placed_;
};

}}}} // namespace Orvelin::API::Plant::Rhino
