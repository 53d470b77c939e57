/*
 * Checks SingularValues3 against a one-sided Jacobi reference on random and degenerate 3 x 3
 * matrices, and checks that a NaN matrix ends without writing outside the output, inside a bounded
 * run. It then checks that Instance keeps the matrix it was given and reports its scale, that
 * position, angle and scale place a point as expected, and that RotationMatrix, MultiplyMatrix and
 * GetMatrixRow agree on a column-major layout.
 */
#include "plant/Instance.h"
#include "plant/InstanceMath.h"

#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

using namespace Orvelin::API::Plant;

namespace {

// Reference: one-sided Jacobi SVD; the singular values are the column norms once every pair of
// columns is orthogonal.
std::array<double, 3> JacobiSingularValues(const double input[3][3])
{
    // The columns are rotated in place, so the reference works on a copy of the const input.
    double a[3][3];
    std::copy(&input[0][0], &input[0][0] + 9, &a[0][0]);
    // At most 60 sweeps; the loop ends early once a whole sweep finds every pair already
    // orthogonal.
    for (int sweep = 0; sweep < 60; ++sweep)
    {
        bool rotated = false;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                double alpha = 0, beta = 0, gamma = 0;
                for (int i = 0; i < 3; ++i)
                {
                    alpha += a[i][p] * a[i][p];
                    beta += a[i][q] * a[i][q];
                    gamma += a[i][p] * a[i][q];
                }
                if (std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta))
                    continue;
                rotated = true;
                const double zeta = (beta - alpha) / (2 * gamma);
                // t is the root of t^2 + 2 zeta t - 1 = 0 of smaller magnitude, so |t| <= 1. For
                // example, alpha = beta = gamma = 1 gives zeta = 0 and t = 1, and so c = s =
                // 1/sqrt(2), a 45 degree turn.
                const double t = (zeta >= 0 ? 1 : -1) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
                const double c = 1 / std::sqrt(1 + t * t), s = c * t;
                for (int i = 0; i < 3; ++i)
                {
                    const double x = a[i][p], y = a[i][q];
                    a[i][p] = c * x - s * y;
                    a[i][q] = s * x + c * y;
                }
            }
        if (!rotated)
            break;
    }
    std::array<double, 3> values;
    // Once the columns are orthogonal, their norms are the singular values. They are sorted
    // ascending so they can be compared with SingularValues3 position by position.
    for (int j = 0; j < 3; ++j)
        values[j] = std::sqrt(a[0][j] * a[0][j] + a[1][j] * a[1][j] + a[2][j] * a[2][j]);
    std::sort(values.begin(), values.end());
    return values;
}

std::array<double, 3> SortedSingularValues(const double a[3][3])
{
    double w[3];
    // The test assumes no order in w, so the values are sorted before comparing.
    SingularValues3(a, w);
    std::array<double, 3> values{w[0], w[1], w[2]};
    std::sort(values.begin(), values.end());
    return values;
}

