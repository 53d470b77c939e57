/*
 * Checks the Cholesky factorisation, the uniform random source and the Gaussian mixture's
 * expectation-maximisation (EM) steps and full fits against values worked out here, mostly in
 * double precision. Small helpers build matrices, catch character-string exceptions, seed sources
 * and generate sample sets. The mixture tests call ExpectationStep and MaximizationStep in
 * alternation. Each M-step consumes the responsibilities the E-step before it left, and the
 * log-likelihood is read after an E-step. Degenerate inputs are covered too: coincident samples,
 * clusters no sample belongs to, zero covariances and sizes too large to allocate.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <gtest/gtest.h>

#include "gspt/GaussianMixture.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

// Callers pass exactly rows * columns values, row by row, as the means and samples below show:
// Matrix(2, 3, {0.1, 0, 0, 2, 2, 2}) holds two 3-dimensional means.
DenseMatrix Matrix(unsigned rows, unsigned columns, std::vector<float> values)
{
    DenseMatrix m(rows, columns);
    m.values = std::move(values);
    return m;
}

// The text of a plain character-string exception, or "" when none (or another kind) is thrown.
std::string ThrownText(const std::function<void()>& action)
{
    // Only const char* throws are caught; an exception of any other type propagates out to the
    // test, where gtest reports it as an error.
    try
    {
        action();
    }
    catch (const char* text)
    {
        return text;
    }
    return "";
}

UniformRandomSource SeededSource(std::uint32_t seed)
{
    // The source is built from this local engine; the test of UniformRandomSource shows it draws
    // from its own copy, so the engine going out of scope here does not matter.
    boost::random::mt19937 engine(seed);
    return UniformRandomSource(engine);
}

// A 3 x 3 x 3 lattice of spacing `spacing` around `centre`: its mean is exactly the centre.
void AddBlob(std::vector<float>& values, const float centre[3], float spacing)
{
    // Appends 27 points of three floats each; the offsets -1, 0, 1 are symmetric, so on each axis
    // every value centre - spacing, centre, centre + spacing appears nine times.
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int c = -1; c <= 1; ++c)
            {
                values.push_back(centre[0] + spacing * float(a));
                values.push_back(centre[1] + spacing * float(b));
                values.push_back(centre[2] + spacing * float(c));
            }
}

// Points scattered by a fixed engine over a box, in three overlapping groups.
DenseMatrix ScatteredSamples(unsigned count, std::uint32_t seed)
{
    // A fixed seed makes every call with the same arguments return the same samples.
    boost::random::mt19937 engine(seed);
    DenseMatrix samples(count, 3);
    for (unsigned i = 0; i < count; ++i)
        for (unsigned c = 0; c < 3; ++c)
            samples(i, c) = float(i % 3) * 2.0f + float(engine() % 1000) / 250.0f;
    return samples;
}

// ---------------------------------------------------------------------------------------------
// Cholesky decomposition

TEST(CholeskyDecomposition, FactorsSolvesAndGivesTheLogDeterminant)
{
    // For A = [[4, 2], [2, 3]]: L00 = sqrt 4 = 2, L10 = 2 / 2 = 1, L11 = sqrt(3 - 1 * 1) = sqrt 2,
    // and ln det A = 2 ln(2 * sqrt 2) = ln 8.
    const CholeskyDecomposition cholesky(Matrix(2, 2, {4, 2, 2, 3}));
    ASSERT_EQ(cholesky.GetOrder(), 2u);
    const DenseMatrix& l = cholesky.GetFactor();
    EXPECT_FLOAT_EQ(l(0, 0), 2.0f);
    EXPECT_EQ(l(0, 1), 0.0f); // the copy of A's upper triangle is cleared
    EXPECT_FLOAT_EQ(l(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(l(1, 1), std::sqrt(2.0f));
    EXPECT_NEAR(cholesky.LogDeterminant(), std::log(8.0), 1e-6);

    // L y = (4, 4): y0 = 2, y1 = (4 - 1 * 2) / sqrt 2.
    std::vector<float> y(2);
    cholesky.SolveLower({4.0f, 4.0f}, y);
    EXPECT_FLOAT_EQ(y[0], 2.0f);
    EXPECT_FLOAT_EQ(y[1], std::sqrt(2.0f));
}

TEST(CholeskyDecomposition, ThreeByThreeFactorReproducesTheMatrix)
{
    // A symmetric positive definite 3 x 3 matrix; the loop rebuilds L L^T in double and compares
    // it entry by entry.
    const DenseMatrix a = Matrix(3, 3, {6, 1, 2, 1, 5, -1, 2, -1, 4});
    const CholeskyDecomposition cholesky(a);
    const DenseMatrix& l = cholesky.GetFactor();
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
        {
            double product = 0;
            for (unsigned k = 0; k < 3; ++k)
                product += double(l(r, k)) * l(c, k);
            EXPECT_NEAR(product, a(r, c), 1e-5) << r << "," << c;
        }
}

TEST(CholeskyDecomposition, ErrorsAreCharacterStrings)
{
    // Each case names the input, the throwing action and the expected text. DenseMatrix(2, 2) is
    // all zeros, so its first pivot is 0; {1, 2, 2, 1} passes the first pivot but then needs
    // sqrt(1 - 2 * 2) = sqrt(-3).
    const struct
    {
        const char* name;
        std::function<void()> action;
        const char* text;
    } cases[] = {
        {"not square", [] { CholeskyDecomposition(DenseMatrix(2, 3)); }, "need square matrix"},
        {"zero pivot", [] { CholeskyDecomposition(DenseMatrix(2, 2)); }, "Cholesky failed"},
        {"negative later pivot", [] { CholeskyDecomposition(Matrix(2, 2, {1, 2, 2, 1})); }, "Cholesky failed"},
        {"NaN pivot", [] { CholeskyDecomposition(Matrix(2, 2, {1, 0, 0, NAN})); }, "Cholesky failed"},
        {"short right side",
         [] {
             // The result vector has the right length (2), but the right side holds one value for
             // an order-2 factor.
             std::vector<float> y(2);
             CholeskyDecomposition(Matrix(2, 2, {1, 0, 0, 1})).SolveLower({1}, y);
         },
         "bad lengths"},
        {"short result",
         [] {
             // Here the right side fits the order but the result vector is one element short.
             std::vector<float> y(1);
             CholeskyDecomposition(Matrix(2, 2, {1, 0, 0, 1})).SolveLower({1, 1}, y);
         },
         "bad lengths"},
    };
    // ThrownText returns std::string, so the comparison is by content, not by pointer.
    for (const auto& c : cases)
        EXPECT_EQ(ThrownText(c.action), c.text) << c.name;
}

TEST(CholeskyDecomposition, FailureWithFlagReportsInsteadOfThrowing)
{
    // The same failures as above, plus a 1 x 1 zero matrix, now given a flag to report through.
    const DenseMatrix failing[] = {Matrix(2, 2, {1, 2, 2, 1}), Matrix(2, 2, {1, 0, 0, NAN}), DenseMatrix(1, 1)};
    for (const DenseMatrix& a : failing)
    {
        bool ok = true;
        // With a flag pointer the constructor must not throw, and must set the flag false.
        EXPECT_EQ(ThrownText([&] { CholeskyDecomposition(a, &ok); }), "");
        EXPECT_FALSE(ok);
    }
    // The flag starts false, so only a write by the constructor can turn it true.
    bool ok = false;
    CholeskyDecomposition(Matrix(1, 1, {2}), &ok);
    EXPECT_TRUE(ok);
}

// ---------------------------------------------------------------------------------------------
// Random source

TEST(UniformRandomSource, DrawsFromItsOwnCopyOfTheEngine)
{
    // Both sources start from the same engine state, so they must produce the same sequence.
    boost::random::mt19937 engine(0);
    UniformRandomSource first(engine);
    UniformRandomSource second(engine);
    boost::random::mt19937 reference(0);
    for (int i = 0; i < 100; ++i)
    {
        const float value = first();
        EXPECT_EQ(value, second());
        // Each value is the raw 32-bit output divided by 2^32, rounded to float. Outputs near 2^32
        // can round up to exactly 1.0f, so the upper bound is inclusive.
        EXPECT_EQ(value, float(reference() / 4294967296.0));
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    // Engine equality compares full state, proving the sources never advanced the caller's engine.
    EXPECT_EQ(engine, boost::random::mt19937(0)); // the caller's engine did not move
}

// ---------------------------------------------------------------------------------------------
// Mixture steps

// Log-likelihood of the samples under the mixture's parameters, in double and from the textbook
// density, without the constant -(d / 2) ln(2 pi) per sample.
double ReferenceLogLikelihood(const GaussianMixture& mixture)
{
    // This reference only handles dimension 3, since it reads six fixed entries of each
    // covariance.
    const DenseMatrix& x = mixture.GetSamples();
    double total = 0;
    for (unsigned i = 0; i < mixture.GetSampleCount(); ++i)
    {
        double density = 0;
        for (unsigned j = 0; j < mixture.GetClusterCount(); ++j)
        {
            const DenseMatrix& s = mixture.GetCovariances()[j];
            // The six distinct entries of the symmetric covariance: a b c on the first row, e f on
            // the second, g on the diagonal.
            const double a = s(0, 0), b = s(0, 1), c = s(0, 2), e = s(1, 1), f = s(1, 2), g = s(2, 2);
            // Inverse by cofactors of the symmetric matrix [[a b c] [b e f] [c f g]].
            const double det = a * (e * g - f * f) - b * (b * g - f * c) + c * (b * f - e * c);
            // The adjugate divided by the determinant; it relies on det being nonzero, which the
            // reset covariances guarantee.
            const double inv[3][3] = {{(e * g - f * f) / det, (c * f - b * g) / det, (b * f - c * e) / det},
                                      {(c * f - b * g) / det, (a * g - c * c) / det, (b * c - a * f) / det},
                                      {(b * f - c * e) / det, (b * c - a * f) / det, (a * e - b * b) / det}};
            double v[3];
            for (unsigned k = 0; k < 3; ++k)
                v[k] = double(x(i, k)) - mixture.GetMeans()(j, k);
            double q = 0;
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned k = 0; k < 3; ++k)
                    q += v[r] * inv[r][k] * v[k];
            // Weight times exp(-q / 2) / sqrt(det), with the (2 pi)^(-3/2) factor dropped as the
            // header says.
            density += mixture.GetWeights()[j] * std::exp(-0.5 * q) / std::sqrt(det);
        }
        // The log of the per-sample mixture density, summed over samples.
        total += std::log(density);
    }
    return total;
}

TEST(GaussianMixture, StartsWithEqualWeightsAndResetCovariances)
{
    // Cluster count and dimension come from the means matrix (4 x 3), the sample count from the
    // samples (10 rows). The weights start at 1 / 4, and the responsibilities form a 10 x 4 block
    // of zeros.
    const GaussianMixture mixture(DenseMatrix(4, 3), ScatteredSamples(10, 1));
    EXPECT_EQ(mixture.GetSampleCount(), 10u);
    EXPECT_EQ(mixture.GetClusterCount(), 4u);
    EXPECT_EQ(mixture.GetDimension(), 3u);
    EXPECT_EQ(mixture.GetWeights(), std::vector<float>(4, 0.25f));
    EXPECT_EQ(mixture.GetResponsibilities().values, std::vector<float>(40, 0.0f));
    // The starting covariance is 1e-10 times the identity, the same value used whenever a
    // covariance is reset.
    EXPECT_EQ(mixture.GetCovariances()[3].values, std::vector<float>({1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f}));
    EXPECT_EQ(mixture.GetLogLikelihood(), 0.0f);
}

TEST(GaussianMixture, StepsAgreeWithTheTextbookFormulas)
{
    // A few iterations from spread-out means give soft, overlapping clusters.
    const DenseMatrix samples = ScatteredSamples(60, 7);
    // Initial means (1, 1, 1), (5, 5, 5) and (9, 9, 9) lie across the [0, 8) box the samples fill.
    GaussianMixture mixture(Matrix(3, 3, {1, 1, 1, 5, 5, 5, 9, 9, 9}), samples);
    for (int i = 0; i < 3; ++i)
    {
        mixture.ExpectationStep();
        mixture.MaximizationStep();
    }
    // A last E-step makes the log-likelihood reflect the current parameters; the tolerance is
    // relative, 1e-4 of the reference's magnitude.
    mixture.ExpectationStep();
    const double reference = ReferenceLogLikelihood(mixture);
    EXPECT_NEAR(mixture.GetLogLikelihood(), reference, 1e-4 * std::fabs(reference));

    // Every row of responsibilities is a distribution, and some are genuinely soft.
    const DenseMatrix responsibilities = mixture.GetResponsibilities();
    unsigned soft = 0;
    for (unsigned i = 0; i < 60; ++i)
    {
        double sum = 0;
        for (unsigned j = 0; j < 3; ++j)
        {
            sum += responsibilities(i, j);
            // The bool adds as 0 or 1, counting entries strictly between 0.01 and 0.99.
            soft += responsibilities(i, j) > 0.01f && responsibilities(i, j) < 0.99f;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    EXPECT_GT(soft, 0u);

    // M-step: weighted counts, means and covariances about the new means.
    mixture.MaximizationStep();
    // For cluster j: n_j is the sum of its responsibilities, the weight is n_j / 60, and the mean
    // is the responsibility-weighted average. The covariance is taken about that new mean and
    // divided by n_j, not n_j - 1.
    for (unsigned j = 0; j < 3; ++j)
    {
        double n = 0, mean[3] = {0, 0, 0};
        for (unsigned i = 0; i < 60; ++i)
        {
            n += responsibilities(i, j);
            for (unsigned c = 0; c < 3; ++c)
                mean[c] += responsibilities(i, j) * samples(i, c);
        }
        EXPECT_NEAR(mixture.GetWeights()[j], n / 60, 1e-5);
        for (unsigned c = 0; c < 3; ++c)
        {
            mean[c] /= n;
            EXPECT_NEAR(mixture.GetMeans()(j, c), mean[c], 1e-4);
        }
        for (unsigned b = 0; b < 3; ++b)
            for (unsigned l = 0; l < 3; ++l)
            {
                double covariance = 0;
                for (unsigned i = 0; i < 60; ++i)
                    covariance += responsibilities(i, j) * (samples(i, b) - mean[b]) * (samples(i, l) - mean[l]);
                EXPECT_NEAR(mixture.GetCovariances()[j](b, l), covariance / n, 1e-3) << j << b << l;
            }
    }
}

TEST(GaussianMixture, FirstStepGivesEachSampleToItsNearestMean)
{
    const DenseMatrix samples = Matrix(3, 3, {0, 0, 0, 0.2f, 0, 0, 3, 3, 3});
    GaussianMixture mixture(Matrix(2, 3, {0.1f, 0, 0, 2, 2, 2}), samples);
    mixture.ExpectationStep();
    EXPECT_EQ(mixture.GetResponsibilities().values, std::vector<float>({1, 0, 1, 0, 0, 1}));
}

TEST(GaussianMixture, ClusterWithoutResponsibilityKeepsWeightAndMean)
{
    // All 27 lattice points lie around the origin, and the mean at 1000 on each axis receives none
    // of them.
    std::vector<float> values;
    const float centre[3] = {0, 0, 0};
    AddBlob(values, centre, 0.5f);
    GaussianMixture mixture(Matrix(2, 3, {0.1f, 0, 0, 1000, 1000, 1000}), Matrix(27, 3, values));
    mixture.ExpectationStep();
    mixture.MaximizationStep();
    mixture.ExpectationStep();
    mixture.MaximizationStep();

    // Both values are kept from the start: weight 1 / 2 and mean 1000. The covariance stays at its
    // reset value instead of becoming a 0 / 0 average.
    EXPECT_EQ(mixture.GetWeights()[1], 0.5f);
    EXPECT_EQ(mixture.GetMeans()(1, 0), 1000.0f);
    EXPECT_EQ(mixture.GetCovariances()[1].values, std::vector<float>({1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f}));
    // The weights no longer sum to 1: the empty cluster keeps what it had.
    EXPECT_EQ(mixture.GetWeights()[0], 1.0f);
    // The lattice mean is exactly the origin, as AddBlob's symmetric offsets guarantee.
    EXPECT_NEAR(mixture.GetMeans()(0, 0), 0.0f, 1e-6);
}

TEST(GaussianMixture, CoincidentSamplesStayFinite)
{
    // Twelve identical samples give every cluster a zero covariance about their common point.
    DenseMatrix samples(12, 3);
    for (unsigned i = 0; i < 12; ++i)
    {
        samples(i, 0) = 1.5f;
        samples(i, 1) = -2.0f;
        samples(i, 2) = 7.0f;
    }
    UniformRandomSource source = SeededSource(0);
    unsigned iterations = 0;
    // The fit draws its starting means from source and writes the number of iterations it ran
    // through the pointer.
    const auto mixture = FitGaussianMixture(source, samples, 3, &iterations);
    EXPECT_GE(iterations, 2u);
    EXPECT_TRUE(std::isfinite(mixture->GetLogLikelihood()));
    for (float r : mixture->GetResponsibilities().values)
        EXPECT_TRUE(std::isfinite(r) && r >= 0.0f && r <= 1.0f) << r;
    for (const DenseMatrix& covariance : mixture->GetCovariances())
        for (float value : covariance.values)
            EXPECT_TRUE(std::isfinite(value)) << value;
}

TEST(GaussianMixture, AllZeroCovarianceIsReset)
{
    // Samples exactly at the mean give a covariance of exact zeros, which would not factor.
    GaussianMixture mixture(DenseMatrix(1, 3), DenseMatrix(5, 3));
    // One cluster with its mean at the origin and five samples also at the origin: the M-step's
    // covariance is exactly zero.
    mixture.ExpectationStep();
    mixture.MaximizationStep();
    EXPECT_EQ(mixture.GetCovariances()[0].values, std::vector<float>({1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f}));
    mixture.ExpectationStep();
    EXPECT_TRUE(std::isfinite(mixture.GetLogLikelihood()));
    // With a single cluster, each of the five samples gets responsibility 1.
    EXPECT_EQ(mixture.GetResponsibilities().values, std::vector<float>(5, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Clustering runs

TEST(FitGaussianMixture, SeparatesTwoBlobs)
{
    const float a[3] = {0, 0, 0};
    const float b[3] = {20, 10, -5};
    std::vector<float> values;
    AddBlob(values, a, 0.5f);
    AddBlob(values, b, 0.5f);
    // Rows 0 to 26 are the blob at a and rows 27 to 53 the blob at b.
    const DenseMatrix samples = Matrix(54, 3, values);

    UniformRandomSource source = SeededSource(0);
    unsigned iterations = 0;
    // Stopping below MaxIterations shows the fit converged rather than hitting the cap.
    const auto mixture = FitGaussianMixture(source, samples, 2, &iterations);
    EXPECT_GE(iterations, 2u);
    EXPECT_LT(iterations, GaussianMixture::MaxIterations);

    // Which cluster took which blob depends on the drawn means.
    const unsigned first = mixture->GetMeans()(0, 0) < 10.0f ? 0 : 1;
    // The blobs' x centres are 0 and 20, so a mean below 10 identifies blob a.
    const float* centres[2] = {first == 0 ? a : b, first == 0 ? b : a};
    for (unsigned j = 0; j < 2; ++j)
    {
        EXPECT_NEAR(mixture->GetWeights()[j], 0.5f, 1e-5);
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(mixture->GetMeans()(j, c), centres[j][c], 1e-3);
        // The lattice's covariance: 2/3 * 0.25 on the diagonal.
        EXPECT_NEAR(mixture->GetCovariances()[j](1, 1), 0.5f * 0.5f * 2.0f / 3.0f, 1e-4);
        // The lattice's axes vary independently, so off-diagonal covariance is zero.
        EXPECT_NEAR(mixture->GetCovariances()[j](0, 1), 0.0f, 1e-5);
    }
    for (unsigned i = 0; i < 54; ++i)
    {
        // Each sample's blob index follows from its row, mapped through the cluster that took blob
        // a.
        const unsigned blob = i < 27 ? first : 1 - first;
        EXPECT_NEAR(mixture->GetResponsibilities()(i, blob), 1.0f, 1e-6) << i;
        EXPECT_NEAR(mixture->GetResponsibilities()(i, 1 - blob), 0.0f, 1e-6) << i;
    }
}

TEST(FitGaussianMixture, LogLikelihoodNeverFalls)
{
    // A poor start (both means in one corner) makes EM work for its result.
    const DenseMatrix samples = ScatteredSamples(90, 3);
    // All three means start near the origin corner of the [0, 8) box.
    GaussianMixture mixture(Matrix(3, 3, {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0, 1}), samples);
    std::vector<float> history;
    for (int i = 0; i < 40; ++i)
    {
        mixture.ExpectationStep();
        mixture.MaximizationStep();
        history.push_back(mixture.GetLogLikelihood());
    }
    for (std::size_t i = 1; i < history.size(); ++i)
        EXPECT_GE(history[i], history[i - 1] - 1e-6f * std::fabs(history[i - 1])) << "iteration " << i;
    EXPECT_GT(history.back(), history[1]);
}

TEST(FitGaussianMixture, SameSeedSameResult)
{
    const DenseMatrix samples = ScatteredSamples(200, 11);
    UniformRandomSource first = SeededSource(0);
    UniformRandomSource second = SeededSource(0);
    const auto a = FitGaussianMixture(first, samples, 7);
    const auto b = FitGaussianMixture(second, samples, 7);
    // memcmp compares the 200 * 7 floats bit for bit, stricter than ==.
    EXPECT_EQ(std::memcmp(&a->GetResponsibilities().values[0], &b->GetResponsibilities().values[0],
                          sizeof(float) * 200 * 7),
              0);
    EXPECT_EQ(a->GetMeans().values, b->GetMeans().values);
    EXPECT_EQ(a->GetLogLikelihood(), b->GetLogLikelihood());
    // The sources advanced alike: their next draws agree too.
    EXPECT_EQ(first(), second());

    // Another seed draws other means.
    UniformRandomSource other = SeededSource(1);
    EXPECT_NE(FitGaussianMixture(other, samples, 7)->GetMeans().values, a->GetMeans().values);
}

TEST(FitGaussianMixture, RefusesWhatCannotBeRun)
{
    UniformRandomSource source = SeededSource(0);
    // Zero samples and zero clusters are both rejected with invalid_argument.
    EXPECT_THROW(FitGaussianMixture(source, DenseMatrix(0, 3), 1), std::invalid_argument);
    EXPECT_THROW(FitGaussianMixture(source, DenseMatrix(4, 3), 0), std::invalid_argument);

    // n x k above the limit is refused before anything of that size is allocated.
    EXPECT_TRUE(GaussianMixture::Fits(16384, 16384));
    EXPECT_FALSE(GaussianMixture::Fits(16385, 16384));
    // The product is about 1.6e19, which would wrap modulo 2^32 if computed in 32 bits.
    EXPECT_FALSE(GaussianMixture::Fits(4000000000u, 4000000000u)); // no 32-bit wrap
    // 20000 * 20000 = 4e8 exceeds 2^28 = 268435456, so both the fit and the constructor throw
    // length_error.
    EXPECT_THROW(FitGaussianMixture(source, DenseMatrix(20000, 3), 20000), std::length_error);
    EXPECT_THROW(GaussianMixture(DenseMatrix(20000, 3), DenseMatrix(20000, 3)), std::length_error);
}

}}}} // namespace Orvelin::Gspt::Data
