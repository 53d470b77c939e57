#include "plant/readers/3dm/Collect.h"

#include "plant/BadCast.h"
#include "plant/readers/3dm/MeshOps.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

namespace {

// "C:\..." or "C:/..." or a network path "\\server\...": a path written on Windows that means
// nothing here.
bool IsWindowsAbsolute(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t CheckedIndex(size_t value) { return CheckedCast<uint32_t>(value); }

// What one mesh can add at most: every vertex it stores, a quad as two triangles.
uint64_t StoredTriangles(const Mesh& mesh) {
  uint64_t triangles = 0;
  for (const auto& f : mesh.faces) triangles += f[2] == f[3] ? 1 : 2;
  return triangles;
}

// Room for `more` elements after those there are, growing by at least half of what it holds, so
// that appending many small meshes one after another moves each element a bounded number of times.
template <typename T>
void Grow(std::vector<T>& list, size_t more) {
  const size_t wanted = list.size() + more;
  if (wanted > list.capacity()) list.reserve(std::max(wanted, list.capacity() + list.capacity() / 2));
}

} // namespace

Collector::Source::Source(Model read, std::shared_ptr<const void> keep, const void* names, bool isLinked)
    : model(std::move(read)), opened(model.definitions.size(), nullptr),
      skipsNamed(model.definitions.size(), 0), token(std::move(keep)), parent(names), linked(isLinked) {
  for (size_t i = 0; i < model.definitions.size(); ++i) definitions.emplace(model.definitions[i].id.bytes, i);
  auto add = [this](const Mesh& mesh) {
    stored.vertices += mesh.vertices.size();
    stored.triangles += StoredTriangles(mesh);
  };
  for (size_t i = 0; i < model.objects.size(); ++i) {
    const Object& object = model.objects[i];
    if (object.kind == ObjectKind::Mesh) add(object.mesh);
    if (object.kind == ObjectKind::Brep)
      for (const Mesh& mesh : object.renderMeshes) add(mesh);
    if (Places(object)) placing.push_back(i);
  }
  stored.objects = placing.size();
}

// Whether an object places something (a mesh, or a linked file), rather than only being named.
bool Collector::Source::Places(const Object& object) const {
  if (object.kind == ObjectKind::Brep) return !object.renderMeshes.empty();
  if (object.kind == ObjectKind::Mesh) return true;
  return LinkedDefinition(object) != nullptr;
}

// The linked definition a reference places, by its index in the model's definitions, or null.
const size_t* Collector::Source::LinkedDefinition(const Object& object) const {
  if (object.kind != ObjectKind::InstanceReference) return nullptr;
  const auto found = definitions.find(object.definitionId.bytes);
  if (found == definitions.end()) return nullptr;
  const InstanceDefinition& definition = model.definitions[found->second];
  // Only a linked definition names a file; an embedded one's geometry is already among the
  // objects of this file.
  if (!definition.IsLinked() || definition.path.empty()) return nullptr;
  return &found->second;
}

void Collector::AppendFile(const uint8_t* data, size_t size, const void* parent, const Transform* transform, int depth) {
  Source source(ReadModel(data, size), nullptr, parent, false);
  Walk count{Pass::Count, placements_, placed_};
  Visit(source, transform, depth, count);
  Walk append{Pass::Append, placements_, placed_};
  Visit(source, transform, depth, append);
  assert(append.placements == count.placements);
  placements_ = append.placements;
  placed_ = count.placed;
}

void Collector::Visit(Source& source, const Transform* transform, int depth, Walk& walk) {
  // What a file holds that cannot be used is named at its first placement only: a file read once
  // is named once, however often it is placed (it may place itself, so this holds from here on).
  // Its later placements pass over what they would only name.
  const bool naming = walk.pass == Pass::Count && !source.named;
  if (walk.pass == Pass::Count) source.named = true;
  if (!naming) {
    for (size_t i : source.placing) VisitObject(source.model.objects[i], source, transform, depth, walk, false);
    return;
  }
  if (!source.model.problem.empty()) errors_ << "3dm: file read only in part: " << source.model.problem << "\n";
  for (Object& object : source.model.objects) VisitObject(object, source, transform, depth, walk, true);
}

void Collector::VisitObject(Object& object, Source& source, const Transform* transform, int depth, Walk& walk,
                            bool naming) {
  if (object.kind == ObjectKind::Brep) {
    if (!object.renderMeshes.empty()) {
      for (Mesh& mesh : object.renderMeshes) Place(source, mesh, transform, walk);
      return;
    }
    if (naming) errors_ << "3dm: found brep without render mesh\n";
  } else if (object.kind == ObjectKind::Mesh) {
    Place(source, object.mesh, transform, walk);
    return;
  } else if (const size_t* definition = source.LinkedDefinition(object)) {
    VisitInstance(object, *definition, source, transform, depth, walk);
    return;
  }
  if (naming) errors_ << "3dm: unhandled object of class " << object.className << "\n";
}

void Collector::Place(Source& source, Mesh& mesh, const Transform* transform, const Walk& walk) {
  if (walk.pass != Pass::Append) return;
  // A linked file is placed again and again from what was read once; the file of an AppendFile
  // call is walked for the last time here, so its meshes are handed over.
  if (source.linked) {
    AppendMesh(mesh, transform);
  } else {
    AppendMesh(std::move(mesh), transform);
  }
}

std::string Collector::LinkedName(const InstanceDefinition& definition, const void* parent) {
  if (!IsWindowsAbsolute(definition.path)) return definition.path;
  if (!definition.relativePath.empty() && files_.Exists(definition.relativePath, parent)) return definition.relativePath;
  const std::string name = FileName(definition.path);
  if (!name.empty() && files_.Exists(name, parent)) return name;
  return definition.path; // fails with the file layer's error naming the stored path
}

Collector::Source& Collector::Linked(Source& from, size_t definition) {
  Source*& opened = from.opened[definition];
  if (opened) return *opened;
  const std::string name = LinkedName(from.model.definitions[definition], from.parent);
  const std::unique_ptr<LinkedFiles::Found> found = files_.Find(name, from.parent);
  std::unique_ptr<Source>& known = linked_[found->Key()];
  if (!known) {
    std::shared_ptr<const void> token;
    Model model;
    {
      const std::vector<uint8_t> bytes = found->Read(token);
      model = ReadModel(bytes.data(), bytes.size());
    }
    const void* parent = token.get();
    known.reset(new Source(std::move(model), std::move(token), parent, true));
  }
  opened = known.get();
  return *opened;
}

void Collector::Charge(const Amount& amount, Walk& walk) const {
  walk.placed.vertices += amount.vertices;
  walk.placed.triangles += amount.triangles;
  walk.placed.objects += amount.objects;
  if (walk.placed.vertices > budget_.vertices)
    throw std::runtime_error("3dm: linked blocks expand to more than " + std::to_string(budget_.vertices) + " vertices");
  if (walk.placed.triangles > budget_.triangles)
    throw std::runtime_error("3dm: linked blocks expand to more than " + std::to_string(budget_.triangles) +
                             " triangles");
  if (walk.placed.objects > budget_.objects)
    throw std::runtime_error("3dm: linked blocks expand to more than " + std::to_string(budget_.objects) +
                             " objects");
}

// Whether a reference skipped for this reason is to be named: in the file an AppendFile call is
// given, every one, as there are as many as it holds; in a linked file, which is placed again and
// again, once for each of its definitions.
bool Collector::NameSkip(Source& source, size_t definition, Skip reason) {
  if (!source.linked) return true;
  uint8_t& named = source.skipsNamed[definition];
  const uint8_t bit = uint8_t(1) << int(reason);
  if (named & bit) return false;
  named |= bit;
  return true;
}

void Collector::VisitInstance(const Object& object, size_t definitionIndex, Source& source,
                              const Transform* transform, int depth, Walk& walk) {
  const InstanceDefinition& definition = source.model.definitions[definitionIndex];
  const bool count = walk.pass == Pass::Count;
  if (depth >= kMaxLinkDepth) {
    if (count && NameSkip(source, definitionIndex, Skip::TooDeep))
      errors_ << "3dm: linked files nested too deep, skipped " << definition.path << "\n";
    return;
  }
  if (walk.placements >= kMaxLinkedFiles) {
    if (count && NameSkip(source, definitionIndex, Skip::TooMany))
      errors_ << "3dm: too many linked files, skipped " << definition.path << "\n";
    return;
  }
  ++walk.placements;
  Source& linked = Linked(source, definitionIndex);
  if (count) Charge(linked.stored, walk);
  const Transform placement = transform ? *transform * object.transform : object.transform;
  Visit(linked, &placement, depth + 1, walk);
}

void Collector::AppendMesh(Mesh mesh, const Transform* transform) {
  if (transform) TransformMesh(mesh, *transform);
  if (!mesh.HasVertexNormals()) {
    if (!mesh.HasFaceNormals()) ComputeFaceNormals(mesh);
    ComputeVertexNormals(mesh);
  }
  ConvertQuadsToTriangles(mesh);
  CullDegenerateFaces(mesh);
  CullUnusedVertices(mesh);
  CombineIdenticalVertices(mesh);
  Compact(mesh);

  const size_t base = geometry_.vertices.size();
  CheckedIndex(base + mesh.vertices.size());
  const bool texture = mesh.HasTextureCoordinates();
  const bool colours = mesh.HasVertexColours();
  Grow(geometry_.vertices, mesh.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    Vertex v{};
    for (int k = 0; k < 3; ++k) {
      v.position[k] = mesh.vertices[i][k];
      v.normal[k] = mesh.normals[i][k];
    }
    if (texture) {
      v.textureCoordinate[0] = mesh.textureCoordinates[i][0];
      v.textureCoordinate[1] = mesh.textureCoordinates[i][1];
    }
    for (int k = 0; k < 4; ++k) v.colour[k] = colours ? mesh.colours[i][k] : uint8_t(255);
    geometry_.vertices.push_back(v);
  }
  Grow(geometry_.triangles, mesh.faces.size());
  for (const auto& f : mesh.faces) {
    geometry_.triangles.push_back({uint32_t(f[0] + base), uint32_t(f[1] + base), uint32_t(f[2] + base)});
  }
}

}}}} // namespace Orvelin::API::Plant::Rhino
