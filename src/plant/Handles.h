#pragma once
// The plant model interface: opaque handles to views, models and instances and the functions
// that create, query and destroy them. A model or instance handle is a heap cell holding one
// pointer to its object; a view handle's cell belongs to the caller.
#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant {

class Mesh;
class Model;
class Instance;
struct View;

using ViewHandle = View**;
using ModelHandle = Model**;
using InstanceHandle = Instance**;

// The camera values level-of-detail selection reads (eye position and viewport height).
struct ViewParameters
{
    float eye[3];
    float direction[3];
    float up[3];
    float fieldOfViewX; // radians
    float fieldOfViewY; // radians
    float viewportWidth;  // pixels
    float viewportHeight; // pixels
};
static_assert(sizeof(ViewParameters) == 13 * sizeof(float), "the view record is 13 floats");

struct View
{
    ViewHandle cell;
    ViewParameters parameters;
};

// cell is the caller's one-word cell; the new zero-filled view's pointer is stored in it.
void CreateView(ViewHandle cell);
void DestroyView(ViewHandle view);
void SetViewParameters(ViewHandle view, const float values[13]);
void GetViewParameters(ViewHandle view, float values[13]);

// Loads a model through the format dispatcher. The File stays the caller's. Reader and dispatcher
// errors propagate; nothing is left allocated then. The view must outlive the model.
ModelHandle LoadModel(ViewHandle view, Assets::Loader& loader, Assets::File& file);
ModelHandle CreateModel(ViewHandle view, Assets::Loader& loader, Assets::File& file);
void DestroyModel(ModelHandle model);

int GetNumVariants();
// "default" (0) or "leafless" (1); std::out_of_range "invalid variant index" otherwise.
const char* GetVariantName(int index);

// Level and mesh queries answer for the model's first variant. An index out of range throws
// std::out_of_range ("invalid lod level", "invalid mesh index").
int GetMaxLodLevel(ModelHandle model);
std::size_t GetNumMeshes(ModelHandle model, int level);
const Mesh* GetMesh(ModelHandle model, std::size_t index, int level);
// axis 0 to 2; std::out_of_range "invalid axis" otherwise.
float GetBoundingBoxMin(ModelHandle model, int axis);
float GetBoundingBoxMax(ModelHandle model, int axis);

// An instance does not own its model; the model must outlive it.
InstanceHandle CreateInstance(ModelHandle model, const float matrix[16]);
InstanceHandle CreateInstanceAt(ModelHandle model, const float position[3], float angle, float scale);
void DestroyInstance(InstanceHandle instance);
ModelHandle GetInstanceModel(InstanceHandle instance);
void GetInstanceMatrix(InstanceHandle instance, float matrix[16]);
void SetInstanceMatrix(InstanceHandle instance, const float matrix[16]);
float GetInstanceScale(InstanceHandle instance);
// Continuous level of detail: integer part the level, fraction the blend towards the next one.
// NaN for a model without levels; never cast it to an integer unchecked.
float GetInstanceLodLevel(InstanceHandle instance, float factor);

}}} // namespace Orvelin::API::Plant
