/*
 * Merges two ellipsoids by treating the one with the larger area as L and the other as S. Random
 * factors drive the merge, and the blended shape parameters are clamped to fixed ranges. The
 * result either grows L uniformly or blends L and S through matched axes, a quaternion slerp and
 * combined extents. MatchAxes pairs the axes, FrameOf makes the frames right-handed for quaternion
 * conversion, and BoxOverlapFactor damps the radius scale. CompareEllipsoidShapes feeds only the
 * optional measurements. The order of draws from the second generator (two normals, four shape
 * noises, then the grow bit) fixes the result for a given state, so reordering them changes every
 * merge.
 */
#include <algorithm>
#include <cmath>

#include "Base/Math/Quaternion.h"
#include "gspt/PointPrimitives/Ellipsoid.h"
#include "gspt/PointPrimitives/VectorOps.h"
#include "gspt/Random48.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

namespace {
using Base::Math::ColumnMatrix3;
using Base::Math::Quaternion;

// Nine floats with the three axes as columns. Fits and axis matching can yield a left-handed
// frame (an odd permutation of eigenvectors), which no rotation describes; negating the last axis
// gives a rotation of the same ellipsoid.
ColumnMatrix3 FrameOf(const Ops::Vec3& a0, const Ops::Vec3& a1, const Ops::Vec3& a2)
{
    // A negative triple product marks a left-handed frame.
    const float sign = Ops::Dot(Ops::Cross(a0, a1), a2) < 0.0f ? -1.0f : 1.0f;
    return ColumnMatrix3{a0[0], a0[1], a0[2], a1[0], a1[1], a1[2], sign * a2[0], sign * a2[1], sign * a2[2]};
}

Quaternion LargerRotation(const Ellipsoid& L)
{
    const auto axes = L.GetAxes();
    return Base::Math::QuaternionFromMatrix3(FrameOf(axes[0], axes[1], axes[2]));
}

Quaternion MatchedRotation(const Ellipsoid& S, const std::array<unsigned, 3>& m)
{
    const auto axes = S.GetAxes();
    // Reordering S's axes by the match lets its quaternion compare axis for axis with L's.
    return Base::Math::QuaternionFromMatrix3(FrameOf(axes[m[0]], axes[m[1]], axes[m[2]]));
}

float Extent(const Ellipsoid& e, unsigned i) { return e.GetExtents()[i].GetValue(); }

float ExtentSum(const Ellipsoid& e) { return Extent(e, 0) + Extent(e, 1) + Extent(e, 2); }
} // namespace

std::array<unsigned, 3> MatchAxes(const Ellipsoid& L, const Ellipsoid& S)
{
    const auto a = L.GetAxes();
    const auto b = S.GetAxes();
    // Absolute dot products ignore axis direction. Ties favour the later index, because both
    // comparisons are strict.
    const float e0 = std::fabs(Ops::Dot(a[0], b[0]));
    const float e1 = std::fabs(Ops::Dot(a[0], b[1]));
    const float e2 = std::fabs(Ops::Dot(a[0], b[2]));
    unsigned m0;
    if (e0 > e1)
        m0 = e0 > e2 ? 0 : 2;
    else
        m0 = e1 > e2 ? 1 : 2;
    // j1 and j2 are the two indices other than m0, in ascending order: m0 = 1 gives 0 and 2.
    const unsigned j1 = m0 == 0 ? 1 : 0;
    const unsigned j2 = m0 == 2 ? 1 : 2;
    const unsigned m1 = std::fabs(Ops::Dot(a[1], b[j1])) > std::fabs(Ops::Dot(a[1], b[j2])) ? j1 : j2;
    // The indices sum to 3, so the last one is what remains.
    const unsigned m2 = 3 - m0 - m1;
    return {m0, m1, m2};
}

EllipsoidShape MergeEllipsoidShapes(const Ellipsoid& L, const Ellipsoid& S, float t, float c, float s)
{
    const std::array<unsigned, 3> m = MatchAxes(L, S);
    const Quaternion qL = LargerRotation(L);
    const Quaternion qS = MatchedRotation(S, m);
    const Base::Math::Float4 from{qL.R_component_1(), qL.R_component_2(), qL.R_component_3(), qL.R_component_4()};
    const Base::Math::Float4 to{qS.R_component_1(), qS.R_component_2(), qS.R_component_3(), qS.R_component_4()};
    // t = 0 keeps L's orientation and t = 1 takes S's matched orientation.
    const Base::Math::Float4 q = Base::Math::SlerpFloat4(from, to, t);
    const ColumnMatrix3 rotation = Base::Math::QuaternionToMatrix3(Quaternion(q[0], q[1], q[2], q[3]));

    EllipsoidShape shape;
    for (unsigned i = 0; i < 3; ++i)
    {
        for (unsigned j = 0; j < 3; ++j)
            shape.orientation(i, j) = rotation[3 * i + j];
        const float l = Extent(L, i), sm = c * Extent(S, m[i]);
        // Extents combine in quadrature: l = 3, sm = 4, c = 1 and s = 1 give 5.
        shape.extents[i] = Base::Math::LengthF(std::sqrt(l * l + sm * sm) * s);
    }
    shape.center = Ops::AsPosition(t * Ops::Plain(S.GetCenter()) + (1.0f - t) * Ops::Plain(L.GetCenter()));
    return shape;
}

