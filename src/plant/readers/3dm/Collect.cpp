#include "plant/readers/3dm/Collect.h"

#include "plant/BadCast.h"
#include "plant/readers/3dm/MeshOps.h"

#include <algorithm>
#include <cctype>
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

// Room for `more` elements after those there are, growing by at least half of what it holds, so
// that appending many small meshes one after another moves each element a bounded number of times.
template <typename T>
void Grow(std::vector<T>& list, size_t more) {
  const size_t wanted = list.size() + more;
  if (wanted > list.capacity()) list.reserve(std::max(wanted, list.capacity() + list.capacity() / 2));
}

} // namespace

void Collector::AppendFile(const uint8_t* data, size_t size, const void* parent, const Transform* transform, int depth) {
  Model model = ReadModel(data, size);
  if (!model.problem.empty()) errors_ << "3dm: file read only in part: " << model.problem << "\n";
  DefinitionIndex definitions;
  for (const InstanceDefinition& d : model.definitions) definitions.emplace(d.id.bytes, &d); // keeps the first of an id
  // each mesh is handed over, not copied: the model is not used after this
  for (Object& object : model.objects) {
    if (AppendBrep(object, transform)) continue;
    if (object.kind == ObjectKind::Mesh) {
      AppendMesh(std::move(object.mesh), transform);
      continue;
    }
    if (AppendInstance(object, definitions, parent, transform, depth)) continue;
    errors_ << "3dm: unhandled object of class " << object.className << "\n";
  }
}

bool Collector::AppendBrep(Object& object, const Transform* transform) {
  if (object.kind != ObjectKind::Brep) return false;
  if (object.renderMeshes.empty()) {
    errors_ << "3dm: found brep without render mesh\n";
    return false;
  }
  for (Mesh& mesh : object.renderMeshes) AppendMesh(std::move(mesh), transform);
  return true;
}

std::string Collector::LinkedName(const InstanceDefinition& definition, const void* parent) {
  if (!IsWindowsAbsolute(definition.path)) return definition.path;
  if (!definition.relativePath.empty() && files_.Exists(definition.relativePath, parent)) return definition.relativePath;
  const std::string name = FileName(definition.path);
  if (!name.empty() && files_.Exists(name, parent)) return name;
  return definition.path; // fails with the file layer's error naming the stored path
}

bool Collector::AppendInstance(const Object& object, const DefinitionIndex& definitions, const void* parent,
                               const Transform* transform, int depth) {
  if (object.kind != ObjectKind::InstanceReference) return false;
  const auto found = definitions.find(object.definitionId.bytes);
  const InstanceDefinition* definition = found == definitions.end() ? nullptr : found->second;
  // Only a linked definition names a file; an embedded one's geometry is already among the
  // objects of this file.
  if (!definition || !definition->IsLinked() || definition->path.empty()) return false;
  if (depth >= kMaxLinkDepth) {
    errors_ << "3dm: linked files nested too deep, skipped " << definition->path << "\n";
    return true;
  }
  if (linkedFilesOpened_ >= kMaxLinkedFiles) {
    errors_ << "3dm: too many linked files, skipped " << definition->path << "\n";
    return true;
  }
  ++linkedFilesOpened_;
  const std::string name = LinkedName(*definition, parent);
  std::shared_ptr<const void> token;
  const std::vector<uint8_t> bytes = files_.Read(name, parent, token);
  const Transform placement = transform ? *transform * object.transform : object.transform;
  AppendFile(bytes.data(), bytes.size(), token.get(), &placement, depth + 1);
  return true;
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
