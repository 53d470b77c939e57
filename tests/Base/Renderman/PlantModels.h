#pragma once
// Small plant models built in memory for the export tests: a reader of our own fills the
// model's levels with meshes made here, so no model file format is involved.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"

#include <boost/make_shared.hpp>

#include <list>
#include <memory>
#include <vector>

namespace PlantModels {

namespace Plant = Orvelin::API::Plant;
namespace Assets = Orvelin::API::Assets;

using Levels = std::vector<std::vector<boost::shared_ptr<Plant::Mesh>>>;

// A square texture of one colour.
inline boost::shared_ptr<Plant::Texture> SolidTexture(int id, unsigned side = 2) {
  std::vector<Plant::PixelRgba> pixels(side * side, Plant::PixelRgba{200, 100, 50, 255});
  return boost::make_shared<Plant::Texture>(std::make_unique<Plant::TextureData>(
      std::move(pixels), Plant::MipmapSize{side, side}, id, 0.0f, 0.0f, true, 1.0f));
}

// One triangle spanning (x0, 0, z0) to (x0 + width, 0, z0 + height); texture may be null.
inline boost::shared_ptr<Plant::Mesh> Triangle(int id, boost::shared_ptr<Plant::Texture> texture,
                                               float width = 2, float height = 1, float z0 = 0) {
  std::vector<Plant::MeshVertex> vertices = {
      {{0, 0, z0}, {0, -1, 0}, {0, 0}, {255, 255, 255, 255}},
      {{width, 0, z0}, {0, -1, 0}, {1, 0}, {255, 255, 255, 255}},
      {{0, 0, z0 + height}, {0, -1, 0}, {0, 1}, {255, 255, 255, 255}}};
  std::vector<Plant::Triangle> triangles = {{{0, 1, 2}}};
  return boost::make_shared<Plant::Mesh>(std::make_unique<Plant::MeshData>(
      std::move(vertices), std::vector<Plant::MorphVertex>(), std::move(triangles), id, 0,
      nullptr, nullptr, std::move(texture), nullptr, nullptr));
}

// Owns a view, the models and the instances of one test.
class Scene {
 public:
  Scene() { Plant::CreateView(&view_); }
  ~Scene() {
    for (Plant::InstanceHandle instance : instances) Plant::DestroyInstance(instance);
    for (Plant::Model*& model : models_) delete model;
    for (Plant::ModelHandle model : loaded_) Plant::DestroyModel(model);
    Plant::DestroyView(&view_);
  }

  Plant::ModelHandle AddModel(const Levels& levels) {
    pending_ = &levels;
    static const Plant::ReaderEntry reader = {"in memory", [](Assets::File&) { return true; },
                                              [](const Plant::ReaderCall& call) {
                                                for (const auto& level : *pending_) {
                                                  call.variant.push_back(level);
                                                }
                                              },
                                              false};
    Assets::File file(new EmptyFile);
    models_.push_back(nullptr);
    Plant::Model*& cell = models_.back();
    cell = new Plant::Model(&cell, view_, file, loader_, &reader, 1);
    return &cell;
  }

  // A model file loaded through the format dispatcher.
  Plant::ModelHandle LoadModel(const std::string& path) {
    std::unique_ptr<Assets::File> file(loader_.Load(path.c_str(), nullptr));
    loaded_.push_back(Plant::LoadModel(&view_, loader_, *file));
    return loaded_.back();
  }

  Plant::InstanceHandle AddInstance(Plant::ModelHandle model, float x = 0, float y = 0) {
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    instances.push_back(Plant::CreateInstance(model, matrix));
    return instances.back();
  }

  // Placed as the viewer places plants: turned about z by angle, then moved to (x, y, 0).
  Plant::InstanceHandle AddInstanceAt(Plant::ModelHandle model, float x, float y, float angle) {
    const float position[3] = {x, y, 0};
    instances.push_back(Plant::CreateInstanceAt(model, position, angle, 1));
    return instances.back();
  }

  std::vector<Plant::InstanceHandle> instances;

 private:
  struct EmptyFile : Assets::FileImpl {
    void Read(unsigned, unsigned char*, unsigned) const override {}
    void Read(unsigned char*, unsigned) override {}
    unsigned GetLength() const override { return 0; }
    void Seek(unsigned) override {}
    unsigned GetPosition() const override { return 0; }
  };

  static inline const Levels* pending_ = nullptr;
  Plant::View* view_ = nullptr;
  Assets::Loader loader_;
  std::list<Plant::Model*> models_;
  std::vector<Plant::ModelHandle> loaded_;
};

}  // namespace PlantModels