std::array<float, 3> CompareEllipsoidShapes(const Ellipsoid& L, const Ellipsoid& S)
{
    const std::array<unsigned, 3> m = MatchAxes(L, S);
    const Quaternion qL = LargerRotation(L);
    const Quaternion qS = MatchedRotation(S, m);
    // The absolute value treats q and -q as the same rotation; equal orientations give 0.
    const float orientationDifference = 1.0f - std::fabs(Base::Math::QuaternionDot(qL, qS));
    float extentDifference = 1.0f, extentDifference2 = 0.0f;
    const float largestFirst = std::max(Extent(L, 0), Extent(S, 0));
    for (unsigned i = 0; i < 3; ++i)
    {
        const float l = Extent(L, i), s = Extent(S, m[i]);
        // Matched extents (2, 1, 1) against (1, 1, 1) give a product of 2 and a second difference
        // of 1 / 2 = 0.5.
        extentDifference *= l > s ? l / s : s / l;
        extentDifference2 += std::fabs(l - s) / largestFirst;
    }
    return {orientationDifference, extentDifference, extentDifference2};
}

float BoxOverlapFactor(const Ellipsoid& L, const Ellipsoid& S)
{
    const auto BL = L.GetBoundingBox();
    const auto BS = S.GetBoundingBox();
    const auto lo = [](const Base::Geometry::BoundingBox3& b, unsigned i) { return b.GetMin()[i].GetValue(); };
    const auto hi = [](const Base::Geometry::BoundingBox3& b, unsigned i) { return b.GetMax()[i].GetValue(); };
    float sum = 0.0f;
    for (unsigned k = 0; k < 3; ++k)
    {
        // Axis k selects the face spanned by the other two axes, so the projection onto that face
        // is compared.
        const unsigned i = (k + 1) % 3, j = (k + 2) % 3;
        const float FL = (hi(BL, i) - lo(BL, i)) * (hi(BL, j) - lo(BL, j));
        const float FS = (hi(BS, i) - lo(BS, i)) * (hi(BS, j) - lo(BS, j));
        const float oi = std::max(0.0f, std::min(hi(BL, i), hi(BS, i)) - std::max(lo(BL, i), lo(BS, i)));
        const float oj = std::max(0.0f, std::min(hi(BL, j), hi(BS, j)) - std::max(lo(BL, j), lo(BS, j)));
        const float O = oi * oj;
        sum += (FL + FS - O) / (FL + FS);
    }
    return sum * 0.33333334f;
}

