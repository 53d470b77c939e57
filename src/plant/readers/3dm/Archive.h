// Reading layer for Rhino 3dm files: the chunked archive, its object table and its instance
// definition table, with the few object classes the plant reader turns into geometry.
//
// A 3dm file is a 32-byte header ("3D Geometry File Format " and the archive version, right
// aligned in eight characters) followed by chunks: a 32-bit type code and a length (32-bit up to
// archive version 5, 64-bit from version 50 on). Type codes with the top bit set carry a value in
// place of the length and have no body; codes with bit 0x8000 end their body with a CRC-32.
// Tables the plant reader does not use are skipped by their length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

// A damaged or unsupported part of a file. Reading stops at the damaged part; what was read
// before it stays usable.
class ArchiveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Uuid& other) const { return bytes == other.bytes; }
  bool operator!=(const Uuid& other) const { return !(*this == other); }
  std::string ToString() const; // 8-4-4-4-12 hexadecimal, as the file's class tables spell it
};

using Point3f = std::array<float, 3>;

// A polygon mesh as stored: faces have four corners, a triangle repeats its third corner.
// Per-vertex arrays are either empty or exactly as long as the vertex list.
struct Mesh {
  std::vector<Point3f> vertices;
  std::vector<Point3f> normals;
  std::vector<std::array<float, 2>> textureCoordinates;
  std::vector<std::array<uint8_t, 4>> colours; // red, green, blue, alpha bytes as stored
  std::vector<Point3f> faceNormals;            // empty or one per face
  std::vector<std::array<uint32_t, 4>> faces;

  bool HasVertexNormals() const { return !vertices.empty() && normals.size() == vertices.size(); }
  bool HasFaceNormals() const { return !faces.empty() && faceNormals.size() == faces.size(); }
  bool HasTextureCoordinates() const { return !vertices.empty() && textureCoordinates.size() == vertices.size(); }
  bool HasVertexColours() const { return !vertices.empty() && colours.size() == vertices.size(); }
};

// Row-major 4 x 4 matrix applied to column vectors (translation in the last column).
using Transform = std::array<std::array<double, 4>, 4>;
Transform Identity();
Transform operator*(const Transform& left, const Transform& right);

enum class ObjectKind { Mesh, Brep, InstanceReference, Other };

struct Object {
  ObjectKind kind = ObjectKind::Other;
  Uuid classId;
  std::string className;
  Mesh mesh;                      // ObjectKind::Mesh
  std::vector<Mesh> renderMeshes; // ObjectKind::Brep: one per face that has one, in face order
  Uuid definitionId;              // ObjectKind::InstanceReference
  Transform transform = Identity();
};

enum class DefinitionType { Static, Embedded, LinkedAndEmbedded, Linked };

struct InstanceDefinition {
  Uuid id;
  DefinitionType type = DefinitionType::Static;
  std::string path;         // UTF-8, as stored (may be a Windows path)
  std::string relativePath; // UTF-8, stored by newer files beside the full path; may be empty
  bool IsLinked() const { return type == DefinitionType::Linked || type == DefinitionType::LinkedAndEmbedded; }
};

struct Model {
  int version = 0;
  std::vector<Object> objects;
  std::vector<InstanceDefinition> definitions;
  // Empty when the whole file was read; otherwise what stopped or skipped reading.
  std::string problem;
};

// True when the buffer starts with the 23 characters "3D Geometry File Format".
bool HasSignature(const uint8_t* data, size_t size);

// Reads the object table and the instance definition table of a whole file held in memory.
// Never throws for damaged content: a damaged table ends reading and an object that cannot be
// decoded is left out; Model::problem then says why. The buffer is read in place.
Model ReadModel(const uint8_t* data, size_t size);

// Name of an object class as the format's library names it, e.g. "ON_NurbsCurve", under any of
// the identifiers that stand for the class; unknown classes are named by their identifier in
// braces.
std::string ClassName(const Uuid& classId);

}}}} // namespace Orvelin::API::Plant::Rhino
