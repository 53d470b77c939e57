#pragma once
// Writer of one RenderMan scene: a main RIB file (header with display, camera and lights; a body
// of level-of-detail blocks and polygons; a closing part with the texture commands), one RIB
// archive per distinct mesh and one TIFF image per distinct colour texture, all in the folder of
// the main file. Level-of-detail blocks refer to the archives through DelayedReadArchive, so a
// renderer reads each mesh once however many instances use it. Every file written is recorded
// in the collector given at construction.
#include "Base/Geometry/BoundingBox.h"
#include "Base/Renderman/RibOutput.h"
#include "Base/Renderman/RibText.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvelin::API::Plant {
class Mesh;
}

namespace Orvelin::Base::Renderman {

class TempFileCollector;

class RibFile {
 public:
  // The 13 values of the viewer's view record followed by what the header needs.
  struct Camera {
    float eye[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float up[3] = {0, 0, 0};
    float horizontalFov = 0;  // radians; carried, never written
    float fov = 0;            // radians, the vertical field of view in the viewer's use
    float width = 0;
    float height = 0;
    int projection = 0;  // 0 perspective, 1 screen window
    float screenWindow[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};  // min x, min y, max x, max y
    float nearClip = 0;
    float farClip = 0;
    bool clipping = false;

    static Camera MakePerspective(const float view[13]);
    static Camera MakePerspectiveClipped(const float view[13], float nearClip, float farClip);
    static Camera MakeScreenWindow(const float view[13], const float window[4]);
    void SetClipping(float nearClip, float farClip);
  };

  struct TextureFiles {
    std::wstring textureFile;  // the RenderMan texture name, ending ".tx"
    std::wstring imageFile;    // the TIFF image it is made from
  };

  // Starts empty (min FLT_MAX, max -FLT_MAX); a max lies one float step above the largest
  // coordinate added.
  using Bound = Geometry::BoundingBox<float, 3>;

  struct Object {
    unsigned id = 0;
    int textureId = 0;
    float triangleCount = 0;
    std::wstring archiveFile;  // last path component of the mesh archive
    std::string archiveText;   // the same as written into the RIB text
    Bound bound;
  };

  struct Light {
    float from[3];
    float to[3];
    float intensity;
  };

  // The text of a level-of-detail block after its placement, and its level-0 triangle total.
  // Many instances of one model share it.
  struct LodBlock {
    std::shared_ptr<const std::string> body;
    float triangles = 0;
  };

  // One block of level-of-detail levels (finest first), each a list of object ids.
  struct LodObject {
    float shapeFactor = 0;
    std::vector<std::vector<unsigned>> levels;
    // Writes nothing when there are no levels; transform may be null.
    void Write(RibFile& rib, const float* transform) const;
    // The block's text; throws before anything is written when an object is unknown or its
    // texture was never declared.
    LodBlock Prepare(const RibFile& rib) const;
  };

  // Mesh geometry as the archive needs it, as strided views (byte strides) into the caller's
  // vertex records: positions (3 floats), texture coordinates (2 floats), colours (3 bytes used),
  // and triangles of three 32-bit indices.
  struct Geometry {
    int meshId = 0;
    int textureId = 0;  // id of the mesh's colour texture
    const float* positions = nullptr;
    const float* texCoords = nullptr;
    const uint8_t* colours = nullptr;
    size_t vertexStride = 0;
    size_t vertexCount = 0;
    const uint32_t* triangles = nullptr;  // 3 per triangle, packed
    size_t triangleCount = 0;
  };

  // Level 0 of a colour texture: width x height RGBA pixels.
  struct TextureImage {
    int id = 0;
    const uint8_t* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    float gamma = 1;
  };

  using Point = std::array<float, 3>;

  explicit RibFile(TempFileCollector* collector);
  RibFile(const RibFile&) = delete;
  RibFile& operator=(const RibFile&) = delete;
  // Completes and closes an open main file; errors are swallowed here, so callers that need
  // to know whether the scene was written call Close first.
  ~RibFile();

  void Open(const std::wstring& ribPath, const std::wstring& imageName, const Camera& camera);
  // The folder a main file at ribPath puts its archives and textures in: its parent folder,
  // "/" for a file directly under the root, empty (the working folder) for a bare file name.
  static std::wstring FolderOf(const std::wstring& ribPath);
  void Close();
  void Reset();
  bool IsOpen() const { return main_.IsOpen(); }

