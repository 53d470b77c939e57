// Materials, samples, spheres and triangles: fits, corners, boxes, copies and merges.
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "gspt/PointPrimitives/Sphere.h"
#include "gspt/PointPrimitives/Triangle.h"
#include "gspt/Random48.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives { namespace {

using Base::Math::LengthF;
using Base::Math::Vector3f;
using Position = Sphere::Position;

// Wraps each float in LengthF, so tests can write plain numbers where a Position is needed.
Position At(float x, float y, float z) { return Position(LengthF(x), LengthF(y), LengthF(z)); }

// Every sample gets normal +z, a white colour and a secondary value of 0.5; only the position, the
// ambient and the weight vary, so the material tests can follow the ambient alone.
PointSample SampleAt(float x, float y, float z, float ambient = 1.0f, float weight = 1.0f)
{
    return PointSample(At(x, y, z), Vector3f(0.0f, 0.0f, 1.0f),
                       Material(Base::Image::Pixel<float, 3>(1.0f, 1.0f, 1.0f), ambient, 0.5f), weight);
}

// Compares the three components one at a time, so a failure names the component that is off.
void ExpectNear(const Position& actual, const Position& expected, float tolerance = 1e-5f)
{
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i].GetValue(), expected[i].GetValue(), tolerance) << "component " << i;
}

// Takes the Euclidean distance from the raw values of the component differences.
float Distance(const Position& a, const Position& b)
{
    const float x = (a[0] - b[0]).GetValue(), y = (a[1] - b[1]).GetValue(), z = (a[2] - b[2]).GetValue();
    return std::sqrt(x * x + y * y + z * z);
}

// Turns a thrown std::exception into its what() text, so a single EXPECT_EQ can check both that a
// call throws and what it says. Exceptions not derived from std::exception are not caught here.
std::string Message(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no exception";
}

