/*
 * Builds instances from a matrix or from position, angle and scale, and keeps the cached scale in
 * step with the matrix.
 */
#include "plant/Instance.h"

#include "plant/InstanceMath.h"

namespace Orvelin { namespace API { namespace Plant {

Instance::Instance(InstanceHandle cell, Model* model, const float matrix[16]) : cell(cell), model(model)
{
    SetMatrix(matrix);
}

Instance::Instance(InstanceHandle cell, Model* model, const float position[3], float angle, float scale)
    : cell(cell), model(model), scale(scale)
{
    static const float zAxis[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    Matrix4 placement = Matrix4::Translation(position[0], position[1], position[2]);
    MultiplyMatrix(placement, RotationMatrix(zAxis, angle));
    MultiplyMatrix(placement, Matrix4::Scale(scale, scale, scale));
    // The scale is kept as given, so a negative scale stays negative, while SetMatrix on the same
    // matrix would store |scale|.
    CopyMatrix(matrix, placement.m);
}

void Instance::SetMatrix(const float m[16])
{
    CopyMatrix(matrix, m);
    double linear[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            linear[r][c] = static_cast<double>(matrix[r + 4 * c]);
    double values[3];
    SingularValues3(linear, values);
    scale = static_cast<float>(values[2]);
}

}}} // namespace Orvelin::API::Plant
