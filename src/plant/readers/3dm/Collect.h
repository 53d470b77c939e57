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
  virtual ~LinkedFiles() = default;
  // Never throws: whether `name` names a file that can be opened.
  virtual bool Exists(const std::string& name, const void* parent) = 0;
  // The whole file; `token` keeps it open as the parent of the names inside it. Failure throws
  // the file layer's own error, which fails the whole load.
  virtual std::vector<uint8_t> Read(const std::string& name, const void* parent, std::shared_ptr<const void>& token) = 0;
};

// Linked files inside linked files are followed this deep; a file that links itself, directly or
// through others, ends here.
constexpr int kMaxLinkDepth = 8;
// Linked files opened for one load at most: references fan out at every level, and a few files
// that link each other many times would otherwise take exponential time.
constexpr int kMaxLinkedFiles = 1000;

class Collector {
public:
  Collector(LinkedFiles& files, std::ostream& errors) : files_(files), errors_(errors) {}

  // Appends every usable object of one file; `parent` is that file's token, `transform` the
  // placement of its contents (null at the top level).
  void AppendFile(const uint8_t* data, size_t size, const void* parent, const Transform* transform, int depth = 0);

  // Appends one mesh after transforming, normals, triangulation and clean-up (on its own copy).
  void AppendMesh(Mesh mesh, const Transform* transform);

  const Geometry& Result() const { return geometry_; }
  Geometry TakeResult() { return std::move(geometry_); }

private:
  // The instance definitions of one file by id, so that a reference finds its own without walking
  // all the others. Where ids repeat, the first definition in the file counts.
  using DefinitionIndex = std::map<std::array<uint8_t, 16>, const InstanceDefinition*>;

  bool AppendBrep(Object& object, const Transform* transform);
  bool AppendInstance(const Object& object, const DefinitionIndex& definitions, const void* parent,
                      const Transform* transform, int depth);
  std::string LinkedName(const InstanceDefinition& definition, const void* parent);

  LinkedFiles& files_;
  std::ostream& errors_;
  Geometry geometry_;
  int linkedFilesOpened_ = 0;
};

}}}} // namespace Orvelin::API::Plant::Rhino