  void SetAmbientIntensity(float intensity) { ambientIntensity_ = intensity; }
  void SetLightIntensity(float intensity) { lightIntensity_ = intensity; }
  void EnableShadows() { shadows_ = true; }
  void SetPixelSamples(int x, int y) { pixelSamples_[0] = x, pixelSamples_[1] = y; }
  void SetLights(const std::vector<Light>& lights);
  void SetViewMatrix(const float matrix[16]);
  void GetViewMatrix(float matrix[16]) const;
  void SetViewFromCamera(const Camera& camera);

  void WriteHeader();

  // Object id of the mesh, declaring it and writing its archive (and its colour texture's image
  // when that texture is new) on the first request. bound, when given, receives the object's
  // bound. A mesh without a colour texture fails with the plant interface's error.
  unsigned RequestObject(const API::Plant::Mesh& mesh, unsigned level, Bound* bound);
  // The same over plain views of the mesh data.
  unsigned RequestObject(const Geometry& mesh, const TextureImage& texture, unsigned level,
                         Bound* bound);
  // Views of a plant mesh's geometry and of level 0 of its colour texture.
  static Geometry GeometryOf(const API::Plant::Mesh& mesh);
  static TextureImage ColourTextureOf(const API::Plant::Mesh& mesh);
  bool IsObjectDeclared(int meshId) const { return objectMap_.count(meshId) != 0; }
  unsigned GetObjectId(int meshId) const;
  unsigned DeclareObject(int meshId, int textureId);
  void WriteObjectArchive(unsigned objectId, const Geometry& mesh, const TextureImage& texture,
                          unsigned level);
  std::wstring MakeArchiveName(unsigned objectId, unsigned level) const;
  // Appends the geometry statement of an archive and grows the object's bound.
  void WriteMeshGeometry(Object& object, RibText& archive, const Geometry& mesh) const;

  bool IsTextureDeclared(int textureId) const { return textureTable_.count(textureId) != 0; }
  void DeclareTexture(const TextureImage& texture);
  TextureFiles MakeTextureFiles(int textureId) const;

  std::wstring GetObjectTexture(unsigned objectId) const;
  Bound GetBound(const std::vector<unsigned>& objectIds) const;
  const Object& GetObject(unsigned objectId) const;
  void SetObjectTriangleCount(unsigned objectId, unsigned count);

  void WriteTransform(const float matrix[16]);
  void WriteObjectInstance(unsigned objectId, const float* transform);
  void WriteLodObject(const std::vector<unsigned>& objectIds, const float* transform);
  // Writes a prepared block under a placement (transform may be null).
  void WriteLodBlock(const LodBlock& block, const float* transform);
  static std::array<float, 4> ComputeDetailRange(unsigned level, unsigned numLevels,
                                                 float shapeFactor);
  void WritePolygon(const TextureFiles* textureFiles, const std::vector<Point>& points,
                    const std::vector<Point>& colours);
  void WriteWorldEnd();
  void WriteTextureCommands();

  float GetSceneTriangles() const { return sceneTriangles_; }

 private:
  Object& ObjectAt(unsigned objectId);
  // The object, after checking that its texture was declared (what a block needs of it).
  const Object& TexturedObject(unsigned objectId) const;
  // Writes the buffered main text once it has grown large; Flush writes it all.
  void MaybeFlush();
  void Flush();
  static void WriteProcedural(RibText& out, const Object& object);
  std::filesystem::path InFolder(const std::wstring& name) const;

  std::wstring folder_;
  std::wstring ribName_;
  std::wstring imageName_;
  RibOutput main_;
  RibQueue queue_;  // main-file text not yet written
  float sceneTriangles_ = 0;
  bool headerWritten_ = false;
  std::map<int, unsigned> objectMap_;           // mesh id -> object id
  std::map<int, TextureFiles> textureTable_;    // texture id -> names
  std::vector<TextureFiles> extraTextures_;     // textured polygons, in order
  std::vector<Object> objects_;                 // index = object id
  float ambientIntensity_ = 1.3f;
  float lightIntensity_ = 1.3f;
  bool shadows_ = false;
  int pixelSamples_[2] = {4, 4};
  Camera camera_;
  TempFileCollector* collector_;
  float viewMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<Light> lights_;
  bool customLights_ = false;
};

}  // namespace Orvelin::Base::Renderman