void ExpectMatchesReference(const double a[3][3], const char* what)
{
    const std::array<double, 3> expected = JacobiSingularValues(a);
    const std::array<double, 3> actual = SortedSingularValues(a);
    // The error allowed scales with the largest value and is never below 1e-12. For the shear
    // matrix, with a largest value near 1e6, it comes to about 1e-6.
    const double tolerance = 1e-12 * std::max(1.0, expected[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " value " << i;
}

Matrix4 RotationAbout(float x, float y, float z, float angle)
{
    const float axis[4] = {x, y, z, 0.0f};
    return RotationMatrix(axis, angle);
}

} // namespace

TEST(SingularValues3, MatchesAReferenceOnRandomMatrices)
{
    // A fixed seed makes the 2000 matrices the same on every run, so a failure can be reproduced.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    for (int n = 0; n < 2000; ++n)
    {
        double a[3][3];
        for (auto& row : a)
            for (double& v : row)
                v = value(random);
        ExpectMatchesReference(a, "random");
        double w[3];
        SingularValues3(a, w);
        for (double v : w)
            ASSERT_GE(v, 0.0);
    }
}

TEST(SingularValues3, DegenerateMatrices)
{
    const double zero[3][3] = {};
    const double rankOne[3][3] = {{1, 2, 3}, {2, 4, 6}, {-1, -2, -3}};
    const double rankTwo[3][3] = {{1, 0, 0}, {0, 5, 0}, {0, 0, 0}};
    const double diagonal[3][3] = {{-3, 0, 0}, {0, 2, 0}, {0, 0, 1e-9}};
    // The 1e6 off-diagonal entry gives singular values near 1e6 and 1e-6, a strongly
    // ill-conditioned case.
    const double shear[3][3] = {{1, 1e6, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectMatchesReference(zero, "zero");
    ExpectMatchesReference(rankOne, "rank one");
    ExpectMatchesReference(rankTwo, "rank two");
    ExpectMatchesReference(diagonal, "diagonal");
    ExpectMatchesReference(shear, "shear");
}

// A NaN matrix must not send the split search past the start of the arrays: the computation ends,
// nothing around the output changes and the NaN shows in the values. It runs in a child, since a
// search that runs off its arrays loops for ever in an ordinary build.
TEST(SingularValues3, NanMatrixEndsWithoutReadingOutside)
{
    const ArborTest::BoundedResult result = ArborTest::RunBounded([] {
        const double a[3][3] = {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const double canary = 12345.0;
        // The output occupies indices 2 to 4. The canaries at 0, 1, 5 and 6 show whether anything
        // was written before or after it.
        double buffer[7] = {canary, canary, 0, 0, 0, canary, canary};
        SingularValues3(a, buffer + 2);
        if (buffer[0] != canary || buffer[1] != canary || buffer[5] != canary || buffer[6] != canary)
            throw std::runtime_error("values outside the output changed");
        // The check passes if at least one of the three values is NaN.
        if (!std::isnan(buffer[2]) && !std::isnan(buffer[3]) && !std::isnan(buffer[4]))
            throw std::runtime_error("the NaN was lost");
    });
    // Any throw from the lambda, or failing to end, gives an outcome other than Returned, and its
    // message is printed with it.
    EXPECT_EQ(result.outcome, ArborTest::BoundedOutcome::Returned)
        << ArborTest::ToString(result.outcome) << ": " << result.message;
}

TEST(Instance, ScaleOfTranslationsRotationsAndUniformScales)
{
    struct Case
    {
        const char* what;
        Matrix4 matrix;
        float scale;
    };
    Matrix4 threeTimesRotation = RotationAbout(1, 2, 3, 0.7f);
    MultiplyMatrix(threeTimesRotation, Matrix4::Scale(3, 3, 3));
    Matrix4 mirrored = Matrix4::Translation(4, 5, 6);
    MultiplyMatrix(mirrored, Matrix4::Scale(-2, -2, -2));
    const Case cases[] = {
        {"translation", Matrix4::Translation(10, -20, 30), 1.0f},
        {"3 x rotation", threeTimesRotation, 3.0f},
        {"-2 x identity, moved", mirrored, 2.0f},
        {"identity", Matrix4::Identity(), 1.0f},
    };
    for (const Case& c : cases)
    {
        const Instance instance(nullptr, nullptr, c.matrix.m);
        // The tolerance is relative to the expected scale, for example 4e-6 x 3 = 1.2e-5 for the
        // scaled rotation.
        EXPECT_NEAR(instance.GetScale(), c.scale, 4e-6f * c.scale) << c.what;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(instance.GetMatrix()[i], c.matrix.m[i]) << c.what;
    }
}

TEST(Instance, PlacedByPositionAngleAndScale)
{
    const float position[3] = {1, 2, 3};
    const Instance instance(nullptr, nullptr, position, static_cast<float>(M_PI / 2), 2.0f);
    EXPECT_EQ(instance.GetScale(), 2.0f);
    const float* m = instance.GetMatrix();
    // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0), moved to (1, 4, 3).
    const float point[4] = {1, 0, 0, 1};
    float mapped[4];
    for (int r = 0; r < 4; ++r)
        mapped[r] = m[r] * point[0] + m[r + 4] * point[1] + m[r + 8] * point[2] + m[r + 12] * point[3];
    EXPECT_NEAR(mapped[0], 1.0f, 1e-6f);
    EXPECT_NEAR(mapped[1], 4.0f, 1e-6f);
    EXPECT_NEAR(mapped[2], 3.0f, 1e-6f);
    EXPECT_EQ(mapped[3], 1.0f);
}

TEST(InstanceMath, RotationAboutAnUnnormalisedAxisAndMatrixProducts)
{
    // Axis (0, 0, 5) is normalised first: a quarter turn maps x to y.
    const Matrix4 r = RotationAbout(0, 0, 5, static_cast<float>(M_PI / 2));
    // m[1] is row 1 of column 0, so the x axis is mapped onto +y.
    EXPECT_NEAR(r.m[1], 1.0f, 1e-7f);
    EXPECT_NEAR(r.m[4], -1.0f, 1e-7f);
    EXPECT_EQ(r.m[15], 1.0f);
    // A zero axis is left as it is: the rotation part collapses to c on the diagonal.
    const Matrix4 zero = RotationAbout(0, 0, 0, 0.0f);
    EXPECT_EQ(zero.m[0], 1.0f);
    Matrix4 product = Matrix4::Translation(1, 2, 3);
    MultiplyMatrix(product, Matrix4::Scale(2, 3, 4));
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(product.m[i], expected[i]) << i;
    float row[4];
    // Row 0 reads m[0], m[4], m[8] and m[12]. Its last entry is therefore the x translation, 1.
    GetMatrixRow(product, 0, row);
    EXPECT_EQ(row[3], 1.0f);
}
