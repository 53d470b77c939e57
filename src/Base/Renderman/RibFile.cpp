/*
 * Writes a RenderMan scene as one main RIB file plus one archive file per mesh and one TIFF per
 * texture, recording every file it makes in the TempFileCollector. Open stores the camera and
 * names, and each block writer calls WriteHeader first, so the options, lights and WorldBegin
 * always come before the first block. Meshes become numbered objects through RequestObject.
 * LodObject::Prepare turns those objects into DetailRange levels of DelayedReadArchive
 * procedurals, and the prepared block can be written for many instances. Close appends the
 * MakeTexture commands and WorldEnd, flushes the queued text and resets the per-scene state, so
 * the same object can be opened again.
 */
#include "Base/Renderman/RibFile.h"

#include "Base/Renderman/Error.h"
#include "Base/Renderman/IlImage.h"
#include "Base/Renderman/TempFileCollector.h"
#include "Base/Helpers.h"
#include "assets/TextConversion.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace Orvelin::Base::Renderman {

namespace {

// Queued text goes to the main file once the queue reaches 1 << 20 (1048576) in size, so a large
// scene is not held whole in memory.
constexpr size_t kFlushSize = 1 << 20;
// Stands for an unbounded detail size in DetailRange, as in "always visible up close".
constexpr float kBig = 1e38f;

// Names end up inside quoted RIB strings. A quote, a backslash or a control character would end
// the string early and let the rest of the name become further RIB requests, which a renderer may
// turn into programs it runs; such names are refused.
void CheckRibName(const std::wstring& name) {
  // Refuses the C0 controls below 0x20, DEL (0x7F) and the C1 controls 0x80 to 0x9F, besides the
  // quote and the backslash.
  for (wchar_t c : name) {
    const auto code = static_cast<uint32_t>(c);
    if (c == L'"' || c == L'\\' || code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      ORV_RENDERMAN_THROW("Invalid character in a name written to the RIB file: " +
                          Misc::WStringToString(name));
    }
  }
}

// "/tmp/scene/a.rib" gives "a.rib".
std::wstring LastComponent(const std::wstring& path) {
  return Misc::StringToWString(std::filesystem::path(Misc::WStringToString(path)).filename().string());
}

void Normalize(float v[3]) {
  // A vector that is zero within 1e-10 on every axis is left unchanged rather than divided by a
  // zero length.
  if (std::fabs(double(v[0])) <= 1e-10 && std::fabs(double(v[1])) <= 1e-10 &&
      std::fabs(double(v[2])) <= 1e-10) {
    return;
  }
  const float inverse = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] *= inverse;
}

void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

RibText& AppendBound(RibText& out, const RibFile::Bound& bound) {
  // Copied into plain arrays because RibText::Bound takes min and max as float arrays.
  const float min[3] = {bound.GetMin()[0], bound.GetMin()[1], bound.GetMin()[2]};
  const float max[3] = {bound.GetMax()[0], bound.GetMax()[1], bound.GetMax()[2]};
  return out.Bound(min, max);
}

}  // namespace

// --- Camera ---------------------------------------------------------------------------------

RibFile::Camera RibFile::Camera::MakePerspective(const float view[13]) {
  // The view array is read as eye in 0 to 2, direction in 3 to 5, up in 6 to 8, then
  // horizontalFov, fov, width and height in 9 to 12.
  Camera camera;
  std::memcpy(camera.eye, view, 3 * sizeof(float));
  std::memcpy(camera.direction, view + 3, 3 * sizeof(float));
  std::memcpy(camera.up, view + 6, 3 * sizeof(float));
  camera.horizontalFov = view[9];
  camera.fov = view[10];
  camera.width = view[11];
  camera.height = view[12];
  return camera;
}

RibFile::Camera RibFile::Camera::MakePerspectiveClipped(const float view[13], float nearClip,
                                                        float farClip) {
  Camera camera = MakePerspective(view);
  camera.SetClipping(nearClip, farClip);
  return camera;
}

RibFile::Camera RibFile::Camera::MakeScreenWindow(const float view[13], const float window[4]) {
  Camera camera = MakePerspective(view);
  // Projection 1 makes the header write a ScreenWindow instead of a perspective Projection.
  camera.projection = 1;
  std::memcpy(camera.screenWindow, window, 4 * sizeof(float));
  return camera;
}

