/*
 * Finds the principal axes of weighted points. ComputePrincipalAxes forms the weighted mean and a
 * 3 x 3 covariance of weight-scaled offsets, then passes it to JacobiEigenDecomposition. That
 * routine diagonalises a symmetric matrix with cyclic plane rotations and applies the same
 * rotations to an identity matrix, whose rows end up as eigenvectors; it returns the pairs with
 * the largest value first.
 */
#include "gspt/PointPrimitives/PrincipalAxes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

std::vector<EigenPair> ComputePrincipalAxes(const std::vector<WeightedPoint>& points)
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float totalWeight = 0.0f;
    for (const WeightedPoint& p : points)
    {
        sum[0] += p.weight * p.x;
        sum[1] += p.weight * p.y;
        sum[2] += p.weight * p.z;
        totalWeight += p.weight;
    }
    // Zero total weight, as with no points, makes the mean not a number, so the decomposition runs
    // out of sweeps and throws.
    const float mean[3] = {sum[0] / totalWeight, sum[1] / totalWeight, sum[2] / totalWeight};

    float c[3][3] = {};
    for (const WeightedPoint& p : points)
    {
        // The weight scales each offset rather than the outer product, so a weight of 2
        // contributes four times the squared offset.
        const float d[3] = {p.weight * (p.x - mean[0]), p.weight * (p.y - mean[1]), p.weight * (p.z - mean[2])};
        for (unsigned a = 0; a < 3; ++a)
            for (unsigned b = 0; b < 3; ++b)
                c[a][b] += d[a] * d[b];
    }
    const float count = float(points.size());
    Base::Math::Matrix3f covariance;
    for (unsigned a = 0; a < 3; ++a)
        for (unsigned b = 0; b < 3; ++b)
            covariance(a, b) = c[a][b] / count;
    return JacobiEigenDecomposition(covariance);
}

namespace {
// The maintained lower triangle of the working matrix: element (i, j) with i != j.
float& Lower(float a[3][3], unsigned i, unsigned j) { return i > j ? a[i][j] : a[j][i]; }

// Applies the plane rotation in a form that limits rounding: since 1 - s * tau equals c, x becomes
// c * x - s * y and y becomes s * x + c * y.
void Rotate(float& x, float& y, float s, float tau)
{
    const float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}
} // namespace

std::vector<EigenPair> JacobiEigenDecomposition(const Base::Math::Matrix3f& matrix)
{
    float a[3][3];
    float v[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // d holds the running diagonal, b the diagonal at the start of the sweep, and z the shifts
    // made to it during the sweep.
    float d[3], b[3], z[3] = {0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < 3; ++i)
    {
        for (unsigned j = 0; j < 3; ++j)
            a[i][j] = matrix(i, j);
        d[i] = b[i] = a[i][i];
    }

    static const unsigned pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    bool converged = false;
    for (int sweep = 1; sweep <= 50 && !converged; ++sweep)
    {
        const float sm = std::fabs(a[1][0]) + std::fabs(a[2][0]) + std::fabs(a[2][1]);
        if (sm == 0.0f)
        {
            converged = true;
            break;
        }
        // During the first three sweeps only off-diagonal elements above a fixed fraction of sm
        // are rotated; after that every nonzero one is.
        const float thresh = sweep < 4 ? 0.022222223f * sm : 0.0f;
        for (const auto& pair : pairs)
        {
            const unsigned p = pair[0], q = pair[1], r = 3 - p - q;
            float& apq = Lower(a, p, q);
            const float g = 100.0f * std::fabs(apq);
            // After four sweeps, an element too small to change either diagonal entry in float is
            // set to zero without a rotation.
            if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q]))
            {
                apq = 0.0f;
            }
            else if (std::fabs(apq) > thresh)
            {
                float h = d[q] - d[p];
                float t;
                // When h dwarfs apq, theta squared could overflow, so the tangent is taken
                // directly as apq / h.
                if (std::fabs(h) + g == std::fabs(h))
                {
                    t = apq / h;
                }
                else
                {
                    const float theta = 0.5f * h / apq;
                    t = 1.0f / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
                    if (theta < 0.0f)
                        t = -t;
                }
                const float c = 1.0f / std::sqrt(t * t + 1.0f);
                const float s = t * c;
                const float tau = s / (1.0f + c);
                h = t * apq;
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                apq = 0.0f;
                // In a 3 x 3 matrix, the only other off-diagonal elements this rotation touches
                // are the ones pairing r with p and with q.
                Rotate(Lower(a, r, p), Lower(a, r, q), s, tau);
                for (unsigned j = 0; j < 3; ++j)
                    Rotate(v[p][j], v[q][j], s, tau);
            }
        }
        // Rebuilding d from b plus the accumulated shifts keeps rounding from drifting across
        // sweeps.
        for (unsigned i = 0; i < 3; ++i)
        {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0f;
        }
    }
    if (!converged)
        throw std::runtime_error("Too many iterations in routine jacobi");

    std::vector<EigenPair> result;
    for (unsigned i = 0; i < 3; ++i)
    {
        const float length = std::sqrt(v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2]);
        result.push_back(EigenPair{Base::Math::Vector3f(v[i][0] / length, v[i][1] / length, v[i][2] / length), d[i]});
    }
    // A stable ascending sort followed by a reversal gives the largest first, with equal values
    // ending in later-index-first order.
    std::stable_sort(result.begin(), result.end(),
                     [](const EigenPair& x, const EigenPair& y) { return x.value < y.value; });
    std::reverse(result.begin(), result.end());
    return result;
}

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
