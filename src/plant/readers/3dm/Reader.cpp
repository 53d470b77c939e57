#include "plant/readers/3dm/Reader.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Mesh.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/Companion.h"
#include "plant/readers/3dm/Collect.h"

#include <cstring>
#include <iostream>
#include <memory>

namespace Orvelin { namespace API { namespace Plant { namespace Loader { namespace Rhino3dm {

namespace {

const char kSignature[] = "3D Geometry File Format";
const unsigned kSignatureLength = sizeof kSignature - 1;

// The whole file from its current position; the 3dm layer reads it in place.
std::vector<uint8_t> ReadWhole(Assets::File& file) {
  std::vector<uint8_t> bytes(file.GetLength());
  if (!bytes.empty()) file.Read(bytes.data(), unsigned(bytes.size()));
  return bytes;
}

// Linked files through the Loader, resolved against the file that references them; package entries
// through the load's package session.
class LoaderFiles : public Rhino::LinkedFiles {
public:
  LoaderFiles(Assets::Loader& loader, Assets::PackageSession& packages) : loader_(loader), packages_(packages) {}

  bool Exists(const std::string& name, const void* parent) override {
    return packages_.Exists(loader_, name, static_cast<const Assets::File*>(parent));
  }

  std::vector<uint8_t> Read(const std::string& name, const void* parent, std::shared_ptr<const void>& token) override {
    std::shared_ptr<Assets::File> file(packages_.Load(loader_, name, static_cast<const Assets::File*>(parent)));
    std::vector<uint8_t> bytes = ReadWhole(*file);
    token = file; // kept open: names inside it resolve against it
    return bytes;
  }

private:
  Assets::Loader& loader_;
  Assets::PackageSession& packages_;
};

std::vector<MeshVertex> ToPlantVertices(const std::vector<Rhino::Vertex>& in) {
  static_assert(sizeof(Rhino::Vertex) == sizeof(MeshVertex), "same vertex layout");
  std::vector<MeshVertex> out(in.size());
  if (!in.empty()) std::memcpy(out.data(), in.data(), in.size() * sizeof(MeshVertex));
  return out;
}

std::vector<Triangle> ToPlantTriangles(const std::vector<std::array<uint32_t, 3>>& in) {
  std::vector<Triangle> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = Triangle{{in[i][0], in[i][1], in[i][2]}};
  return out;
}

boost::shared_ptr<Surface> MakeWhiteSurface() {
  auto data = std::make_unique<SurfaceData>();
  for (int k = 0; k < 3; ++k) {
    data->diffuse[k] = 1.0f;
    data->specular[k] = 0.0f;
  }
  data->shininess = 1.0f;
  data->specular4 = 0.0f;
  data->id = ObjectIdCounter::Next();
  return boost::shared_ptr<Surface>(new Surface(std::move(data)));
}

} // namespace

bool Is3dmFile(Assets::File& file) {
  if (file.GetLength() < kSignatureLength) return false;
  unsigned char head[kSignatureLength];
  file.Read(head, kSignatureLength);
  file.Seek(0);
  return std::memcmp(head, kSignature, kSignatureLength) == 0;
}

boost::shared_ptr<Texture> MakeWhiteTexture() {
  std::vector<PixelRgba> pixels{PixelRgba{255, 255, 255, 255}};
  auto data = std::make_unique<TextureData>(std::move(pixels), MipmapSize{1, 1}, ObjectIdCounter::Next(), 0.0f, 0.0f,
                                            true, 1.0f);
  return boost::shared_ptr<Texture>(new Texture(std::move(data)));
}

void Load3dm(Assets::File& file, Assets::Loader& loader, ModelVariant& variant, bool* hasBillboardCloudLod,
             std::int32_t* lodBase) {
  Assets::PackageSession packages;
  Load3dm(file, loader, packages, variant, hasBillboardCloudLod, lodBase);
}

void Load3dm(Assets::File& file, Assets::Loader& loader, Assets::PackageSession& packages, ModelVariant& variant,
             bool* hasBillboardCloudLod, std::int32_t* lodBase) {
  *hasBillboardCloudLod = false;
  *lodBase = 0;
  variant.resize(1);

  LoaderFiles files(loader, packages);
  Rhino::Collector collector(files, std::cerr);
  {
    const std::vector<uint8_t> bytes = ReadWhole(file);
    collector.AppendFile(bytes.data(), bytes.size(), &file, nullptr);
  }
  Rhino::Geometry geometry = collector.TakeResult();

  boost::shared_ptr<Surface> surface = MakeWhiteSurface();
  boost::shared_ptr<Texture> texture = MakeWhiteTexture();
  std::cout << "3dm: #v=" << geometry.vertices.size() << ", #i=" << geometry.triangles.size() << "\n";

  auto data = std::make_unique<MeshData>(ToPlantVertices(geometry.vertices), std::vector<MorphVertex>(),
                                         ToPlantTriangles(geometry.triangles), ObjectIdCounter::Next(), 0, nullptr,
                                         surface, texture, nullptr, nullptr);
  variant[0].push_back(boost::shared_ptr<Mesh>(new Mesh(std::move(data))));
}

bool Accepts(Assets::File& file) { return Is3dmFile(file); }

void Read(const ReaderCall& call) {
  Load3dm(call.file, call.loader, call.images.packages, call.variant, call.hasBillboardCloudLod, call.lodBase);
}

}}}}} // namespace Orvelin::API::Plant::Loader::Rhino3dm