void RibFile::Camera::SetClipping(float nearValue, float farValue) {
  nearClip = nearValue;
  farClip = farValue;
  // Only a camera with this flag set gets a Clipping line in the header.
  clipping = true;
}

// --- Life cycle -----------------------------------------------------------------------------

RibFile::RibFile(TempFileCollector* collector) : collector_(collector) {
  // Every file written is recorded in the collector, so it cannot be absent.
  assert(collector != nullptr);
}

RibFile::~RibFile() {
  try {
    // Close can throw while writing; the exception is dropped here only.
    Close();
  } catch (...) {
    // A throwing destructor would end the program; an explicit Close reports failures.
  }
}

void RibFile::Open(const std::wstring& ribPath, const std::wstring& imageName,
                   const Camera& camera) {
  // Closing first finishes a scene already open, so reopening writes the earlier file completely.
  Close();
  const std::filesystem::path path(Misc::WStringToString(ribPath));
  const std::wstring ribName = Misc::StringToWString(path.filename().string());
  // Both names go into quoted RIB strings; the RIB name also begins every archive name.
  CheckRibName(ribName);
  CheckRibName(imageName);
  // Opened before any state changes, so a failed open leaves the previous settings as they were.
  main_.Open(path);
  camera_ = camera;
  // Derives the view matrix from the camera; a later SetViewMatrix replaces it.
  SetViewFromCamera(camera);
  folder_ = FolderOf(ribPath);
  imageName_ = imageName;
  ribName_ = ribName;
  // The main file itself is recorded like the archives and textures.
  collector_->Add(ribPath);
}

std::wstring RibFile::FolderOf(const std::wstring& ribPath) {
  return Misc::StringToWString(std::filesystem::path(Misc::WStringToString(ribPath)).parent_path().string());
}

void RibFile::Close() {
  // Closing a closed file does nothing, so the destructor after an explicit Close is harmless.
  if (!main_.IsOpen()) return;
  try {
    // A scene with no blocks still gets its header, so the file always has WorldBegin before
    // WorldEnd.
    WriteHeader();
    WriteWorldEnd();
    Flush();
    main_.Close();
  } catch (...) {
    // On failure the partial file and the queued text are dropped and the state reset before
    // rethrowing, so the object can be opened again.
    main_.Abandon();
    queue_.clear();
    Reset();
    throw;
  }
  Reset();
}

// The camera, view matrix, names and folder are not reset; the next Open sets them.
void RibFile::Reset() {
  lights_.clear();
  customLights_ = false;
  objectMap_.clear();
  extraTextures_.clear();
  textureTable_.clear();
  objects_.clear();
  headerWritten_ = false;
  sceneTriangles_ = 0;
}

// --- Settings -------------------------------------------------------------------------------

void RibFile::SetLights(const std::vector<Light>& lights) {
  // Even an empty list counts as custom, which leaves only the ambient light with no distant
  // light.
  lights_ = lights;
  customLights_ = true;
}

void RibFile::SetViewMatrix(const float matrix[16]) {
  std::memcpy(viewMatrix_, matrix, sizeof viewMatrix_);
}

void RibFile::GetViewMatrix(float matrix[16]) const {
  std::memcpy(matrix, viewMatrix_, sizeof viewMatrix_);
}

// b is the reversed, normalised direction, s = up x b, and u = b x s. Element 4c + r holds row r,
// column c, and elements 12 to 14 hold -row . eye. For eye (0,0,5), direction (0,0,-1) and up
// (0,1,0), this gives b = (0,0,1), s = (1,0,0), u = (0,1,0) and a z translation of -5.
void RibFile::SetViewFromCamera(const Camera& camera) {
  // Rows s, u, b of the rotation, then the translation by -eye, stored column-major: the order
  // in which RIB reads a matrix.
  float b[3] = {-camera.direction[0], -camera.direction[1], -camera.direction[2]};
  Normalize(b);
  float s[3];
  Cross(camera.up, b, s);
  Normalize(s);
  float u[3];
  Cross(b, s, u);
  const float* rows[3] = {s, u, b};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) viewMatrix_[4 * c + r] = rows[r][c];
    viewMatrix_[12 + r] =
        -(rows[r][0] * camera.eye[0] + rows[r][1] * camera.eye[1] + rows[r][2] * camera.eye[2]);
    // Clears the bottom row of column r; element 15 is set to 1 after the loop.
    viewMatrix_[4 * r + 3] = 0;
  }
  viewMatrix_[15] = 1;
}