TEST(Material, DefaultsBlendAndMeans)
{
    const Material m;
    EXPECT_EQ(m.GetColor(), Base::Image::PixelRgbf(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(m.GetAmbient(), 1.0f);
    EXPECT_EQ(m.GetSecondary(), 0.5f);
    const PointSample s;
    EXPECT_EQ(s.GetPosition(), At(0, 0, 0));
    EXPECT_EQ(s.GetWeight(), 1.0f);
    EXPECT_EQ(s.GetMaterial(), m);

    // The two materials differ in every field, so each blend endpoint and the midpoint can be told
    // apart.
    const Material a(Base::Image::PixelRgbf(0.0f, 0.2f, 1.0f), 1.0f, 0.0f);
    const Material b(Base::Image::PixelRgbf(1.0f, 0.4f, 0.0f), 3.0f, 1.0f);
    EXPECT_EQ(BlendMaterials(a, b, 0.0f), a);
    EXPECT_EQ(BlendMaterials(a, b, 1.0f), b);
    const Material half = BlendMaterials(a, b, 0.5f);
    // At 0.5 the green channels 0.2 and 0.4 average to 0.3, the ambients 1 and 3 to 2, and the
    // secondaries 0 and 1 to 0.5.
    EXPECT_FLOAT_EQ(half.GetColor().channels[1], 0.3f);
    EXPECT_EQ(half.GetAmbient(), 2.0f);
    EXPECT_EQ(half.GetSecondary(), 0.5f);

    // Weights play no part in the plain mean, all the part in the weighted one.
    const std::vector<PointSample> two{SampleAt(0, 0, 0, 1.0f, 1.0f), SampleAt(0, 0, 0, 3.0f, 3.0f)};
    // Plain mean (1 + 3) / 2 = 2; weighted mean (1*1 + 3*3) / (1 + 3) = 10 / 4 = 2.5.
    EXPECT_EQ(MeanMaterial(two).GetAmbient(), 2.0f);
    EXPECT_EQ(WeightedMeanMaterial(two).GetAmbient(), 2.5f);
    EXPECT_EQ(MeanMaterial({two[1]}), two[1].GetMaterial());
    // With no samples the mean divides zero by zero, so the ambient comes out NaN.
    EXPECT_TRUE(std::isnan(MeanMaterial({}).GetAmbient()));
}

TEST(Sphere, FitToSamples)
{
    // Along x the sum is 2, the squares sum to 4 and the centre is 1, so the variance is (4 - 2*1)
    // / 1 = 2; y and z give 0. The radius is then sqrt(sqrt(2^2)) = sqrt(2).
    Sphere two({SampleAt(0, 0, 0), SampleAt(2, 0, 0)});
    ExpectNear(two.GetCenter(), At(1, 0, 0));
    EXPECT_FLOAT_EQ(two.GetRadius().GetValue(), std::sqrt(2.0f));
    EXPECT_EQ(two.GetMergeCost(), 0.0f);
    // Refitting with 2 scales the fitted radius by 2 and leaves the centre where it was.
    two.FitToSamples(2.0f);
    ExpectNear(two.GetCenter(), At(1, 0, 0));
    EXPECT_FLOAT_EQ(two.GetRadius().GetValue(), 2.0f * std::sqrt(2.0f));

    // Six points at +-1 on the axes: every variance 2 / 5.
    Sphere six({SampleAt(1, 0, 0), SampleAt(-1, 0, 0), SampleAt(0, 1, 0), SampleAt(0, -1, 0), SampleAt(0, 0, 1),
                SampleAt(0, 0, -1, 3.0f)});
    ExpectNear(six.GetCenter(), At(0, 0, 0));
    // sqrt(sqrt(3 * 0.4^2)) is written as sqrt(sqrt(3) * 0.4); the ambients, five of 1 and one of
    // 3, average to 8 / 6.
    EXPECT_FLOAT_EQ(six.GetRadius().GetValue(), std::sqrt(std::sqrt(3.0f) * 0.4f));
    EXPECT_FLOAT_EQ(six.GetMaterial().GetAmbient(), 8.0f / 6.0f);
}

// Each variance is (sum of p^2 - n * centre^2) / (n - 1) with the square of the centre taken
// first: for these samples (n * c) * c rounds differently on every axis and moves the radius.
TEST(Sphere, FitSquaresTheCentreBeforeScalingByTheCount)
{
    // These coordinates are chosen because a different rounding order visibly moves the result.
    const float p[3][3] = {{-7.15f, 8.1f, 6.35f}, {-2.4f, -1.9f, 0.85f}, {-6.65f, 3.1f, 8.85f}};
    float variances[3];
    for (unsigned a = 0; a < 3; ++a)
    {
        const float sum = p[0][a] + p[1][a] + p[2][a];
        const float squares = p[0][a] * p[0][a] + p[1][a] * p[1][a] + p[2][a] * p[2][a];
        const float c = sum * (1.0f / 3.0f);
        // Here c * c is formed before the multiplication by the count 3, as in the sphere's own
        // fit.
        variances[a] = (squares - 3.0f * (c * c)) * (1.0f / 2.0f);
    }
    const float expected = std::sqrt(std::sqrt(variances[0] * variances[0] + variances[1] * variances[1] +
                                               variances[2] * variances[2]));
    const Sphere sphere({SampleAt(p[0][0], p[0][1], p[0][2]), SampleAt(p[1][0], p[1][1], p[1][2]),
                         SampleAt(p[2][0], p[2][1], p[2][2])});
    // Exact equality, not FLOAT_EQ, because the test exists to catch a change of a single rounding
    // step.
    EXPECT_EQ(sphere.GetRadius().GetValue(), expected);
    // Pins the reference formula itself, so a change to both the fit and the formula above is
    // still noticed.
    EXPECT_EQ(expected, 5.55464268f);
}

TEST(Sphere, WithoutSamplesFitsLeaveItAlone)
{
    // A merged sphere carries no samples, so it is the natural case for fits that have nothing to
    // work on.
    Sphere merged = MergeSpheres(Sphere({SampleAt(0, 0, 0), SampleAt(2, 0, 0)}),
                                 Sphere({SampleAt(5, 0, 0), SampleAt(5, 2, 0)}), 7, 10.0f, nullptr, nullptr);
    ASSERT_EQ(merged.GetSamples(), nullptr);
    const Position center = merged.GetCenter();
    const float radius = merged.GetRadius().GetValue();
    const Material material = merged.GetMaterial();
    // Neither call may change the center, the radius or the material when the samples are null.
    merged.FitToSamples(3.0f);
    merged.AverageMaterial();
    EXPECT_EQ(merged.GetCenter(), center);
    EXPECT_EQ(merged.GetRadius().GetValue(), radius);
    EXPECT_EQ(merged.GetMaterial(), material);
}

TEST(Sphere, BoxCopiesTransformAndMissingOperations)
{
    // A default sphere with its radius set to 1; the expected box shows the centre at the origin.
    Sphere unit;
    unit.GetRadius() = LengthF(1.0f);
    const auto box = unit.GetBoundingBox();
    // The box's maximum lies one float step above centre plus radius, while the minimum is exactly
    // centre minus radius.
    const float above = std::nextafter(1.0f, 2.0f);
    EXPECT_EQ(box.GetMin(), At(-1, -1, -1));
    EXPECT_EQ(box.GetMax(), At(above, above, above));

    Sphere original({SampleAt(0, 0, 0), SampleAt(2, 0, 0)});
    Sphere copy(original);
    // Replacing the copy's samples leaves the original's two in place, so copies hold their
    // samples apart.
    copy.SetSamples(std::make_unique<Sphere::Samples>(1, SampleAt(9, 9, 9)));
    EXPECT_EQ(original.GetSamples()->size(), 2u);

    // Translation by (1, 2, 3) with a projective row that halves everything.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 2};
    // Read as a row vector times the matrix: the centre (1, 0, 0, 1) becomes (2, 2, 3, 2), and
    // dividing by w = 2 gives (1, 1, 1.5). The radius is not scaled and the samples are dropped.
    const Sphere moved = original.Transformed(m);
    ExpectNear(moved.GetCenter(), At(1.0f, 1.0f, 1.5f));
    EXPECT_EQ(moved.GetRadius(), original.GetRadius());
    EXPECT_EQ(moved.GetSamples(), nullptr);

    // Building from cluster members, the effective area and ClearSamples all throw the same
    // message for spheres.
    EXPECT_EQ(Message([] { Sphere s(std::vector<ClusterMember<Sphere>>{}); }), "not implemented, yet");
    EXPECT_EQ(Message([&] { original.GetEffectiveArea(); }), "not implemented, yet");
    EXPECT_EQ(Message([&] { original.ClearSamples(); }), "not implemented, yet");
}

// Builds a sphere on the x axis with a chosen radius and ambient, without any samples.
Sphere SphereAt(float x, float radius, float ambient)
{
    Sphere s;
    s.GetCenter() = At(x, 0, 0);
    s.GetRadius() = LengthF(radius);
    s.GetMaterial().SetAmbient(ambient);
    return s;
}

// The first seed from `start` on whose merge has the given kind.
std::uint64_t SeedOfKind(const Sphere& a, const Sphere& b, const std::string& kind)
{
    // Seeds are tried from 0 upward; the loop ends only when a merge reports the wanted name.
    for (std::uint64_t seed = 0;; ++seed)
    {
        std::string name;
        // The scale and the statistics play no part here; only the reported name decides.
        MergeSpheres(a, b, seed, 1.0f, &name, nullptr);
        if (name == kind)
            return seed;
    }
}

TEST(MergeSpheres, RandomScalesComeFromTheSixthNormalPair)
{
    // Radius 1 at x = 0 and radius 2 at x = 3, so b is the larger sphere.
    const Sphere a = SphereAt(0, 1, 1), b = SphereAt(3, 2, 2);
    for (std::uint64_t seed : {0ull, 1ull, 0x123456789ABCull})
    {
        std::string name;
        std::map<std::string, float> measurements;
        const Sphere merged = MergeSpheres(a, b, seed, 10.0f, &name, &measurements);

        // Replays the merge's draws with a fresh engine: ten normals are skipped, so the sixth
        // pair gives the two exponents.
        Random48 engine(seed);
        NormalPairs<Random48> normal(engine);
        for (int i = 0; i < 10; ++i)
            normal();
        const float g1 = normal(), g2 = normal();
        EXPECT_EQ(measurements.at("radius scale exp"), g1);
        EXPECT_EQ(measurements.at("t scale exp"), g2);
        EXPECT_EQ(measurements.at("radius scale"), std::pow(2.0f, g1));
        // The raw engine output right after those normals decides, through its lowest bit, between
        // growing and merging.
        EXPECT_EQ(name, (engine() & 1u) ? "Sphere, grow, randomized" : "Sphere, merge, randomized");
        // Checks the total count of entries, so an extra or a missing statistic fails the test.
        EXPECT_EQ(measurements.size(), 18u);

        // The same inputs give the same sphere, with or without statistics.
        const Sphere again = MergeSpheres(a, b, seed, 10.0f, nullptr, nullptr);
        EXPECT_EQ(again.GetCenter(), merged.GetCenter());
        EXPECT_EQ(again.GetRadius(), merged.GetRadius());
        EXPECT_EQ(again.GetMaterial(), merged.GetMaterial());
        EXPECT_EQ(again.GetMergeCost(), merged.GetMergeCost());
        // Larger radius 2 over 1, distance 3 of 10, ambients 2 and 1.
        EXPECT_FLOAT_EQ(merged.GetMergeCost(), 4.0f * 0.3f * 1.5f);
    }
}

TEST(MergeSpheres, Branches)
{
    struct Case
    {
        const char* what;
        Sphere first, second;
        std::string kind;
        // Expected t before the t scale, and the expected centre and radius given the scales.
        std::function<float(float rL, float rS)> t;
    };
    // Inside: a radius-1 sphere 0.5 away from the centre of a radius-5 one, t = 0. Touching:
    // distance 3 equals 2 + 1, t = 1 / (1 + 2) = 1/3 before scaling.
    const Case cases[] = {
        {"small sphere inside", SphereAt(0, 5, 1), SphereAt(0.5f, 1, 1), "Sphere, merge, randomized",
         [](float, float) { return 0.0f; }},
        {"touching spheres", SphereAt(0, 2, 1), SphereAt(3, 1, 1), "Sphere, merge, randomized",
         [](float rL, float rS) { return rS / (rS + rL); }},
        {"grow", SphereAt(0, 2, 1), SphereAt(3, 1, 1), "Sphere, grow, randomized",
         [](float rL, float rS) { return rS / (rS + rL); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The seed is chosen so that the random choice falls on the branch under test.
        const std::uint64_t seed = SeedOfKind(c.first, c.second, c.kind);
        std::map<std::string, float> m;
        const Sphere merged = MergeSpheres(c.first, c.second, seed, 10.0f, nullptr, &m);
        const Sphere& L = c.first;
        const Sphere& S = c.second;
        const float rL = L.GetRadius().GetValue(), rS = S.GetRadius().GetValue();
        float t = c.t(rL, rS) * m.at("t scale");
        // The scaled t is clamped to [0, 1], so for example a scale of 4 on 1/3 gives 1.
        t = std::min(1.0f, std::max(0.0f, t));
        EXPECT_FLOAT_EQ(m.at("t"), t);
        if (c.kind == "Sphere, grow, randomized")
        {
            EXPECT_EQ(merged.GetCenter(), L.GetCenter());
            // Growing keeps the larger sphere's centre; for radii 2 and 1 the radius is sqrt(5)
            // times the radius scale.
            EXPECT_FLOAT_EQ(merged.GetRadius().GetValue(), std::sqrt(rL * rL + rS * rS) * m.at("radius scale"));
        }
        else
        {
            // The smaller radius counts fully for touching spheres and not at all for one lying
            // inside.
            const float r = c.t(rL, rS) == 0.0f ? 0.0f : rS; // f = 0 inside, f = 1 touching
            // The merged centre is interpolated by t between the two centres along x.
            ExpectNear(merged.GetCenter(), At((1 - t) * L.GetCenter()[0].GetValue() + t * S.GetCenter()[0].GetValue(), 0, 0));
            EXPECT_FLOAT_EQ(merged.GetRadius().GetValue(), std::sqrt(rL * rL + r * r) * m.at("radius scale"));
        }
    }
}

TEST(MergeSpheres, EqualRadiiMakeTheSecondTheLarger)
{
    std::map<std::string, float> m;
    // Both radii are 1, and the ambient 3 reported as "larger" shows that the second sphere took
    // that role.
    MergeSpheres(SphereAt(0, 1, 1), SphereAt(4, 1, 3), 5, 10.0f, nullptr, &m);
    EXPECT_EQ(m.at("ambient, larger"), 3.0f);
    EXPECT_EQ(m.at("ambient, smaller"), 1.0f);
}

// Samples at +-a along u and +-b along v.
std::vector<PointSample> Cross(const Vector3f& u, float a, const Vector3f& v, float b)
{
    std::vector<PointSample> samples;
    for (float sign : {1.0f, -1.0f})
    {
        // Samples come in the order +a along u, +b along v, -a along u, -b along v.
        samples.push_back(SampleAt(sign * a * u[0], sign * a * u[1], sign * a * u[2]));
        samples.push_back(SampleAt(sign * b * v[0], sign * b * v[1], sign * b * v[2]));
    }
    return samples;
}

float Dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(Triangle, FitOfTwoPerpendicularSpreads)
{
    const float s = std::sqrt(0.5f);
    // u is the diagonal of the xy plane and v is z, with spreads 2 and 1.
    const Vector3f u(s, s, 0.0f), v(0.0f, 0.0f, 1.0f);
    const Triangle t(Cross(u, 2.0f, v, 1.0f));
    ExpectNear(t.GetCenter(), At(0, 0, 0));
    // Eigenvalues a^2 / 2 and b^2 / 2; the extents are twice them.
    EXPECT_NEAR(t.GetExtent()[0].GetValue(), 4.0f, 1e-5f);
    EXPECT_NEAR(t.GetExtent()[1].GetValue(), 1.0f, 1e-5f);
    // The axes match u and v only up to sign, hence the absolute values.
    EXPECT_NEAR(std::fabs(Dot(t.GetAxis(0), u)), 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(Dot(t.GetAxis(1), v)), 1.0f, 1e-6f);
    // All three corners lie at the first extent, 4, from the centre.
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(Distance(t.GetCorner(i), t.GetCenter()), 4.0f, 1e-5f);
    // a = 4, e = 1: b = 3.5, h = sqrt(16 - 12.25); the area of the isosceles triangle.
    const float h = std::sqrt(16.0f - 12.25f);
    EXPECT_NEAR(t.GetArea(), (4.0f + 3.5f) * h, 1e-4f);
    // The normal is perpendicular to both u and v, which means (s, -s, 0) up to sign.
    EXPECT_NEAR(std::fabs(Dot(t.GetNormal(), Vector3f(s, -s, 0.0f))), 1.0f, 1e-6f);
    // A triangle fitted from samples alone has no fixed corners.
    EXPECT_FALSE(t.HasFixedCorners());
}

TEST(Triangle, EqualSpreadsGiveAnEquilateralTriangleAndALineCollapses)
{
    const Triangle equal(Cross(Vector3f(1, 0, 0), 1.0f, Vector3f(0, 1, 0), 1.0f));
    const float side = Distance(equal.GetCorner(0), equal.GetCorner(1));
    EXPECT_NEAR(Distance(equal.GetCorner(1), equal.GetCorner(2)), side, 1e-5f);
    EXPECT_NEAR(Distance(equal.GetCorner(2), equal.GetCorner(0)), side, 1e-5f);
    // The corners lie at the first extent from the centre, so each side is sqrt(3) times that
    // extent.
    EXPECT_NEAR(side, std::sqrt(3.0f) * equal.GetExtent()[0].GetValue(), 1e-5f);

    // Collinear samples leave no second spread: two corners coincide, the area is 0 and the normal
    // falls back to +z.
    const Triangle line({SampleAt(-1, 0, 0), SampleAt(1, 0, 0), SampleAt(3, 0, 0)});
    EXPECT_EQ(line.GetCorner(1), line.GetCorner(2));
    EXPECT_EQ(line.GetArea(), 0.0f);
    EXPECT_EQ(line.GetNormal(), Vector3f(0.0f, 0.0f, 1.0f));
}

TEST(Triangle, RefitKeepsGivenCornersAndScalesFittedOnes)
{
    const auto samples = Cross(Vector3f(1, 0, 0), 2.0f, Vector3f(0, 1, 0), 1.0f);
    Triangle fitted(samples);
    // The spread of 2 gives an extent of 4, and refitting with 2 doubles it to 8, and the corner
    // distance with it.
    fitted.Refit(2.0f);
    EXPECT_NEAR(fitted.GetExtent()[0].GetValue(), 8.0f, 1e-5f);
    EXPECT_NEAR(Distance(fitted.GetCorner(0), fitted.GetCenter()), 8.0f, 1e-5f);

    const Position given[3] = {At(1, 0, 0), At(0, 1, 0), At(0, 0, 1)};
    // Given corners are scaled by 2 about the fitted centre, so (0, 1, 0) becomes (0, 2, 0).
    Triangle fixed(samples, given, 2.0f);
    EXPECT_TRUE(fixed.HasFixedCorners());
    ExpectNear(fixed.GetCorner(1), At(0, 2, 0)); // scaled about the fitted centre (the origin)
    // Refitting scales the extent (4 * 3 = 12) but keeps the given corners as they were.
    fixed.Refit(3.0f);
    ExpectNear(fixed.GetCorner(1), At(0, 2, 0));
    EXPECT_NEAR(fixed.GetExtent()[0].GetValue(), 12.0f, 1e-5f);

    Triangle copy(fixed);
    // Clearing the copy's samples leaves the original's four samples untouched.
    copy.ClearSamples();
    EXPECT_EQ(fixed.GetSamples()->size(), 4u);
    const Position before = copy.GetCorner(0);
    copy.Refit(5.0f); // no samples: unchanged
    EXPECT_EQ(copy.GetCorner(0), before);
}

TEST(Triangle, TransformedCopies)
{
    const Triangle t(Cross(Vector3f(1, 0, 0), 2.0f, Vector3f(0, 1, 0), 1.0f));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With the identity matrix, corners, normal, extent and material come out exactly equal, but
    // the samples are still dropped.
    const Triangle same = t.Transformed(identity);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(same.GetCorner(i), t.GetCorner(i));
    EXPECT_EQ(same.GetNormal(), t.GetNormal());
    EXPECT_EQ(same.GetExtent(), t.GetExtent());
    EXPECT_EQ(same.GetMaterial(), t.GetMaterial());
    EXPECT_EQ(same.GetSamples(), nullptr);

    // The normal follows the inverse transpose: stretching z by 4 shortens a z normal to 1/4.
    const float stretch[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    EXPECT_EQ(t.Transformed(stretch).GetNormal()[2], t.GetNormal()[2] * 0.25f);
    // Pivoting: a block whose first diagonal element is 0 is still inverted.
    const float swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Swapping x and y leaves the z component of the normal unchanged.
    EXPECT_EQ(t.Transformed(swap).GetNormal()[2], t.GetNormal()[2]);

    const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // A zero z scale cannot be inverted for the normal, so the call throws.
    EXPECT_EQ(Message([&] { t.Transformed(flat); }), "singular matrix detected");
    EXPECT_EQ(Message([] { Triangle x(std::vector<ClusterMember<Triangle>>{}); }), "not implemented, yet");
    EXPECT_EQ(Message([&] { t.GetEffectiveArea(); }), "not implemented, yet");
}

// Samples are spread by size along x and along v, shifted by x along the x axis, and all carry the
// given ambient.
Triangle TriangleAt(float x, float size, float ambient, const Vector3f& v = Vector3f(0, 1, 0))
{
    auto samples = Cross(Vector3f(1, 0, 0), size, v, size);
    for (PointSample& s : samples)
    {
        s = PointSample(At(s.GetPosition()[0].GetValue() + x, s.GetPosition()[1].GetValue(), s.GetPosition()[2].GetValue()),
                        s.GetNormal(), Material(Base::Image::PixelRgbf(1, 1, 1), ambient, 0.5f), 1.0f);
    }
    return Triangle(samples);
}

TEST(MergeTriangles, EqualAreasAndCosts)
{
    // Equal sizes give equal areas; the ambients 1 and 3 average to 2.
    const Triangle a = TriangleAt(0, 1, 1), b = TriangleAt(0.5f, 1, 3);
    std::string name;
    const Triangle merged = MergeTriangles(a, b, 10.0f, &name);
    EXPECT_EQ(name, "Triangle");
    EXPECT_EQ(merged.GetCenter(), b.GetCenter()); // equal areas: the second is the larger
    EXPECT_FLOAT_EQ(merged.GetMaterial().GetAmbient(), 2.0f);
    // Doubling the area scales the extent by sqrt(2).
    EXPECT_NEAR(merged.GetArea(), 2.0f * a.GetArea(), 1e-4f);
    EXPECT_NEAR(merged.GetExtent()[0].GetValue(), b.GetExtent()[0].GetValue() * std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(merged.GetMergeCost(), 0.0f); // parallel triangles
    EXPECT_EQ(merged.GetSamples(), nullptr);

    // Tilted smaller triangle: cost from the normal difference; far corners raise it by r^4.
    const Triangle tilted = TriangleAt(2.0f, 0.5f, 1, Vector3f(0, 0, 1));
    const Triangle big = TriangleAt(0, 1, 1);
    const float normalDifference = std::sqrt(2.0f);
    // Here 2 is the distance between the centres at x = 2 and x = 0, and 10 is the last argument
    // passed to the merge.
    const float base = normalDifference * (big.GetArea() / tilted.GetArea()) * (2.0f / 10.0f);
    EXPECT_NEAR(MergeTriangles(tilted, big, 10.0f, nullptr).GetMergeCost(), base, 1e-5f);
    // With 1 in place of 10 the base grows tenfold; the assert makes sure the corner distance is
    // above 1, so the r^4 factor raises the cost.
    const Triangle result = MergeTriangles(tilted, big, 1.0f, nullptr);
    const float r = Distance(result.GetCorner(0), result.GetCenter());
    ASSERT_GT(r, 1.0f);
    EXPECT_NEAR(result.GetMergeCost(), base * 10.0f * r * r * r * r, 1e-3f);
}

}}}}} // namespace Orvelin::Gspt::Data::PointPrimitives::<anonymous>
