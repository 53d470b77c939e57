/*
 * Implements the handle functions over heap cells. Model and instance cells come from malloc and
 * hold one pointer, and each object is built with its own cell so it can give its handle back
 * later. Creation holds the cell in a CellOwner until the constructor returns, so a throwing
 * constructor leaves nothing allocated. Destruction deletes the object and then frees the cell.
 * View cells belong to the caller, so only the View itself is deleted.
 */
#include "plant/Handles.h"

#include "plant/BadCast.h"
#include "plant/Instance.h"
#include "plant/InstanceMath.h"
#include "plant/Model.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

namespace {

// Handle cells come from the C heap, with operator new's failure rule: call the installed
// new-handler and try again, std::bad_alloc without one.
template <class T>
T** AllocateCell()
{
    for (;;)
    {
        if (void* cell = std::malloc(sizeof(T*)))
            return static_cast<T**>(cell);
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // The handler may free memory, install another handler or throw; if it returns, the loop
        // retries the malloc.
        handler();
    }
}

struct FreeCell
{
    void operator()(void* cell) const { std::free(cell); }
};

template <class T>
using CellOwner = std::unique_ptr<T*, FreeCell>;

const Model& ModelOf(ModelHandle model) { return **model; }

} // namespace

void CreateView(ViewHandle cell)
{
    // The braces value-initialise the View, so all 13 parameters start at zero.
    View* view = new View{};
    view->cell = cell;
    *cell = view;
}

void DestroyView(ViewHandle view)
{
    delete *view;
}

void SetViewParameters(ViewHandle view, const float values[13])
{
    // Copies the 13 floats in field order (eye, direction, up, the two angles, width, height); the
    // header's static_assert fixes the struct at exactly that size.
    std::memcpy(&(*view)->parameters, values, sizeof(ViewParameters));
}

void GetViewParameters(ViewHandle view, float values[13])
{
    std::memcpy(values, &(*view)->parameters, sizeof(ViewParameters));
}

ModelHandle LoadModel(ViewHandle view, Assets::Loader& loader, Assets::File& file)
{
    return CreateModel(view, loader, file);
}

ModelHandle CreateModel(ViewHandle view, Assets::Loader& loader, Assets::File& file)
{
    // If the Model constructor throws, CellOwner frees the cell during unwinding; release then
    // hands the cell to the caller, who frees it through DestroyModel.
    CellOwner<Model> cell(AllocateCell<Model>());
    *cell = new Model(cell.get(), *view, file, loader);
    return cell.release();
}

void DestroyModel(ModelHandle model)
{
    delete *model;
    std::free(model);
}

int GetNumVariants()
{
    return 2;
}

const char* GetVariantName(int index)
{
    static const char* const names[] = {"default", "leafless"};
    if (index < 0 || index > 1)
        throw std::out_of_range("invalid variant index");
    return names[index];
}

int GetMaxLodLevel(ModelHandle model)
{
    // CheckedCast throws "bad cast" for a count above INT_MAX; 3 levels give 2, and a model with
    // no levels gives -1.
    return CheckedCast<int>(ModelOf(model).GetNumLevels()) - 1;
}

namespace {

const LodLevel& LevelOf(ModelHandle model, int level)
{
    // Without this test, -1 would become the largest size_t; the upper bound is not checked here.
    if (level < 0)
        throw std::out_of_range("invalid lod level");
    return ModelOf(model).GetLevel(static_cast<std::size_t>(level));
}

int CheckAxis(int axis)
{
    if (axis < 0 || axis > 2)
        throw std::out_of_range("invalid axis");
    return axis;
}

} // namespace

std::size_t GetNumMeshes(ModelHandle model, int level)
{
    return LevelOf(model, level).size();
}

const Mesh* GetMesh(ModelHandle model, std::size_t index, int level)
{
    const LodLevel& meshes = LevelOf(model, level);
    if (index >= meshes.size())
        throw std::out_of_range("invalid mesh index");
    return meshes[index].get();
}

float GetBoundingBoxMin(ModelHandle model, int axis)
{
    return ModelOf(model).GetBoundingBox().GetMin()[CheckAxis(axis)];
}

float GetBoundingBoxMax(ModelHandle model, int axis)
{
    return ModelOf(model).GetBoundingBox().GetMax()[CheckAxis(axis)];
}

InstanceHandle CreateInstance(ModelHandle model, const float matrix[16])
{
    CellOwner<Instance> cell(AllocateCell<Instance>());
    *cell = new Instance(cell.get(), *model, matrix);
    return cell.release();
}

InstanceHandle CreateInstanceAt(ModelHandle model, const float position[3], float angle, float scale)
{
    CellOwner<Instance> cell(AllocateCell<Instance>());
    *cell = new Instance(cell.get(), *model, position, angle, scale);
    return cell.release();
}

void DestroyInstance(InstanceHandle instance)
{
    delete *instance;
    std::free(instance);
}

ModelHandle GetInstanceModel(InstanceHandle instance)
{
    // Goes through the model's stored cell, so the result is the handle CreateModel returned.
    return (*instance)->GetModel()->GetHandle();
}

void GetInstanceMatrix(InstanceHandle instance, float matrix[16])
{
    CopyMatrix(matrix, (*instance)->GetMatrix());
}

void SetInstanceMatrix(InstanceHandle instance, const float matrix[16])
{
    (*instance)->SetMatrix(matrix);
}

float GetInstanceScale(InstanceHandle instance)
{
    return (*instance)->GetScale();
}

}}} // namespace Orvelin::API::Plant
