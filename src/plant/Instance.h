#pragma once
#include "plant/Handles.h"

namespace Orvelin { namespace API { namespace Plant {

// A model placed in the scene by a 4 x 4 matrix (column order, translation in elements 12 to 14).
class Instance
{
public:
    // Matrix copied, scale measured from it.
    Instance(InstanceHandle cell, Model* model, const float matrix[16]);
    // T(position) . Rz(angle) . S(scale): scaled first, then turned about z, then moved.
    Instance(InstanceHandle cell, Model* model, const float position[3], float angle, float scale);

    InstanceHandle GetHandle() const { return cell; }
    Model* GetModel() const { return model; }
    const float* GetMatrix() const { return matrix; }
    float GetScale() const { return scale; }

    // The scale is the third singular value of the linear part, in the order the decomposition
    // leaves them: |s| for a rotation times a uniform scale s.
    void SetMatrix(const float matrix[16]);
    float GetLodLevel(float factor) const;

private:
    InstanceHandle cell;
    Model* model;
    float matrix[16];
    float scale;
};

}}} // namespace Orvelin::API::Plant