Ellipsoid MergeEllipsoids(const Ellipsoid& first, const Ellipsoid& second, std::uint64_t state, float H,
                          std::string* name, std::map<std::string, float>* measurements)
{
    Ellipsoid result;
    result.initialExtents = Ellipsoid::Position();
    result.shapeParameters[4] = 1.0f;
    result.flag = false;

    const float A1 = first.GetArea(), A2 = second.GetArea();
    // Equal areas make the second argument the larger one.
    const bool firstIsLarger = A1 > A2;
    const Ellipsoid& L = firstIsLarger ? first : second;
    const Ellipsoid& S = firstIsLarger ? second : first;
    const float AL = firstIsLarger ? A1 : A2;
    const float AS = firstIsLarger ? A2 : A1;
    const float D = Ops::Distance(L.GetCenter(), S.GetCenter());

    // g1 supplies only the uniform u; g2 feeds the normals and the grow bit.
    Random48 g1(state), g2(state);
    NormalPairs<Random48> normal(g2);
    const float N1 = normal();
    const float N2 = normal();
    float s0 = std::pow(2.0f, N1);
    // The negated comparison also replaces a NaN with 0.01; N1 = -1 gives 0.5.
    if (!(s0 > 0.01f))
        s0 = 0.01f;
    const float k = std::pow(2.0f, N2);
    const float u = UniformFloat31(g1);
    const float ov = BoxOverlapFactor(L, S);
    // u moves s from the overlap factor (u = 0) to 1 (u = 1); ov 0.5 and u 0.5 give 0.75 * s0.
    float s = ((1.0f - u) * ov + u) * s0;
    // Since AS <= AL, the area share is at most 0.5 before k; equal areas with k = 1 give t = 0.5.
    float t = AS / (AS + AL) * k;
    if (t <= 0.0f)
        t = 0.0f;
    if (t >= 1.0f)
        t = 1.0f;

    // Per-parameter clamping ranges for shape parameters 0 to 3; the radius scale stays 1.
    static const float lower[4] = {1.0f, 0.0f, 1.0f, 0.3f};
    static const float upper[4] = {6.0f, 1.0f, 6.0f, 1.0f};
    float blendedThreshold = 0.0f;
    for (unsigned i = 0; i < 4; ++i)
    {
        const float blended = t * S.shapeParameters[i] + (1.0f - t) * L.shapeParameters[i];
        if (i == 3)
            blendedThreshold = blended;
        float value = blended + normal();
        if (value > upper[i])
            value = upper[i];
        if (value < lower[i])
            value = lower[i];
        result.shapeParameters[i] = value;
    }
    // Area scales with s squared times parameter 3, so this keeps the area of the blended
    // threshold: blended 0.8 over clamped 0.2 doubles s.
    s *= std::sqrt(blendedThreshold / result.shapeParameters[3]);

    // The low bit of the next g2 output chooses between growing and blending.
    const bool grow = (g2() & 1u) != 0;
    float R = 0.0f, mL = 0.0f;
    if (grow)
    {
        result.center = L.center;
        result.orientation = L.orientation;
        // Scaling L's extents by this factor gives area AL + AS before s: AL = 3 and AS = 1 give
        // about 1.155.
        const float growth = std::sqrt((AL + AS) / AL);
        for (unsigned i = 0; i < 3; ++i)
            result.extents[i] = Base::Math::LengthF(Extent(L, i) * growth * s);
        if (name)
            *name = "Ellipsoid, grow, randomized";
    }
    else
    {
        mL = ExtentSum(L) * 0.33333334f;
        const float mS = ExtentSum(S) * 0.33333334f;
        // R is the gap left between the centres after subtracting both mean extents; it is
        // negative when they overlap.
        R = (D - mL) - mS;
        // R >= mL keeps S's full extents; R = 0 gives c = e^-1, about 0.37, and c tends to 0 as
        // the overlap deepens.
        const float c = R / mL >= 1.0f ? 1.0f : float(std::exp(double(R / mL) - 1.0));
        const EllipsoidShape shape = MergeEllipsoidShapes(L, S, t, c, s);
        result.center = shape.center;
        result.extents = shape.extents;
        result.orientation = shape.orientation;
        if (name)
            *name = "Ellipsoid, merge, randomized";
        if (measurements)
        {
            // std::map::emplace keeps an existing key, so values already in the map are not
            // overwritten.
            measurements->emplace("surface distance", R / H);
            measurements->emplace("surface distance, relative to larger area", R / std::sqrt(AL));
            measurements->emplace("surface distance, relative to larger average radius", R / mL);
        }
    }
    result.material = BlendMaterials(L.material, S.material, t);
    const float ambientL = L.material.GetAmbient(), ambientS = S.material.GetAmbient();
    // The cost grows with the area ratio and the centre distance relative to H, scaled by the mean
    // ambient value.
    result.mergeCost = (AL / AS) * (D / H) * ((ambientL + ambientS) * 0.5f);

    if (measurements)
    {
        const float AR = result.GetArea();
        const std::array<float, 3> difference = CompareEllipsoidShapes(L, S);
        const std::pair<const char*, float> values[] = {
            {"t", t},
            {"ambient, larger", ambientL},
            {"ambient, smaller", ambientS},
            {"area, larger", AL / (H * H)},
            {"area, smaller", AS / (H * H)},
            {"area, relative", AL / AS},
            {"center distance", D / H},
            {"center distance, relative to larger", D / std::sqrt(AL)},
            {"center distance, relative to smaller", D / std::sqrt(AS)},
            {"center distance, relative to result", D / std::sqrt(AR)},
            {"radius scale", s},
            {"radius scale t", u},
            {"orientation difference", difference[0]},
            {"extent difference", difference[1]},
            {"extent difference 2", difference[2]},
        };
        for (const auto& value : values)
            measurements->emplace(value.first, value.second);
    }
    // Set last so that SetShapeScale(1) reproduces the merged extents.
    result.initialExtents = result.extents;
    return result;
}

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
