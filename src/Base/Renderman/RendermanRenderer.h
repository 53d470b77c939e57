#pragma once
// Turns a field of plant instances into level-of-detail blocks of a RibFile: one block per
// instance, placed by the instance's matrix, whose levels name one archive per mesh. Every level
// of every instance is written; the RenderMan renderer picks the level through DetailRange.
#include "Base/Renderman/RibFile.h"
#include "plant/Handles.h"

#include <unordered_map>
#include <vector>

namespace Orvelin::Base::Renderman {

class RendermanRenderer {
 public:
  // The RibFile is not owned and must outlive the renderer.
  explicit RendermanRenderer(RibFile* rib) : rib_(rib) {}

  // One block per instance handle of the set, in its order. The set is any range of instance
  // handles (the viewer's instance set). Instances of one model share the block text, which is
  // made once per model during the call (the models do not change while it runs).
  template <class InstanceSet>
  void Render(const InstanceSet& instances) {
    BlockCache blocks;
    for (API::Plant::InstanceHandle instance : instances) RenderInstance(instance, blocks);
  }
  // One block for one instance, placed by its matrix.
  void RenderInstance(API::Plant::InstanceHandle instance);
  // One block for all levels of the model's first variant; placement (16 floats, column-major)
  // may be null. A model without levels writes nothing.
  void RenderModel(API::Plant::ModelHandle model, const float* placement);
  // One block holding a single level; throws "Model does not contain any meshes." for a level
  // without meshes.
  void RenderModelLevel(unsigned level, API::Plant::ModelHandle model, const float* placement);

  // The same at a fixed level, rounded down; a level below 0 or beyond the unsigned range
  // raises the range-checked conversion's overflow error.
  template <class InstanceSet>
  void RenderAtLevel(float level, const InstanceSet& instances) {
    for (API::Plant::InstanceHandle instance : instances) RenderAtLevel(level, instance);
  }
  void RenderAtLevel(float level, API::Plant::InstanceHandle instance);
  void RenderAtLevel(float level, API::Plant::ModelHandle model);

  void RenderPolygon(const RibFile::TextureFiles* textureFiles,
                     const std::vector<RibFile::Point>& points,
                     const std::vector<RibFile::Point>& colours);

  // Width over height of a bound, 1 where that is not a finite number (a flat model has a
  // height of one float step, a model without meshes an empty bound).
  static float ShapeFactor(const RibFile::Bound& bound);

 private:
  using BlockCache = std::unordered_map<API::Plant::ModelHandle, RibFile::LodBlock>;

  void RenderInstance(API::Plant::InstanceHandle instance, BlockCache& blocks);
  // The block of all levels of a model; empty for a model without levels.
  RibFile::LodObject LodObjectOf(API::Plant::ModelHandle model);
  // Requests every mesh of a level and grows the overall bound by their bounds.
  std::vector<unsigned> RequestLevel(API::Plant::ModelHandle model, unsigned level,
                                     RibFile::Bound& overall);

  RibFile* rib_;
};

}  // namespace Orvelin::Base::Renderman
