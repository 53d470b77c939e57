// Principal axes, ellipsoid fits, areas, setters and merges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/PointPrimitives/Ellipsoid.h"
#include "gspt/Random48.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives { namespace {

using Base::Math::LengthF;
using Base::Math::Matrix3f;
using Base::Math::Vector3f;
using Position = Ellipsoid::Position;

Position At(float x, float y, float z) { return Position(LengthF(x), LengthF(y), LengthF(z)); }

// Axes and eigenvectors have no fixed sign, so the tests compare them through the absolute value
// of this dot product, where 1 means parallel either way.
float Dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rotation by 30 degrees about z followed by 50 degrees about x, as rows.
Matrix3f Rotation()
{
    const float a = 0.5235988f, b = 0.87266463f;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const float z[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
    const float x[3][3] = {{1, 0, 0}, {0, cb, -sb}, {0, sb, cb}};
    Matrix3f r;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            r(i, j) = x[i][0] * z[0][j] + x[i][1] * z[1][j] + x[i][2] * z[2][j];
    return r;
}

// Column j of r is an eigenvector of R·diag·Rᵀ, which is how RotatedDiagonal knows the expected
// vectors.
Vector3f Column(const Matrix3f& m, unsigned j) { return Vector3f(m(0, j), m(1, j), m(2, j)); }

TEST(Jacobi, RotatedDiagonal)
{
    const Matrix3f r = Rotation();
    const float values[3] = {5.0f, 2.0f, 1.0f};
    Matrix3f m;
    // Builds m = R·diag(5, 2, 1)·Rᵀ, a symmetric matrix whose eigenvalues are exactly 5, 2 and 1
    // along the columns of r.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            for (unsigned k = 0; k < 3; ++k)
                m(i, j) += r(i, k) * values[k] * r(j, k);
    const auto pairs = JacobiEigenDecomposition(m);
    ASSERT_EQ(pairs.size(), 3u);
    for (unsigned i = 0; i < 3; ++i)
    {
        // The pairs are expected in falling order of value, matching values[i]; the vector is
        // checked only up to sign.
        EXPECT_NEAR(pairs[i].value, values[i], 1e-5f);
        EXPECT_NEAR(std::fabs(Dot(pairs[i].vector, Column(r, i))), 1.0f, 1e-5f);
        // All three vectors must also be orthonormal: unit length with themselves and zero with
        // the others.
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(Dot(pairs[i].vector, pairs[j].vector), i == j ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST(Jacobi, DiagonalInputAndFailure)
{
    Matrix3f m;
    // A diagonal matrix with the value 3 twice, so the order among equal eigenvalues becomes
    // visible.
    m(0, 0) = 1.0f;
    m(1, 1) = 3.0f;
    m(2, 2) = 3.0f;
    const auto pairs = JacobiEigenDecomposition(m);
    // No rotation; equal eigenvalues come later index first.
    EXPECT_EQ(pairs[0].value, 3.0f);
    // With no rotation applied, the vectors come out as exact unit vectors, so exact equality is
    // expected.
    EXPECT_EQ(pairs[0].vector, Vector3f(0, 0, 1));
    EXPECT_EQ(pairs[1].vector, Vector3f(0, 1, 0));
    EXPECT_EQ(pairs[2].vector, Vector3f(1, 0, 0));

    // A matrix of NaNs never meets the convergence test, so the routine must give up with
    // runtime_error; FAIL catches a return instead.
    Matrix3f nan;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            nan(i, j) = std::nanf("");
    try
    {
        JacobiEigenDecomposition(nan);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Too many iterations in routine jacobi");
    }
}

// A sample with normal +z and a white material; weight and ambient are the only parts the tests
// vary.
PointSample SampleAt(const Vector3f& p, float weight = 1.0f, float ambient = 1.0f)
{
    return PointSample(At(p[0], p[1], p[2]), Vector3f(0, 0, 1),
                       Material(Base::Image::PixelRgbf(1, 1, 1), ambient, 0.5f), weight);
}

// Six samples at +-3, +-2, +-1 along the rows of the rotation, moved to (1, 2, 3).
std::vector<PointSample> SixOnAxes(float weight)
{
    const Matrix3f r = Rotation();
    std::vector<PointSample> samples;
    const float lengths[3] = {3.0f, 2.0f, 1.0f};
    for (unsigned i = 0; i < 3; ++i)
        for (float sign : {1.0f, -1.0f})
        {
            // Point = (1, 2, 3) + l·(row i of r), so each axis gets one sample at +l and one at −l
            // and their mean is (1, 2, 3).
            const float l = sign * lengths[i];
            samples.push_back(SampleAt(Vector3f(1 + l * r(i, 0), 2 + l * r(i, 1), 3 + l * r(i, 2)), weight));
        }
    return samples;
}

TEST(Ellipsoid, FitOfSixPointsOnRotatedAxes)
{
    const Ellipsoid e(SixOnAxes(1.0f));
    const Matrix3f r = Rotation();
    // Covariance eigenvalues 2 l^2 / 6; extents 2 sqrt(eigenvalue).
    const float expected[3] = {2.0f * std::sqrt(3.0f), 2.0f * std::sqrt(4.0f / 3.0f), 2.0f * std::sqrt(1.0f / 3.0f)};
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(e.GetCenter()[i].GetValue(), float(i + 1), 1e-5f);
        // For l = 3 the two samples give 2·9/6 = 3, so the first extent is 2·√3 ≈ 3.46.
        EXPECT_NEAR(e.GetExtents()[i].GetValue(), expected[i], 1e-4f);
        // The fitted axes are compared with the rows of r, along which the samples were placed.
        EXPECT_NEAR(std::fabs(Dot(e.GetAxes()[i], Vector3f(r(i, 0), r(i, 1), r(i, 2)))), 1.0f, 1e-5f);
    }
    // By default the initial extents are set to the fitted ones; passing false, as below, leaves
    // them zero.
    EXPECT_EQ(e.GetInitialExtents(), e.GetExtents());
    EXPECT_TRUE(e.HasSamples());

    // Weights enter the covariance squared: doubling them doubles the extents.
    const Ellipsoid heavy(SixOnAxes(2.0f));
    for (unsigned i = 0; i < 3; ++i)
    {
        // The tolerance is doubled along with the extents it bounds.
        EXPECT_NEAR(heavy.GetExtents()[i].GetValue(), 2.0f * expected[i], 2e-4f);
        EXPECT_NEAR(heavy.GetCenter()[i].GetValue(), float(i + 1), 1e-5f);
    }
    const Ellipsoid zero(SixOnAxes(1.0f), false);
    EXPECT_EQ(zero.GetInitialExtents(), At(0, 0, 0));
}

TEST(Ellipsoid, OnePointGivesTheExtentFloor)
{
    const Ellipsoid e({SampleAt(Vector3f(1, 1, 1))});
    // A single sample has no spread, so every extent comes out as 2·√ of this floor value rather
    // than zero.
    const float floor = 2.0f * std::sqrt(1.1920929e-7f);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(e.GetExtents()[i].GetValue(), floor);
}

TEST(Ellipsoid, AreaAndBox)
{
    struct Case
    {
        float a, b, c, threshold, expected;
    };
    const float pi = 3.14159265f;
    // The expected area of the flat case carries the factor 0.5 of its threshold argument:
    // 2·π·3·2·0.5 ≈ 18.85.
    const Case cases[] = {
        {2, 2, 2, 1.0f, 4 * pi * 4},           // Thomsen's formula is exact for spheres
        {3, 2, 0.001f, 0.5f, 2 * pi * 3 * 2 * 0.5f}, // flat: both faces of the ellipse
    };
    for (const Case& c : cases)
    {
        const Ellipsoid e(At(0, 0, 0), At(c.a, c.b, c.c), Matrix3f::Identity(), Material(), 1, 0, 1, c.threshold);
        EXPECT_NEAR(e.GetArea(), c.expected, c.expected * 1e-5f);
    }
}

TEST(Ellipsoid, Setters)
{
    Ellipsoid e(At(0, 0, 0), At(3, 2, 1), Matrix3f::Identity(), Material(), 1, 0, 1, 1);
    // Scaling by 2 turns extents (3, 2, 1) into (6, 4, 2), and the initial extents follow.
    e.SetRadiusScale(2.0f);
    EXPECT_EQ(e.GetExtents(), At(6, 4, 2));
    EXPECT_EQ(e.GetInitialExtents(), At(6, 4, 2));
    // The scale is not cumulative: setting 2 again keeps (6, 4, 2), and 0.5 then gives (1.5, 1,
    // 0.5) from the unscaled (3, 2, 1).
    e.SetRadiusScale(2.0f);
    EXPECT_EQ(e.GetExtents(), At(6, 4, 2));
    e.SetRadiusScale(0.5f);
    EXPECT_EQ(e.GetExtents(), At(1.5f, 1, 0.5f));
    EXPECT_EQ(e.GetRadiusScale(), 0.5f);

    const Ellipsoid before = e;
    // Null pointers leave their value unchanged, so an all-null call changes nothing.
    e.SetParameters(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.GetExtents(), before.GetExtents());
    const float scale = 2.0f, p1 = 0.25f, p3 = 0.5f;
    // The first pointer doubles the extents back to (3, 2, 1) without touching the radius scale;
    // the third and fifth set shape parameters 1 and 3, and shape parameter 0 keeps its 1.
    e.SetParameters(&scale, nullptr, &p1, nullptr, &p3);
    EXPECT_EQ(e.GetExtents(), At(3, 2, 1));
    EXPECT_EQ(e.GetShapeParameter(0), 1.0f);
    EXPECT_EQ(e.GetShapeParameter(1), 0.25f);
    EXPECT_EQ(e.GetShapeParameter(3), 0.5f);
    EXPECT_EQ(e.GetRadiusScale(), 0.5f);
}

// A sphere of the given radius at (x, y, 0), paired with the member weight.
ClusterMember<Ellipsoid> Member(float x, float y, float radius, float weight)
{
    return {Ellipsoid(At(x, y, 0), At(radius, radius, radius), Matrix3f::Identity(), Material(), 1, 0, 1, 1), weight};
}

TEST(Ellipsoid, ClusterOfOneMember)
{
    const auto member = Member(1, 2, 0.5f, 1.0f);
    // A cluster of one keeps the member's centre and area, sets the flag and both shape parameters
    // 0 and 2 to 1, and holds one sample.
    const Ellipsoid e(std::vector<ClusterMember<Ellipsoid>>{member});
    EXPECT_TRUE(e.GetFlag());
    EXPECT_EQ(e.GetCenter(), At(1, 2, 0));
    EXPECT_NEAR(e.GetArea(), member.primitive.GetArea(), member.primitive.GetArea() * 1e-5f);
    EXPECT_EQ(e.GetShapeParameter(0), 1.0f);
    EXPECT_EQ(e.GetShapeParameter(2), 1.0f);
    ASSERT_TRUE(e.HasSamples());
    EXPECT_EQ(e.GetSamples()->size(), 1u);
}

TEST(Ellipsoid, ClusterInAPlaneIsPulledTogether)
{
    std::vector<ClusterMember<Ellipsoid>> members;
    // Eight spheres on an ellipse of half-axes 4 and 1 in the z = 0 plane; the step of 0.785 takes
    // them once around.
    for (int i = 0; i < 8; ++i)
        members.push_back(Member(std::cos(i * 0.785f) * 4, std::sin(i * 0.785f), 0.2f, 1.0f));
    const Ellipsoid e(members);
    const float ratio = e.GetExtents()[0].GetValue() / e.GetExtents()[2].GetValue();
    // Only the small radii give thickness in z, yet the x-to-z extent ratio is expected to stay
    // between 5 and 10.
    EXPECT_LE(ratio, 10.0f);
    EXPECT_GT(ratio, 5.0f);
    // Shape parameter 0 grows with the member count: 1 + 0.5·log2(8) = 2.5.
    EXPECT_FLOAT_EQ(e.GetShapeParameter(0), 1.0f + 0.5f * std::log2(8.0f));
    float sum = 0.0f;
    for (const auto& m : members)
        sum += m.primitive.GetArea();
    // The cluster's area is expected to equal the sum of its members' areas.
    EXPECT_NEAR(e.GetArea(), sum, sum * 1e-4f);

    // Extents that overflow cannot be pulled together; the fit ends all the same.
    const Ellipsoid huge(std::vector<ClusterMember<Ellipsoid>>{Member(-1e30f, 0, 1, 1), Member(1e30f, 0, 1, 1)});
    // Members 2e30 apart give a non-finite extent; the test only needs construction to return.
    EXPECT_FALSE(std::isfinite(huge.GetExtents()[0].GetValue()));
}

// A box-like ellipsoid with a white material, an adjustable ambient, and the values 1, 0, 1, 1
// after the material.
Ellipsoid Box(const Position& center, const Position& extents, const Matrix3f& orientation = Matrix3f::Identity(),
              float ambient = 1.0f)
{
    return Ellipsoid(center, extents, orientation,
                     Material(Base::Image::PixelRgbf(1, 1, 1), ambient, 0.5f), 1, 0, 1, 1);
}

// Orientation matrices in these tests hold the axes as rows, which Rows builds from three vectors.
Matrix3f Rows(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    Matrix3f m;
    const Vector3f rows[3] = {a, b, c};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            m(i, j) = rows[i][j];
    return m;
}

TEST(EllipsoidMerge, BoxOverlapAndAxisMatching)
{
    const Ellipsoid a = Box(At(0, 0, 0), At(1, 2, 3));
    // Identical boxes give 0.5 and boxes apart on every axis give 1.
    EXPECT_FLOAT_EQ(BoxOverlapFactor(a, a), 0.5f);
    EXPECT_FLOAT_EQ(BoxOverlapFactor(a, Box(At(10, 10, 10), At(1, 2, 3))), 1.0f);

    const float s = std::sqrt(0.5f), t = std::sqrt(1.0f / 3.0f);
    const Vector3f e0(1, 0, 0), e1(0, 1, 0), e2(0, 0, 1);
    struct Case
    {
        Matrix3f larger, smaller;
        std::array<unsigned, 3> expected;
    };
    // Each expected entry i is the index of the smaller ellipsoid's axis matched to axis i of the
    // larger; every expected result is a permutation, so in the fourth case axis 1 ties between 0
    // and 1 and, with 1 already taken, gets 0.
    const Case cases[] = {
        {Matrix3f::Identity(), Matrix3f::Identity(), {0, 1, 2}},
        {Matrix3f::Identity(), Rows(e0, e2, e1), {0, 2, 1}},
        {Rows(e2, e0, e1), Matrix3f::Identity(), {2, 0, 1}},
        // Ties go to the later index.
        {Rows(Vector3f(s, s, 0), Vector3f(-s, s, 0), e2), Matrix3f::Identity(), {1, 0, 2}},
        {Rows(Vector3f(t, t, t), Vector3f(s, -s, 0), e0), Matrix3f::Identity(), {2, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchAxes(Box(At(0, 0, 0), At(1, 1, 1), c.larger), Box(At(0, 0, 0), At(1, 1, 1), c.smaller)),
                  c.expected);
}

// The first state from 0 on whose merge has the given kind.
std::uint64_t StateOfKind(const Ellipsoid& a, const Ellipsoid& b, const std::string& kind)
{
    // Loops without bound, so it returns only if some state from 0 upward gives that kind.
    for (std::uint64_t state = 0;; ++state)
    {
        std::string name;
        MergeEllipsoids(a, b, state, 1.0f, &name, nullptr);
        if (name == kind)
            return state;
    }
}

const std::string Grow = "Ellipsoid, grow, randomized";
const std::string Blend = "Ellipsoid, merge, randomized";

TEST(EllipsoidMerge, DrawsAndRoles)
{
    const Ellipsoid a = Box(At(0, 0, 0), At(1, 1, 1), Matrix3f::Identity(), 1.0f);
    const Ellipsoid b = Box(At(5, 0, 0), At(1, 1, 1), Matrix3f::Identity(), 3.0f);
    for (std::uint64_t state : {0ull, 1ull, 0xDEADBEEF12345678ull})
    {
        std::string name;
        std::map<std::string, float> m;
        const Ellipsoid merged = MergeEllipsoids(a, b, state, 10.0f, &name, &m);
        EXPECT_EQ(m.at("ambient, larger"), 3.0f); // equal areas: the second is the larger
        // The radius scale t is the first uniform from a Random48 seeded with the state.
        EXPECT_EQ(m.at("radius scale t"), [&] {
            Random48 g1(state);
            return UniformFloat31(g1);
        }());
        // The kind is chosen by the lowest bit of the second generator's output after six normal
        // draws.
        Random48 g2(state);
        NormalPairs<Random48> normal(g2);
        for (int i = 0; i < 6; ++i)
            normal();
        EXPECT_EQ(name, (g2() & 1u) ? Grow : Blend);
        // A grow reports 15 values and a blend 18.
        EXPECT_EQ(m.size(), name == Grow ? 15u : 18u);

        // Merging is deterministic in the state, and null outputs are allowed.
        const Ellipsoid again = MergeEllipsoids(a, b, state, 10.0f, nullptr, nullptr);
        EXPECT_EQ(again.GetCenter(), merged.GetCenter());
        EXPECT_EQ(again.GetExtents(), merged.GetExtents());
        EXPECT_EQ(again.GetOrientation(), merged.GetOrientation());
        EXPECT_EQ(again.GetMergeCost(), merged.GetMergeCost());
        EXPECT_EQ(merged.GetInitialExtents(), merged.GetExtents());
        EXPECT_FLOAT_EQ(merged.GetMergeCost(), 1.0f * 0.5f * 2.0f);
        for (unsigned i = 0; i < 4; ++i)
        {
            // Each shape parameter is clamped: [1, 6], [0, 1], [1, 6] and [0.3, 1] in turn.
            const float lower[4] = {1, 0, 1, 0.3f}, upper[4] = {6, 1, 6, 1};
            EXPECT_GE(merged.GetShapeParameter(i), lower[i]);
            EXPECT_LE(merged.GetShapeParameter(i), upper[i]);
        }
    }
}

// The random values of a merge, drawn here step by step rather than with the library's
// generators: G1 and G2 both start from the raw 48-bit state; G2 gives N1 and N2 (s0 = 2^N1,
// k = 2^N2), then G1 gives u, then G2 gives N3 to N6 for the four shape parameters and finally
// the output whose lowest bit chooses growing.
TEST(EllipsoidMerge, DrawOrderOfTheRandomValues)
{
    struct Lcg48
    {
        std::uint64_t x;
        std::uint32_t Next()
        {
            // A 48-bit linear congruential step; the output is the top 31 of the 48 bits.
            x = (0x5DEECE66Dull * x + 0xBull) & ((1ull << 48) - 1);
            return std::uint32_t(x >> 17);
        }
        float Uniform()
        {
            // float rounding can turn the largest 31-bit outputs into exactly 2^31, giving 1.0, so
            // such draws are rejected and redrawn.
            for (;;)
                if (const float value = std::ldexp(float(Next()), -31); value < 1.0f)
                    return value;
        }
    };
    // Apart along every axis, so the box overlap factor is 1; equal areas (same extents and density
    // threshold), so the second is the larger and the smaller's share before k is one half.
    const Matrix3f identity = Matrix3f::Identity();
    const Material material(Base::Image::PixelRgbf(1, 1, 1), 1.0f, 0.5f);
    // Shape values and threshold differ between S and L, except for the shared threshold of 0.65.
    const Ellipsoid S(At(0, 0, 0), At(1, 1, 1), identity, material, 4.0f, 0.6f, 3.0f, 0.65f);
    const Ellipsoid L(At(10, 10, 10), At(1, 1, 1), identity, material, 3.0f, 0.4f, 4.0f, 0.65f);
    const float lower[4] = {1, 0, 1, 0.3f}, upper[4] = {6, 1, 6, 1};

    for (const std::uint64_t state : {0ull, 1ull, 7ull, 12345ull, 0xDEADBEEF12345678ull, 0x0123456789ABull})
    {
        SCOPED_TRACE(state);
        // Both generators start from the state cut to 48 bits, so larger states use only their low
        // 48 bits.
        Lcg48 g1{state & ((1ull << 48) - 1)}, g2{state & ((1ull << 48) - 1)};
        std::vector<float> normals;
        while (normals.size() < 6)
        {
            // Box–Muller: two uniforms give two normals, and 1 − r2 keeps the logarithm's argument
            // in (0, 1], so it is never log(0).
            const float r1 = g2.Uniform(), r2 = g2.Uniform();
            const float rho = std::sqrt(-2.0f * std::log(1.0f - r2));
            normals.push_back(rho * std::cos(6.2831855f * r1));
            normals.push_back(rho * std::sin(6.2831855f * r1));
        }
        // s0 is floored at 0.01; k = 2^N2, so N2 = 1 gives k = 2.
        const float s0 = std::max(std::pow(2.0f, normals[0]), 0.01f), k = std::pow(2.0f, normals[1]);
        const float u = g1.Uniform();
        // t is the smaller ellipsoid's share, one half times k, clamped to [0, 1]: k = 2 gives t =
        // 1.
        const float t = std::min(std::max(0.5f * k, 0.0f), 1.0f);
        float parameters[4];
        for (unsigned i = 0; i < 4; ++i)
        {
            const float blended = t * S.GetShapeParameter(i) + (1.0f - t) * L.GetShapeParameter(i);
            // Each shape parameter is the t-blend of both, plus one normal draw, then clamped.
            parameters[i] = std::max(std::min(blended + normals[2 + i], upper[i]), lower[i]);
        }
        // Both thresholds are 0.65, so the blend stays 0.65 whatever t is.
        const float blendedThreshold = t * 0.65f + (1.0f - t) * 0.65f;
        // The first factor interpolates from the overlap factor, 1 here, to 1, so s = s0·√(0.65 /
        // parameter 3).
        const float s = ((1.0f - u) * 1.0f + u) * s0 * std::sqrt(blendedThreshold / parameters[3]);
        // The grow bit is the next G2 output after the six normals.
        const bool grow = (g2.Next() & 1u) != 0;

        std::string name;
        std::map<std::string, float> m;
        // The full state is passed on, so the merge must itself use only its low 48 bits to match
        // g1 and g2.
        const Ellipsoid merged = MergeEllipsoids(S, L, state, 10.0f, &name, &m);
        EXPECT_EQ(name, grow ? Grow : Blend);
        EXPECT_EQ(m.at("radius scale t"), u);
        EXPECT_FLOAT_EQ(m.at("t"), t);
        EXPECT_FLOAT_EQ(m.at("radius scale"), s);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(merged.GetShapeParameter(i), parameters[i]) << "shape parameter " << i;
    }
}

TEST(EllipsoidMerge, GrowKeepsTheLargerFrame)
{
    const Ellipsoid small = Box(At(3, 0, 0), At(1, 1, 1));
    const Ellipsoid large = Box(At(0, 1, 0), At(2, 2, 2), Rotation());
    std::map<std::string, float> m;
    const Ellipsoid merged = MergeEllipsoids(small, large, StateOfKind(small, large, Grow), 10.0f, nullptr, &m);
    EXPECT_EQ(merged.GetCenter(), large.GetCenter());
    EXPECT_EQ(merged.GetOrientation(), large.GetOrientation());
    // Growth scales the larger's extents by √((A_L + A_S)/A_L) times the radius scale; the
    // larger's extent of 2 gives 2·growth.
    const float growth = std::sqrt((large.GetArea() + small.GetArea()) / large.GetArea()) * m.at("radius scale");
    EXPECT_FLOAT_EQ(merged.GetExtents()[0].GetValue(), 2.0f * growth);
}

TEST(EllipsoidMerge, BlendOfFarApartAndOfConcentricEllipsoids)
{
    // Far apart (the gap exceeds the larger mean extent): c = 1.
    const Ellipsoid L = Box(At(0, 0, 0), At(3, 2, 1)), S = Box(At(20, 0, 0), At(1.5f, 1, 0.5f));
    std::map<std::string, float> m;
    const Ellipsoid merged = MergeEllipsoids(S, L, StateOfKind(S, L, Blend), 10.0f, nullptr, &m);
    const float t = m.at("t"), s = m.at("radius scale");
    for (unsigned i = 0; i < 3; ++i)
    {
        const float l = L.GetExtents()[i].GetValue(), sm = S.GetExtents()[i].GetValue();
        // Extents combine as √(l² + s²)·scale: along axis 0, √(9 + 2.25) ≈ 3.35 times the radius
        // scale.
        EXPECT_FLOAT_EQ(merged.GetExtents()[i].GetValue(), std::sqrt(l * l + sm * sm) * s);
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(merged.GetOrientation()(i, j), i == j ? 1.0f : 0.0f, 1e-6f); // identical frames
    }
    // t is S's share and S sits at x = 20, so the centre lands at 20·t.
    EXPECT_NEAR(merged.GetCenter()[0].GetValue(), 20.0f * t, 1e-4f);
    EXPECT_EQ(m.at("orientation difference"), 0.0f);

    // Same centre: no distance cost; the gap is minus both mean extents.
    const Ellipsoid inner = Box(At(0, 0, 0), At(1.5f, 1, 0.5f));
    const Ellipsoid concentric = MergeEllipsoids(inner, L, StateOfKind(inner, L, Blend), 10.0f, nullptr, &m);
    // Concentric ellipsoids merge at zero cost.
    EXPECT_EQ(concentric.GetMergeCost(), 0.0f);
}

TEST(EllipsoidMerge, LeftHandedFramesKeepTheirAxes)
{
    // Axes in the order (e0, e2, e1), as a fit sorting eigenvalues can give: a reflection, which
    // no quaternion describes. The blend of two such equal frames is that frame (up to signs).
    const Matrix3f frame = Rows(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0));
    const Ellipsoid L = Box(At(0, 0, 0), At(3, 2, 1), frame), S = Box(At(20, 0, 0), At(1.5f, 1, 0.5f), frame);
    std::map<std::string, float> m;
    const Ellipsoid merged = MergeEllipsoids(S, L, StateOfKind(S, L, Blend), 10.0f, nullptr, &m);
    const auto axes = merged.GetAxes();
    const auto expected = L.GetAxes();
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(std::fabs(Dot(axes[i], expected[i])), 1.0f, 1e-6f) << "axis " << i;
    EXPECT_NEAR(m.at("orientation difference"), 0.0f, 1e-6f);
}

}}}}} // namespace Orvelin::Gspt::Data::PointPrimitives::<anonymous>
