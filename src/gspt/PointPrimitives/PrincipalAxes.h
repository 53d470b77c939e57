#pragma once
#include <vector>

#include "Base/Math/Matrix.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

// A point with a weight: the input of the principal-axis analysis.
struct WeightedPoint
{
    float x, y, z, weight;
};

// A unit eigenvector and its eigenvalue.
struct EigenPair
{
    Base::Math::Vector3f vector;
    float value;
};

// Principal axes of weighted points, largest eigenvalue first. The covariance takes every offset
// from the weighted mean scaled by its weight and divides by the number of points, so it grows
// with the square of the weights.
std::vector<EigenPair> ComputePrincipalAxes(const std::vector<WeightedPoint>& points);

// Eigen pairs of a symmetric 3 x 3 matrix by cyclic Jacobi rotations, largest eigenvalue first
// (equal eigenvalues: the later index first). Throws std::runtime_error "Too many iterations in
// routine jacobi" when 50 sweeps do not clear the off-diagonal elements (for example with
// not-a-number input).
std::vector<EigenPair> JacobiEigenDecomposition(const Base::Math::Matrix3f& matrix);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
