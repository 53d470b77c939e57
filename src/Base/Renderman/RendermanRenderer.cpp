/*
 * Turns plant models and instances into level-of-detail blocks of a RibFile. For each level of a
 * model, RequestLevel asks the RibFile for one object per mesh and joins their bounds, and the
 * joined bound's width-to-height ratio becomes the shape factor that scales the detail ranges.
 * RenderModel and RenderInstance write a fresh block each time. The cached RenderInstance prepares
 * one block per model and writes it again for every instance of that model. The RenderAtLevel
 * paths instead build a one-level block that throws when the level has no meshes.
 */
#include "Base/Renderman/RendermanRenderer.h"

#include "Base/Renderman/Error.h"
#include "plant/Mesh.h"

#include "plant/BadCast.h"

#include <cmath>

namespace Orvelin::Base::Renderman {

namespace Plant = API::Plant;

namespace {

// Rounds down before the range-checked cast: 2.7 gives level 2, while -0.5 floors to -1, which
// does not fit an unsigned.
unsigned LevelFromFloat(float level) {
  return Plant::CheckedCast<unsigned>(std::floor(level));
}

}  // namespace

// Axis 0 is taken as the width and axis 2 as the height.
float RendermanRenderer::ShapeFactor(const RibFile::Bound& bound) {
  const float width = bound.GetExtent(0);
  const float height = bound.GetExtent(2);
  // The negated test also catches a NaN height, not only zero or below.
  if (!(height > 0)) return 1;
  const float factor = width / height;
  // A width of 4 over a height of 2 gives 2; an infinite or NaN ratio falls back to 1.
  return std::isfinite(factor) ? factor : 1.0f;
}

std::vector<unsigned> RendermanRenderer::RequestLevel(Plant::ModelHandle model, unsigned level,
                                                      RibFile::Bound& overall) {
  const int lodLevel = static_cast<int>(level);
  const std::size_t count = Plant::GetNumMeshes(model, lodLevel);
  std::vector<unsigned> ids;
  ids.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    RibFile::Bound bound;
    // Meshes already declared in the RibFile reuse their object, so shared meshes are written to
    // an archive once.
    ids.push_back(rib_->RequestObject(*Plant::GetMesh(model, k, lodLevel), level, &bound));
    // The overall bound spans every mesh of every level requested with it.
    overall.Unite(bound);
  }
  return ids;
}

RibFile::LodObject RendermanRenderer::LodObjectOf(Plant::ModelHandle model) {
  // Levels run from 0 to maxLevel; a maxLevel below 0 yields no levels and an empty block.
  const int maxLevel = Plant::GetMaxLodLevel(model);
  RibFile::LodObject lod;
  lod.levels.reserve(static_cast<std::size_t>(maxLevel + 1));
  RibFile::Bound overall;
  for (int level = 0; level <= maxLevel; ++level) {
    lod.levels.push_back(RequestLevel(model, static_cast<unsigned>(level), overall));
  }
  // The factor comes from all levels together, not from level 0 alone.
  lod.shapeFactor = ShapeFactor(overall);
  return lod;
}

void RendermanRenderer::RenderModel(Plant::ModelHandle model, const float* placement) {
  LodObjectOf(model).Write(*rib_, placement);
}

void RendermanRenderer::RenderInstance(Plant::InstanceHandle instance) {
  // Column-major with the translation in elements 12 to 14 is the order RIB reads a matrix in.
  float matrix[16];
  Plant::GetInstanceMatrix(instance, matrix);
  RenderModel(Plant::GetInstanceModel(instance), matrix);
}

void RendermanRenderer::RenderInstance(Plant::InstanceHandle instance, BlockCache& blocks) {
  const Plant::ModelHandle model = Plant::GetInstanceModel(instance);
  // The cache lives for one Render call, so a model's text is prepared at most once per call.
  auto found = blocks.find(model);
  if (found == blocks.end()) {
    const RibFile::LodObject lod = LodObjectOf(model);
    // The model is not cached, so each of its instances repeats this check and writes nothing.
    if (lod.levels.empty()) return;  // a model without levels writes nothing
    // Prepare makes the block text once; every later instance of the model reuses it.
    found = blocks.emplace(model, lod.Prepare(*rib_)).first;
  }
  float matrix[16];
  Plant::GetInstanceMatrix(instance, matrix);
  // Only the instance's own matrix differs between instances of one model.
  rib_->WriteLodBlock(found->second, matrix);
}

void RendermanRenderer::RenderModelLevel(unsigned level, Plant::ModelHandle model,
                                         const float* placement) {
  // A level above INT32_MAX would not survive the cast to int, so it is refused like an empty
  // level.
  if (level > static_cast<unsigned>(INT32_MAX) ||
      Plant::GetNumMeshes(model, static_cast<int>(level)) == 0) {
    ORV_RENDERMAN_THROW("Model does not contain any meshes.");
  }
  RibFile::LodObject lod;
  RibFile::Bound overall;
  lod.levels.push_back(RequestLevel(model, level, overall));
  lod.shapeFactor = ShapeFactor(overall);
  lod.Write(*rib_, placement);
}

void RendermanRenderer::RenderAtLevel(float level, Plant::InstanceHandle instance) {
  float matrix[16];
  Plant::GetInstanceMatrix(instance, matrix);
  // The instance's matrix places the block, as in RenderInstance.
  RenderModelLevel(LevelFromFloat(level), Plant::GetInstanceModel(instance), matrix);
}

void RendermanRenderer::RenderAtLevel(float level, Plant::ModelHandle model) {
  // A model without an instance gets no placement, so no ConcatTransform is written.
  RenderModelLevel(LevelFromFloat(level), model, nullptr);
}

void RendermanRenderer::RenderPolygon(const RibFile::TextureFiles* textureFiles,
                                      const std::vector<RibFile::Point>& points,
                                      const std::vector<RibFile::Point>& colours) {
  rib_->WritePolygon(textureFiles, points, colours);
}

}  // namespace Orvelin::Base::Renderman
