#include "plant/readers/3dm/Reader.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/LoaderImpl.h"
#include "assets/PackageSession.h"
#include "assets/Sources/Memory.h"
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

// Linked files through the load's package session, resolved against the file that references
// them, as the Loader resolves them. A file the Loader finds is known by the path it resolves the
// name to; one the host's file filter serves, by the name the filter was asked.
class LoaderFiles : public Rhino::LinkedFiles {
public:
  LoaderFiles(Assets::Loader& loader, Assets::PackageSession& packages) : loader_(loader), packages_(packages) {}

  bool Exists(const std::string& name, const void* parent) override {
    return packages_.Exists(loader_, name, static_cast<const Assets::File*>(parent));
  }

  std::unique_ptr<Found> Find(const std::string& name, const void* parent) override {
    return std::unique_ptr<Found>(
        new Request(packages_, packages_.Ask(loader_, name, static_cast<const Assets::File*>(parent)), name));
  }

private:
  class Request : public Found {
  public:
    Request(Assets::PackageSession& packages, Assets::PackageSession::Request asked, const std::string& name)
        : packages_(packages), asked_(std::move(asked)), key_(asked_.served ? "?" + name : asked_.path) {}

    const std::string& Key() const override { return key_; }

    std::vector<uint8_t> Read(std::shared_ptr<const void>& token) override {
      std::unique_ptr<Assets::File> file =
          asked_.served ? std::move(asked_.served) : std::move(packages_.Open(asked_.path).file);
      std::vector<uint8_t> bytes = ReadWhole(*file);
      token = StandIn(*file);
      return bytes;
    }

  private:
    // Names resolve against where a file was found, not its bytes: what stands for a linked file
    // for the rest of the load holds neither its bytes nor an open file.
    static std::shared_ptr<const Assets::File> StandIn(const Assets::File& file) {
      const Assets::Location* where = Assets::LoaderImpl::LocationOf(&file);
      return std::shared_ptr<const Assets::File>(
          Assets::LoaderImpl::MakeFile(new Assets::Sources::Memory(nullptr, 0), where ? *where : Assets::Location()));
    }

    Assets::PackageSession& packages_;
    Assets::PackageSession::Request asked_;
    const std::string key_;
  };

  Assets::Loader& loader_;
  Assets::PackageSession& packages_;
};

// Everything the file places. What was read of it and of its linked files is let go before the
// plant mesh is made from the lists.
Rhino::Geometry Gather(Assets::File& file, Assets::Loader& loader, Assets::PackageSession& packages) {
  LoaderFiles files(loader, packages);
  Rhino::Collector collector(files, std::cerr);
  const std::vector<uint8_t> bytes = ReadWhole(file);
  collector.AppendFile(bytes.data(), bytes.size(), &file, nullptr);
  return collector.TakeResult();
}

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
             std::int32_t* lodBase, Assets::PackageSession* packages) {
  *hasBillboardCloudLod = false;
  *lodBase = 0;
  variant.resize(1);

  Assets::PackageSession ownPackages;
  Rhino::Geometry geometry = Gather(file, loader, packages ? *packages : ownPackages);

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
  Load3dm(call.file, call.loader, call.variant, call.hasBillboardCloudLod, call.lodBase, &call.images.packages);
}

}}}}} // namespace Orvelin::API::Plant::Loader::Rhino3dm
