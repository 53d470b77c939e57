#include "plant/readers/3dm/Archive.h"

#include "plant/readers/3dm/Classes.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

namespace {

// Chunk type codes of the archive.
constexpr uint32_t kShortChunk = 0x80000000u;   // value in place of a length, no body
constexpr uint32_t kCrcFlag = 0x00008000u;      // body ends with a CRC-32
constexpr uint32_t kEndOfFile = 0x00007FFFu;
constexpr uint32_t kEndOfTable = 0xFFFFFFFFu;
constexpr uint32_t kObjectTable = 0x10000013u;
constexpr uint32_t kDefinitionTable = 0x10000021u;
constexpr uint32_t kObjectRecord = 0x20008070u;
constexpr uint32_t kDefinitionRecord = 0x20008076u;
constexpr uint32_t kClass = 0x00027FFAu;
constexpr uint32_t kClassId = 0x0002FFFBu;
constexpr uint32_t kClassData = 0x0002FFFCu;
constexpr uint32_t kAnonymous = 0x40008000u;
constexpr uint32_t kModelComponent = 0x40008002u;

constexpr char kSignature[] = "3D Geometry File Format";
constexpr size_t kHeaderSize = 32;

// Deflate cannot expand a stream by more than about 1032:1; a larger claimed size is damage and
// is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;

// Bounded little-endian cursor over part of the buffer.
class Cursor {
public:
  Cursor(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  bool AtEnd() const { return p_ == end_; }
  const uint8_t* Position() const { return p_; }

  const uint8_t* Take(uint64_t n) {
    if (n > Remaining()) throw ArchiveError("unexpected end of data");
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }
  void Skip(uint64_t n) { Take(n); }

  uint8_t U8() { return *Take(1); }
  uint32_t U32() {
    const uint8_t* b = Take(4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    uint64_t low = U32();
    return low | uint64_t(U32()) << 32;
  }
  double F64() {
    uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  Uuid ReadUuid() {
    Uuid id;
    std::memcpy(id.bytes.data(), Take(16), 16);
    return id;
  }
  // Count of UTF-16 units including the terminating zero, then the units.
  std::string WideString();

  // A count of records of `size` bytes each that must fit into what is left.
  uint32_t Count(uint64_t size) {
    int32_t n = I32();
    if (n < 0 || uint64_t(n) * size > Remaining()) throw ArchiveError("count does not fit the data");
    return uint32_t(n);
  }

private:
  const uint8_t* p_;
  const uint8_t* end_;
};

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string Cursor::WideString() {
  uint32_t n = Count(2);
  const uint8_t* b = Take(uint64_t(n) * 2);
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u = uint32_t(b[2 * i]) | uint32_t(b[2 * i + 1]) << 8;
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      uint32_t low = uint32_t(b[2 * i + 2]) | uint32_t(b[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD; // unpaired surrogate
    AppendUtf8(out, u);
  }
  return out;
}

struct Chunk {
  uint32_t typecode = 0;
  uint64_t value = 0;               // short chunks only
  const uint8_t* begin = nullptr;   // body without its CRC
  const uint8_t* end = nullptr;
  bool IsShort() const { return (typecode & kShortChunk) != 0; }
  Cursor Body() const { return Cursor(begin, end); }
};

// Reads one chunk whose body must lie within the cursor's range.
Chunk ReadChunk(Cursor& c, int lengthWidth) {
  Chunk chunk;
  chunk.typecode = c.U32();
  uint64_t length = lengthWidth == 8 ? c.U64() : c.U32();
  if (chunk.IsShort()) {
    chunk.value = length;
    return chunk;
  }
  if (lengthWidth == 4 && (length & 0x80000000u)) throw ArchiveError("chunk length out of range");
  if (length > c.Remaining()) throw ArchiveError("chunk longer than its container");
  chunk.begin = c.Take(length);
  chunk.end = chunk.begin + length;
  if (chunk.typecode & kCrcFlag) {
    if (length < 4) throw ArchiveError("chunk too short for its check value");
    chunk.end -= 4;
  }
  return chunk;
}

// ---- Compressed arrays ------------------------------------------------------------------

// The output grows with what the stream really yields, so a stream that claims a large size
// but holds little costs no more memory than its contents.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t size, uint64_t expected) {
  if (expected > kMaxInflateRatio * uint64_t(size) + 64) throw ArchiveError("compressed array size out of range");
  std::vector<uint8_t> out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ArchiveError("cannot start decompression");
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t done = out.size();
    if (done == expected) break;
    out.resize(size_t(std::min<uint64_t>(expected, std::max<uint64_t>(2 * done, 65536))));
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(out.size() - done);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(size_t(z.total_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // stream cut short
  }
  // a stream that yields exactly the claimed size and ends there is whole
  if (rc == Z_OK && out.size() == expected) {
    uint8_t probe;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_NO_FLUSH);
    if (z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out.size() != expected) throw ArchiveError("damaged compressed array");
  return out;
}

// A buffer as written by the archive: byte size, and if not empty a CRC of the plain bytes, a
// method byte (0 stored, 1 deflated in a chunk of its own) and the data.
// Only a buffer of `wanted` bytes is unpacked; any other is passed over.
std::vector<uint8_t> ReadCompressedBuffer(Cursor& c, int lengthWidth, uint64_t wanted) {
  uint32_t size = c.U32();
  if (size == 0) return {};
  c.U32(); // CRC of the plain bytes
  uint8_t method = c.U8();
  if (method == 0) {
    const uint8_t* b = c.Take(size);
    if (size != wanted) return {};
    return std::vector<uint8_t>(b, b + size);
  }
  if (method != 1) throw ArchiveError("unknown compression method");
  Chunk chunk = ReadChunk(c, lengthWidth);
  if (chunk.IsShort()) throw ArchiveError("damaged compressed array");
  if (size != wanted) return {};
  return Inflate(chunk.begin, size_t(chunk.end - chunk.begin), size);
}

template <typename T, size_t N>
std::vector<std::array<T, N>> Records(const std::vector<uint8_t>& bytes, size_t count) {
  std::vector<std::array<T, N>> out;
  if (bytes.size() != count * sizeof(T) * N) return out; // used only when it fits the vertices
  out.resize(count);
  static_assert(sizeof(std::array<T, N>) == sizeof(T) * N, "packed records");
  if (count) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// ---- Meshes -----------------------------------------------------------------------------

Mesh ReadMesh(Cursor c, int lengthWidth) {
  uint8_t version = c.U8();
  if ((version >> 4) != 3) throw ArchiveError("unsupported mesh version " + std::to_string(version >> 4));
  int32_t vertexCount = c.I32();
  int32_t faceCount = c.I32();
  if (vertexCount < 0 || faceCount < 0) throw ArchiveError("negative mesh count");
  // texture and surface domains (8 doubles), surface scale (2 doubles), vertex, normal and
  // texture bounding boxes (16 floats)
  c.Skip(8 * 8 + 2 * 8 + 16 * 4);
  c.I32(); // closed state
  if (c.U8()) {
    // meshing parameters: only their chunked form is known
    Chunk parameters = ReadChunk(c, lengthWidth);
    if (parameters.typecode != kAnonymous) throw ArchiveError("unsupported mesh parameters");
  }
  c.Skip(4);
  int32_t indexSize = c.I32();
  if (indexSize != 1 && indexSize != 2 && indexSize != 4) throw ArchiveError("bad mesh index size");
  if (uint64_t(faceCount) * 4 * uint64_t(indexSize) > c.Remaining()) throw ArchiveError("face count does not fit the data");

  Mesh mesh;
  mesh.faces.resize(size_t(faceCount));
  for (auto& face : mesh.faces) {
    for (auto& corner : face) {
      const uint8_t* b = c.Take(size_t(indexSize));
      uint32_t v = b[0];
      if (indexSize > 1) v |= uint32_t(b[1]) << 8;
      if (indexSize > 2) v |= uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      corner = v;
    }
  }
  const size_t n = size_t(vertexCount);
  std::vector<uint8_t> bytes = ReadCompressedBuffer(c, lengthWidth, uint64_t(n) * 12);
  if (bytes.size() != n * 12) throw ArchiveError("mesh vertex array does not fit the vertex count");
  mesh.vertices = Records<float, 3>(bytes, n);
  mesh.normals = Records<float, 3>(ReadCompressedBuffer(c, lengthWidth, uint64_t(n) * 12), n);
  mesh.textureCoordinates = Records<float, 2>(ReadCompressedBuffer(c, lengthWidth, uint64_t(n) * 8), n);
  ReadCompressedBuffer(c, lengthWidth, 0); // principal curvatures, not used
  mesh.colours = Records<uint8_t, 4>(ReadCompressedBuffer(c, lengthWidth, uint64_t(n) * 4), n);
  return mesh;
}

struct ClassRecord {
  Uuid id;
  Chunk data;
};

// The body of a class chunk: the class identifier chunk, the data chunk, then optional user
// data and the end mark.
ClassRecord ReadClass(const Chunk& classChunk, int lengthWidth) {
  Cursor c = classChunk.Body();
  Chunk idChunk = ReadChunk(c, lengthWidth);
  if (idChunk.typecode != kClassId) throw ArchiveError("object without class identifier");
  Cursor idBody = idChunk.Body();
  ClassRecord record;
  record.id = idBody.ReadUuid();
  record.data = ReadChunk(c, lengthWidth);
  if (record.data.typecode != kClassData) throw ArchiveError("object without class data");
  return record;
}

bool IsMeshClass(const Uuid& classId) {
  const ClassInfo* info = FindClass(classId);
  return info && info->kind == ObjectKind::Mesh;
}

// Solids of chunk version 3: their parts, a bounding box and, from minor version 1 on, one render
// mesh or none per face. Version 2 (the trimmed faces of the modeller's first releases) stores its
// render meshes behind a legacy layout of curves and surfaces that is not read here; its chunk
// bounds it, so such a solid is passed over as one without render meshes and the objects after it
// are read.
std::vector<Mesh> ReadBrepRenderMeshes(Cursor c, int lengthWidth) {
  uint8_t version = c.U8();
  if ((version >> 4) == 2) return {};
  if ((version >> 4) != 3) throw ArchiveError("unsupported solid version " + std::to_string(version >> 4));
  // 2-D curves, 3-D curves, surfaces, vertices, edges, trims, loops and faces
  for (int i = 0; i < 8; ++i) {
    if (ReadChunk(c, lengthWidth).IsShort()) throw ArchiveError("damaged solid");
  }
  c.Skip(6 * 8); // bounding box
  if ((version & 0x0F) == 0) return {}; // written before solids kept render meshes
  Chunk renderMeshes = ReadChunk(c, lengthWidth);
  if (renderMeshes.IsShort()) throw ArchiveError("damaged solid");
  Cursor faces = renderMeshes.Body();
  std::vector<Mesh> meshes;
  while (!faces.AtEnd()) {
    if (faces.U8() == 0) continue; // face without render mesh
    Chunk classChunk = ReadChunk(faces, lengthWidth);
    if (classChunk.typecode != kClass) throw ArchiveError("damaged solid render mesh");
    ClassRecord record = ReadClass(classChunk, lengthWidth);
    if (!IsMeshClass(record.id)) throw ArchiveError("solid render mesh is not a mesh");
    meshes.push_back(ReadMesh(record.data.Body(), lengthWidth));
  }
  return meshes;
}

void ReadInstanceReference(Cursor c, Object& object) {
  uint8_t version = c.U8();
  if ((version >> 4) != 1) throw ArchiveError("unsupported instance reference version");
  object.definitionId = c.ReadUuid();
  for (auto& row : object.transform)
    for (double& v : row) v = c.F64();
}

// An object is read as the class its identifier stands for, whichever identifier that is.
Object ReadObject(const Chunk& classChunk, int lengthWidth) {
  ClassRecord record = ReadClass(classChunk, lengthWidth);
  Object object;
  object.classId = record.id;
  object.className = ClassName(record.id);
  const ClassInfo* info = FindClass(record.id);
  object.kind = info ? info->kind : ObjectKind::Other;
  switch (object.kind) {
  case ObjectKind::Mesh: object.mesh = ReadMesh(record.data.Body(), lengthWidth); break;
  case ObjectKind::Brep: object.renderMeshes = ReadBrepRenderMeshes(record.data.Body(), lengthWidth); break;
  case ObjectKind::InstanceReference: ReadInstanceReference(record.data.Body(), object); break;
  case ObjectKind::Other: break;
  }
  return object;
}

// ---- Instance definitions ---------------------------------------------------------------

// Files up to version 5: identifier, object identifiers, name, description, URL, URL tag,
// bounding box, then (from minor version 1) update type and source archive.
InstanceDefinition ReadOlderDefinition(Cursor c, uint8_t version) {
  InstanceDefinition d;
  d.id = c.ReadUuid();
  c.Skip(uint64_t(c.Count(16)) * 16);
  for (int i = 0; i < 4; ++i) c.WideString();
  c.Skip(6 * 8);
  if ((version & 0x0F) >= 1) {
    switch (c.I32()) {
    case 1: d.type = DefinitionType::Embedded; break;
    case 2: d.type = DefinitionType::LinkedAndEmbedded; break;
    case 3: d.type = DefinitionType::Linked; break;
    default: d.type = DefinitionType::Static; break;
    }
    d.path = c.WideString();
  }
  return d;
}

// Files from version 6 on: a chunk holding the component attributes (with the identifier), the
// type, units, bounding box, the object identifiers when the geometry is in the file, and for
// linked definitions a file reference with full and relative path.
InstanceDefinition ReadNewerDefinition(Cursor c, int lengthWidth) {
  Chunk outer = ReadChunk(c, lengthWidth);
  if (outer.typecode != kAnonymous) throw ArchiveError("unsupported instance definition");
  Cursor body = outer.Body();
  body.Skip(8); // chunk version
  Chunk component = ReadChunk(body, lengthWidth);
  if (component.typecode != kModelComponent) throw ArchiveError("unsupported instance definition");
  Cursor attributes = component.Body();
  attributes.Skip(8);
  attributes.U8();
  if (attributes.U8() != 1) throw ArchiveError("instance definition without identifier");
  InstanceDefinition d;
  d.id = attributes.ReadUuid();
  switch (body.I32()) {
  case 2: d.type = DefinitionType::LinkedAndEmbedded; break;
  case 3: d.type = DefinitionType::Linked; break;
  default: d.type = DefinitionType::Static; break;
  }
  if (!d.IsLinked()) return d;
  ReadChunk(body, lengthWidth); // units
  body.Skip(12 + 6 * 8);
  // a definition that keeps its geometry in the file lists the object identifiers
  if (body.U8() == 1) body.Skip(uint64_t(body.Count(16)) * 16);
  if (body.U8() != 1) return d; // no file reference
  Chunk reference = ReadChunk(body, lengthWidth);
  Cursor ref = reference.Body();
  ref.Skip(8);
  Chunk paths = ReadChunk(ref, lengthWidth);
  Cursor p = paths.Body();
  p.Skip(8);
  d.path = p.WideString();
  d.relativePath = p.WideString();
  return d;
}

InstanceDefinition ReadDefinition(const Chunk& classChunk, int lengthWidth, int archiveVersion) {
  ClassRecord record = ReadClass(classChunk, lengthWidth);
  Cursor c = record.data.Body();
  if (archiveVersion < 60) {
    uint8_t version = c.U8();
    if ((version >> 4) != 1) throw ArchiveError("unsupported instance definition version");
    return ReadOlderDefinition(c, version);
  }
  return ReadNewerDefinition(c, lengthWidth);
}

// ---- Tables -----------------------------------------------------------------------------

// Finds the class chunk of a table record.
bool FindClassChunk(const Chunk& recordChunk, int lengthWidth, Chunk& classChunk) {
  Cursor c = recordChunk.Body();
  while (!c.AtEnd()) {
    Chunk chunk = ReadChunk(c, lengthWidth);
    if (chunk.typecode == kClass) {
      classChunk = chunk;
      return true;
    }
  }
  return false;
}

void NoteProblem(Model& model, const std::string& text) {
  if (model.problem.empty()) model.problem = text;
}

template <typename ReadRecord>
void ReadTable(const Chunk& table, uint32_t recordCode, int lengthWidth, Model& model, ReadRecord readRecord) {
  Cursor c = table.Body();
  while (!c.AtEnd()) {
    Chunk record = ReadChunk(c, lengthWidth);
    if (record.typecode == kEndOfTable) return;
    if (record.typecode != recordCode || record.IsShort()) continue;
    try {
      Chunk classChunk;
      if (FindClassChunk(record, lengthWidth, classChunk)) readRecord(classChunk);
    } catch (const ArchiveError& e) {
      NoteProblem(model, e.what()); // this record only; the next one is intact
    }
  }
}

int ParseVersion(const uint8_t* header) {
  int version = 0;
  bool digits = false;
  for (size_t i = 24; i < kHeaderSize; ++i) {
    char ch = char(header[i]);
    if (ch == ' ' && !digits) continue;
    if (ch < '0' || ch > '9') return -1;
    digits = true;
    version = version * 10 + (ch - '0');
  }
  return digits ? version : -1;
}

} // namespace

std::string Uuid::ToString() const {
  // the first three groups are stored little-endian
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[order[i]] >> 4];
    out += hex[bytes[order[i]] & 15];
  }
  return out;
}

Transform Identity() {
  Transform t{};
  for (int i = 0; i < 4; ++i) t[i][i] = 1.0;
  return t;
}

Transform operator*(const Transform& a, const Transform& b) {
  Transform r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

bool HasSignature(const uint8_t* data, size_t size) {
  const size_t n = sizeof kSignature - 1;
  return size >= n && std::memcmp(data, kSignature, n) == 0;
}

Model ReadModel(const uint8_t* data, size_t size) {
  Model model;
  if (size < kHeaderSize || !HasSignature(data, size) || data[23] != ' ') {
    model.problem = "not a 3dm file";
    return model;
  }
  model.version = ParseVersion(data);
  if (model.version < 1) {
    model.problem = "bad 3dm version";
    return model;
  }
  if (model.version < 2) {
    model.problem = "3dm version 1 files are not read";
    return model;
  }
  const int width = model.version >= 50 ? 8 : 4;
  Cursor c(data + kHeaderSize, data + size);
  try {
    while (!c.AtEnd()) {
      Chunk chunk = ReadChunk(c, width);
      if (chunk.typecode == kEndOfFile) return model;
      if (chunk.typecode == kObjectTable) {
        ReadTable(chunk, kObjectRecord, width, model,
                  [&](const Chunk& cls) { model.objects.push_back(ReadObject(cls, width)); });
      } else if (chunk.typecode == kDefinitionTable) {
        ReadTable(chunk, kDefinitionRecord, width, model,
                  [&](const Chunk& cls) { model.definitions.push_back(ReadDefinition(cls, width, model.version)); });
      }
    }
    NoteProblem(model, "file ends before its end mark");
  } catch (const ArchiveError& e) {
    NoteProblem(model, e.what());
  }
  return model;
}

}}}} // namespace Orvelin::API::Plant::Rhino