// --- Header ---------------------------------------------------------------------------------

void RibFile::WriteHeader() {
  // Written once per file: every block writer calls this, and only the first call adds text.
  if (headerWritten_) return;
  RibText& out = queue_.Text();
  out << "##RenderMan RIB-Structure 1.1\n\n";
  out << "Option \"statistics\" \"progress\" 1\n";
  out << "Display \"" << Misc::WStringToString(imageName_) << "\" \"file\" \"rgba\"\n";
  out << "PixelFilter \"sinc\" 1.5 1.5\n";
  out << "PixelSamples " << pixelSamples_[0] << ' ' << pixelSamples_[1] << "\n\n";
  out << "Format " << camera_.width << ' ' << camera_.height << " 1 \n";
  if (camera_.projection == 0) {
    // The camera's fov is in radians and 57.29578 is 180 / pi, so 0.5 gives about 28.65 degrees; a
    // fov of 0 falls back to 30 degrees.
    const float degrees = camera_.fov == 0 ? 30.0f : camera_.fov * 57.29578f;
    out << "Projection \"perspective\" \"fov\" " << degrees << '\n';
    if (camera_.clipping) out << "Clipping " << camera_.nearClip << ' ' << camera_.farClip << '\n';
  } else if (camera_.projection == 1) {
    out << "ScreenWindow " << camera_.screenWindow[0] << ' ' << camera_.screenWindow[2] << ' '
        << camera_.screenWindow[1] << ' ' << camera_.screenWindow[3] << '\n';
  }
  // Flips the z axis by -1.
  static const float kRightHanded[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  out << "# By default we use a right-handed coordinate system\n";
  out << "Transform";
  out.Matrix(kRightHanded) << '\n';
  out << "# Viewing transform\n";
  out << "ConcatTransform ";
  out.Matrix(viewMatrix_) << "\n\n";
  out << "# Scene:\nWorldBegin\n# Lights\n";
  if (shadows_) {
    out << "Attribute \"light\" \"shadows\" \"on\"\n"
           "Attribute \"visibility\" \"integer transmission\" [1]\n"
           "Attribute \"light\" \"integer samples\" [1]\n"
           "Attribute \"visibility\" \"trace\" 1\n\n";
  }
  // The ambient light takes number 1, so distant lights are numbered from 2.
  out << "LightSource \"ambientlight\" 1 \"intensity\" " << ambientIntensity_ << '\n';
  if (!customLights_) {
    out << "LightSource \"distantlight\" 2 \"from\" [-2 30 50] \"to\" [0 0 0] \"intensity\" "
        << lightIntensity_ << '\n';
  } else {
    for (size_t i = 0; i < lights_.size(); ++i) {
      const Light& light = lights_[i];
      // Light i gets number i + 2: the first custom light is 2, the third 4.
      out << "LightSource \"distantlight\" " << static_cast<unsigned long>(i + 2) << " \"from\" ["
          << light.from[0] << ' ' << light.from[1] << ' ' << light.from[2] << "] \"to\" ["
          << light.to[0] << ' ' << light.to[1] << ' ' << light.to[2] << "] \"intensity\" "
          << light.intensity << '\n';
    }
  }
  out << "\n\n";
  headerWritten_ = true;
  // The header may be the first text queued, so the queue size is checked here too.
  MaybeFlush();
}

// --- Objects and archives -------------------------------------------------------------------

unsigned RibFile::RequestObject(const Geometry& mesh, const TextureImage& texture, unsigned level,
                                Bound* bound) {
  // A mesh id seen before returns its first object and writes no new archive; that archive keeps
  // the level of its first request in its name.
  unsigned id;
  if (IsObjectDeclared(mesh.meshId)) {
    id = GetObjectId(mesh.meshId);
  } else {
    id = DeclareObject(mesh.meshId, texture.id);
    WriteObjectArchive(id, mesh, texture, level);
  }
  // The object's bound is copied out, so the caller can join it into a model bound.
  if (bound != nullptr) *bound = ObjectAt(id).bound;
  return id;
}

unsigned RibFile::GetObjectId(int meshId) const {
  const auto found = objectMap_.find(meshId);
  if (found == objectMap_.end()) ORV_RENDERMAN_THROW("An undeclared object was requested");
  return found->second;
}

unsigned RibFile::DeclareObject(int meshId, int textureId) {
  Object object;
  // RequestObject declares each mesh id only once, so ids run 0, 1, 2 and equal the object's index
  // in objects_.
  object.id = static_cast<unsigned>(objectMap_.size());
  object.textureId = textureId;
  objects_.push_back(object);
  objectMap_[meshId] = object.id;
  return object.id;
}

const RibFile::Object& RibFile::GetObject(unsigned objectId) const {
  if (objectId >= objects_.size()) ORV_RENDERMAN_THROW("An invalid RIB object id was passed");
  return objects_[objectId];
}

RibFile::Object& RibFile::ObjectAt(unsigned objectId) {
  if (objectId >= objects_.size()) ORV_RENDERMAN_THROW("An invalid RIB object id was passed");
  return objects_[objectId];
}

std::wstring RibFile::MakeArchiveName(unsigned objectId, unsigned level) const {
  // Archives are named from ribName_ through RemoveExtension plus a level and object suffix; level
  // 1 of object 3 ends in "_lod1_mesh3.rib", placed in the RIB file's folder.
  const std::wstring name = Base::RemoveExtension(ribName_) + L"_lod" + std::to_wstring(level) +
                            L"_mesh" + std::to_wstring(objectId) + L".rib";
  return Misc::StringToWString(InFolder(name).string());
}

std::filesystem::path RibFile::InFolder(const std::wstring& name) const {
  return std::filesystem::path(Misc::WStringToString(folder_)) / Misc::WStringToString(name);
}

void RibFile::WriteObjectArchive(unsigned objectId, const Geometry& mesh,
                                 const TextureImage& texture, unsigned level) {
  Object& object = ObjectAt(objectId);
  // The lists and the bound need at least one vertex and one triangle.
  if (mesh.vertexCount == 0 || mesh.triangleCount == 0) {
    ORV_RENDERMAN_THROW("A mesh without vertices or triangles cannot be exported");
  }
  // Queues the header before the first archive, even though the archive goes to its own file.
  WriteHeader();
  const std::wstring archivePath = MakeArchiveName(objectId, level);
  RibOutput archive;
  archive.Open(std::filesystem::path(Misc::WStringToString(archivePath)));
  // Only the bare name is kept, since the renderer runs in the RIB file's folder, where the
  // archives are written.
  object.archiveFile = LastComponent(archivePath);
  object.archiveText = Misc::WStringToString(object.archiveFile);
  collector_->Add(archivePath);

  RibText text;
  text << "Surface \"orvelin\" \"string texname\" \""
       << Misc::WStringToString(MakeTextureFiles(mesh.textureId).textureFile) << "\"\n\n";
  WriteMeshGeometry(object, text, mesh);
  archive.Write(text.str());
  archive.Close();

  // The TIFF is saved only the first time its texture id is seen; later meshes share it.
  if (!IsTextureDeclared(mesh.textureId)) DeclareTexture(texture);
  // Stored as a float because the triangle totals are summed as floats.
  object.triangleCount = static_cast<float>(mesh.triangleCount);
}

void RibFile::WriteMeshGeometry(Object& object, RibText& out, const Geometry& mesh) const {
  // Every attribute pointer is stepped by the same stride: with a stride of 32, vertex 2 sits 64
  // bytes past each base.
  const auto vertex = [&mesh](const void* base, size_t i) {
    return reinterpret_cast<const uint8_t*>(base) + i * mesh.vertexStride;
  };
  const auto position = [&](size_t i) {
    return reinterpret_cast<const float*>(vertex(mesh.positions, i));
  };
  // The bound is grown before the text is made, so the comment shows the box of the vertices.
  object.bound = Bound();
  for (size_t i = 0; i < mesh.vertexCount; ++i) {
    const float* p = position(i);
    object.bound.Extend(Bound::Point(p[0], p[1], p[2]));
  }

  out << "# Number of vertices: " << static_cast<unsigned long>(mesh.vertexCount) << '\n';
  out << "# Number of triangles:  " << static_cast<unsigned long>(mesh.triangleCount) << '\n';
  out << "# Bounding box:  ";
  AppendBound(out, object.bound) << '\n';
  out << "PointsPolygons ";
  // One "3" per triangle, since every face is a triangle.
  out.List("[", mesh.triangleCount, [](RibText& o, size_t) { o << "3 "; });
  out.List("[", mesh.triangleCount, [&](RibText& o, size_t i) {
    // Each triangle takes three consecutive indices, so triangle i starts at element 3i.
    const uint32_t* t = mesh.triangles + 3 * i;
    o << static_cast<unsigned>(t[0]) << ' ' << static_cast<unsigned>(t[1]) << ' '
      << static_cast<unsigned>(t[2]) << "   ";
  });
  out.List("\"P\" [", mesh.vertexCount, [&](RibText& o, size_t i) {
    const float* p = position(i);
    o << p[0] << ' ' << p[1] << ' ' << p[2] << "   ";
  });
  out.List("\"Cs\" [", mesh.vertexCount, [&](RibText& o, size_t i) {
    const uint8_t* c = vertex(mesh.colours, i);
    // Byte colours are scaled to 0..1: 255 gives 1 and 128 about 0.502.
    o << c[0] / 255.0 << ' ' << c[1] / 255.0 << ' ' << c[2] / 255.0 << "   ";
  });
  out.List("\"st\" [", mesh.vertexCount, [&](RibText& o, size_t i) {
    const float* st = reinterpret_cast<const float*>(vertex(mesh.texCoords, i));
    o << st[0] << ' ' << st[1] << "   ";
  });
}

void RibFile::SetObjectTriangleCount(unsigned objectId, unsigned count) {
  // Replaces the count written with the archive, which the triangle totals then use.
  ObjectAt(objectId).triangleCount = static_cast<float>(count);
}

// --- Textures -------------------------------------------------------------------------------

RibFile::TextureFiles RibFile::MakeTextureFiles(int textureId) const {
  TextureFiles files;
  // For an image name "out.tif" and texture 5 this gives "out.tif_texture_5_0.tx", and the image
  // file "out.tif_texture_5_0.tx.tiff".
  files.textureFile = imageName_ + L"_texture_" +
                      std::to_wstring(static_cast<unsigned>(textureId)) + L"_" +
                      std::to_wstring(0) + L".tx";
  files.imageFile = files.textureFile + L".tiff";
  return files;
}

void RibFile::DeclareTexture(const TextureImage& texture) {
  // Width times 4 bytes per pixel, and the height, must both fit an int for IlImage; a zero size
  // is refused.
  if (texture.width == 0 || texture.height == 0 || texture.width > INT32_MAX / 4 ||
      texture.height > INT32_MAX) {
    ORV_RENDERMAN_THROW("Could not save texture file (invalid size)");
  }
  // IlImage throws when DevIL cannot create the image, before any file is touched.
  IlImage image(static_cast<int>(texture.width), static_cast<int>(texture.height));
  image.SetPixels(texture.pixels, texture.gamma);
  const TextureFiles files = MakeTextureFiles(texture.id);
  const std::filesystem::path tiffPath = InFolder(files.imageFile);
  std::error_code ignored;
  // Removes any earlier TIFF of that name first; a missing file is not an error here.
  std::filesystem::remove(tiffPath, ignored);
  if (!image.SaveTiff(tiffPath)) {
    ORV_RENDERMAN_THROW("Could not save texture file " + tiffPath.string());
  }
  // The ".tx" file is recorded too, although it is made later by the renderer's MakeTexture
  // command.
  collector_->Add(Misc::StringToWString(tiffPath.string()));
  collector_->Add(Misc::StringToWString(InFolder(files.textureFile).string()));
  // From here on the texture counts as declared, for TexturedObject and the MakeTexture commands.
  textureTable_[texture.id] = files;
}

const RibFile::Object& RibFile::TexturedObject(unsigned objectId) const {
  const Object& object = GetObject(objectId);
  // A block may only name objects whose texture was saved.
  if (!IsTextureDeclared(object.textureId)) {
    ORV_RENDERMAN_THROW("Tried to access texture that has not been declared.");
  }
  return object;
}

std::wstring RibFile::GetObjectTexture(unsigned objectId) const {
  // Only the bare texture name is returned, as used inside the folder.
  return LastComponent(textureTable_.at(TexturedObject(objectId).textureId).textureFile);
}

// --- Blocks ---------------------------------------------------------------------------------

RibFile::Bound RibFile::GetBound(const std::vector<unsigned>& objectIds) const {
  Bound bound;
  // An empty list gives the default, empty Bound.
  for (unsigned id : objectIds) bound.Unite(GetObject(id).bound);
  return bound;
}

void RibFile::WriteTransform(const float matrix[16]) {
  queue_.Text() << "ConcatTransform ";
  queue_.Text().Matrix(matrix) << '\n';
}

void RibFile::WriteProcedural(RibText& out, const Object& object) {
  // The archive is named by its bare file name, and the bound lets the renderer defer reading it
  // until needed.
  out << "Procedural \"DelayedReadArchive\" [\"" << object.archiveText << "\"] [";
  AppendBound(out, object.bound) << "]\n";
}

// With x the shape factor, d = 10000x and e(k) = (100 * 2^-k)^2 * x. For x = 1 and three levels
// this gives level 0 [9906.25 10000 big big], level 1 [625 625 9906.25 10000] and level 2 [0 0 625
// 625], so each level hands over where the next begins. A single level is always shown. The shift
// is capped at 1000.
std::array<float, 4> RibFile::ComputeDetailRange(unsigned level, unsigned numLevels,
                                                 float shapeFactor) {
  assert(level < numLevels);
  const float x = shapeFactor;
  const float d = 10000.0f * x;
  const auto e = [x](unsigned k) {
    const float side = 100.0f * std::ldexp(1.0f, -static_cast<int>(std::min(k, 1000u)));
    return side * side * x;
  };
  if (numLevels == 1) return {0, 0, kBig, kBig};
  if (level == 0) return {d - (d - e(2)) * 0.01f, d, kBig, kBig};
  if (level == 1) {
    const float low = numLevels > 2 ? e(2) : 0.0f;
    return {low, low, d - (d - low) * 0.01f, d};
  }
  if (level == numLevels - 1) return {0, 0, e(level), e(level)};
  return {e(level + 1), e(level + 1), e(level), e(level)};
}

void RibFile::LodObject::Write(RibFile& rib, const float* transform) const {
  // A model without levels writes nothing at all, not even AttributeBegin.
  if (levels.empty()) return;
  rib.WriteLodBlock(Prepare(rib), transform);
}

RibFile::LodBlock RibFile::LodObject::Prepare(const RibFile& rib) const {
  LodBlock block;
  if (levels.empty()) return block;
  RibText out;
  out << "AttributeBegin\nDetail [";
  // The Detail bound comes from level 0 alone, the most complex model.
  AppendBound(out, rib.GetBound(levels[0])) << "]\n\n";
  const auto numLevels = static_cast<unsigned>(levels.size());
  for (unsigned level = 0; level < numLevels; ++level) {
    const std::array<float, 4> range = ComputeDetailRange(level, numLevels, shapeFactor);
    out << "DetailRange " << range[0] << ' ' << range[1] << ' ' << range[2] << ' ' << range[3];
    // Marks level 0 in the text so the file is easier to read.
    if (level == 0) out << " # most complex model";
    out << '\n';
    for (unsigned id : levels[level]) {
      const Object& object = rib.TexturedObject(id);
      // Only level 0 is counted, since at most one level is drawn; the total is therefore an upper
      // bound.
      if (level == 0) block.triangles += object.triangleCount;
      WriteProcedural(out, object);
    }
    out << '\n';
  }
  // Two AttributeEnd lines: one closes this text's AttributeBegin, the other the AttributeBegin
  // that WriteLodBlock writes before the transform.
  out << "AttributeEnd\nAttributeEnd    # Total triangles: <= " << block.triangles << "\n\n\n";
  // Held by a shared pointer to constant text, so every instance writes the same string without a
  // copy.
  block.body = std::make_shared<const std::string>(out.str());
  return block;
}

void RibFile::WriteLodBlock(const LodBlock& block, const float* transform) {
  WriteHeader();
  // Opened here and closed by the second AttributeEnd at the end of the prepared body, so the
  // transform stays local to this instance.
  queue_.Text() << "AttributeBegin\n";
  if (transform != nullptr) WriteTransform(transform);
  // Written from the block itself: a field of many instances shares one prepared text.
  queue_.AppendShared(block.body);
  // Adds the level-0 triangles of the block for each instance written.
  sceneTriangles_ += block.triangles;
  MaybeFlush();
}

void RibFile::WriteObjectInstance(unsigned objectId, const float* transform) {
  WriteHeader();
  const Object& object = GetObject(objectId);
  RibText& out = queue_.Text();
  // Unlike the LOD blocks, the transform follows the Detail bound here.
  out << "AttributeBegin\nDetail [";
  AppendBound(out, object.bound) << "]\n";
  if (transform != nullptr) WriteTransform(transform);
  WriteProcedural(out, object);
  out << "AttributeEnd\n";
  sceneTriangles_ += object.triangleCount;
  MaybeFlush();
}

void RibFile::WriteLodObject(const std::vector<unsigned>& objectIds, const float* transform) {
  LodObject lod;
  lod.levels.push_back(objectIds);
  lod.Write(*this, transform);
}

void RibFile::WritePolygon(const TextureFiles* textureFiles, const std::vector<Point>& points,
                           const std::vector<Point>& colours) {
  // Every point needs its own colour for the "Cs" list.
  if (colours.size() != points.size()) {
    ORV_RENDERMAN_THROW("A polygon needs one colour per point");
  }
  if (textureFiles != nullptr) {
    // Both names go into quoted strings, the texture now and the image in a MakeTexture command at
    // close.
    CheckRibName(textureFiles->textureFile);
    CheckRibName(textureFiles->imageFile);
  }
  WriteHeader();
  RibText& out = queue_.Text();
  out << "AttributeBegin\n";
  if (textureFiles != nullptr) {
    out << "Surface \"orvelin\" \"string texname\" \"" << Misc::WStringToString(textureFiles->textureFile)
        << "\"\n";
    // Kept so Close also writes a MakeTexture command for it.
    extraTextures_.push_back(*textureFiles);
    collector_->Add(Misc::StringToWString(InFolder(textureFiles->textureFile).string()));
  } else {
    out << "Surface \"matte\"\n";
  }
  // Writes one polygon whose vertex count is the number of points.
  out << "PointsPolygons [" << static_cast<unsigned long>(points.size()) << "]\n";
  // Its indices are simply 0 to n - 1, in point order.
  out.List("[", points.size(), [](RibText& o, size_t i) { o << ' ' << static_cast<unsigned long>(i); });
  const auto triple = [](const std::vector<Point>& list) {
    return [&list](RibText& o, size_t i) {
      o << list[i][0] << ' ' << list[i][1] << ' ' << list[i][2] << "   ";
    };
  };
  out.List("\"P\" [", points.size(), triple(points));
  out.List("\"Cs\" [", colours.size(), triple(colours));
  // Four fixed texture coordinate pairs for the polygon's corners.
  if (textureFiles != nullptr) out << "\"st\" [ 0 0\t50 0\t\t50 50\t\t0 50 ]\n";
  out << "AttributeEnd\n";
  // Counts about a third of the points as triangles: 4 points count as 1.
  sceneTriangles_ += std::floor(static_cast<float>(points.size()) * 0.33333334f);
  MaybeFlush();
}

// --- Closing part ---------------------------------------------------------------------------

void RibFile::WriteTextureCommands() {
  // Runs at close, after every texture is known; each command turns a saved TIFF into its ".tx"
  // texture in the folder.
  RibText& out = queue_.Text();
  out << '\n';
  const auto command = [&out](const TextureFiles& files) {
    out << "MakeTexture \"" << Misc::WStringToString(files.imageFile) << "\" \""
        << Misc::WStringToString(LastComponent(files.textureFile))
        << "\" \"periodic\" \"periodic\" \"sinc\" 0.1 0.1\n";
  };
  // Mesh textures come first, then the polygon textures in the order they were written.
  for (const auto& entry : textureTable_) command(entry.second);
  for (const TextureFiles& files : extraTextures_) command(files);
  out << '\n';
}

void RibFile::WriteWorldEnd() {
  WriteTextureCommands();
  // The total includes every block, instance and polygon written since Open.
  queue_.Text() << "WorldEnd\n\n# Total number of triangles in scene: <= " << sceneTriangles_ << '\n';
}

void RibFile::MaybeFlush() {
  // Called after each block, so the queue reaches the file in pieces of about kFlushSize.
  if (queue_.size() >= kFlushSize) Flush();
}

void RibFile::Flush() {
  queue_.WriteTo(main_);
}

}  // namespace Orvelin::Base::Renderman
