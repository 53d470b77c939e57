#pragma once
// Soft clustering of points by a mixture of Gaussians with full covariances, fitted by
// expectation-maximisation. Single precision throughout; logarithms and exponentials are taken in
// double and stored as float. The point trees group the centres of their base primitives with it.
//
// The numerical errors ("need square matrix", "Cholesky failed", "bad lengths") are thrown as
// plain character strings, not std::exception objects; a clustering run never raises them.
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

// A row-major float matrix; entry (r, c) at index r * columns + c. A new matrix holds zeros.
struct DenseMatrix
{
    DenseMatrix() : rows(0), columns(0) {}
    DenseMatrix(unsigned rows, unsigned columns)
        : rows(rows), columns(columns), values(std::size_t(rows) * columns, 0.0f)
    {
    }

    float& operator()(unsigned r, unsigned c) { return values[std::size_t(r) * columns + c]; }
    float operator()(unsigned r, unsigned c) const { return values[std::size_t(r) * columns + c]; }
    float* Row(unsigned r) { return values.data() + std::size_t(r) * columns; }
    const float* Row(unsigned r) const { return values.data() + std::size_t(r) * columns; }

    unsigned rows;
    unsigned columns;
    std::vector<float> values;
};

// A = L L^T for a symmetric positive definite A; L lower triangular with a zero strict upper
// triangle.
class CholeskyDecomposition
{
public:
    // Factors a. A non-square matrix throws "need square matrix". A pivot that is not positive
    // (NaN included) fails the factorisation: with `ok` given, *ok becomes false and the factor
    // is incomplete and must not be used; without it, "Cholesky failed" is thrown.
    explicit CholeskyDecomposition(const DenseMatrix& a, bool* ok = nullptr);

    // Solves L y = b by forward substitution; b and y must both have `order` entries, else
    // "bad lengths" is thrown.
    void SolveLower(const std::vector<float>& b, std::vector<float>& y) const;
    // ln det A = 2 * sum of ln L(i, i).
    float LogDeterminant() const;

    unsigned GetOrder() const { return order; }
    const DenseMatrix& GetFactor() const { return factor; }

private:
    unsigned order;
    DenseMatrix factor;
};

// Uniform floats in [0, 1] from a Mersenne twister: a draw is the next 32-bit output u times
// 2^-32, rounded to float. Outputs from 2^32 - 128 up round to exactly 1, which is returned, not
// drawn again (the initial means must follow this exact sequence).
class UniformRandomSource
{
public:
    // Draws from a copy of the engine as it is now (seed it first).
    explicit UniformRandomSource(const boost::random::mt19937& engine) : engine(engine) {}

    float operator()();

private:
    boost::random::mt19937 engine;
};

// k Gaussians over n samples of dimension d: weights, means, covariances and the responsibility
// of each cluster for each sample.
class GaussianMixture
{
public:
    // The largest responsibilities matrix (n * k floats) a mixture accepts: 2^28 entries, 1 GiB.
    // The first cluster level of a point tree clusters n primitives into n clusters, so this
    // allows up to 16384 of them; beyond that one run would also take many hours.
    static constexpr std::uint64_t MaxResponsibilities = std::uint64_t(1) << 28;
    // Whether a mixture of `clusterCount` clusters over `sampleCount` samples stays within
    // MaxResponsibilities.
    static bool Fits(unsigned sampleCount, unsigned clusterCount);

    // Initial means (k x d) and samples (n x d, copied): responsibilities 0, weights 1 / k, every
    // covariance 1e-10 times the identity, log-likelihood 0. Throws std::invalid_argument when
    // there is no sample or no cluster or the column counts differ, and std::length_error when
    // n * k exceeds MaxResponsibilities.
    GaussianMixture(const DenseMatrix& initialMeans, const DenseMatrix& samples);

    // Responsibilities from the current parameters; sets the log-likelihood (without the constant
    // -(d / 2) ln(2 pi) per sample).
    void ExpectationStep();
    // Weights, means and covariances from the current responsibilities. A cluster with no
    // responsibility keeps its weight and mean; it and an all-zero covariance are reset.
    void MaximizationStep();
    // Iterates until the log-likelihood gains at most 1e-4 (true) or 500 iterations (false).
    bool Run();

    unsigned GetSampleCount() const { return sampleCount; }
    unsigned GetClusterCount() const { return clusterCount; }
    unsigned GetDimension() const { return dimension; }
    const DenseMatrix& GetSamples() const { return samples; }
    const DenseMatrix& GetResponsibilities() const { return responsibilities; }
    const DenseMatrix& GetMeans() const { return means; }
    const std::vector<float>& GetWeights() const { return weights; }
    const std::vector<DenseMatrix>& GetCovariances() const { return covariances; }
    float GetLogLikelihood() const { return logLikelihood; }

    static constexpr unsigned MaxIterations = 500;
    static constexpr float MinimumGain = 1e-4f;

    // Zeros with 1e-10 on the diagonal: a covariance that always factors.
    static void ResetCovariance(DenseMatrix& covariance);

private:
    // Runs E- and M-steps while the log-likelihood gains more than MinimumGain; returns the
    // number of iterations and whether it stopped on the gain.
    friend std::unique_ptr<GaussianMixture> FitGaussianMixture(UniformRandomSource&, const DenseMatrix&, unsigned,
                                                               unsigned*);
    bool Iterate(unsigned* iterations);

    unsigned sampleCount;
    unsigned clusterCount;
    unsigned dimension;
    DenseMatrix samples;
    DenseMatrix responsibilities;
    DenseMatrix means;
    std::vector<float> weights;
    std::vector<DenseMatrix> covariances;
    float logLikelihood;
};

// One clustering run: initial means drawn uniformly in the samples' bounding box (cluster by
// cluster, dimension by dimension), then E- and M-steps until the log-likelihood gains at most
// 1e-4 or 500 iterations. `iterations`, when given, receives the number of iterations run.
std::unique_ptr<GaussianMixture> FitGaussianMixture(UniformRandomSource& source, const DenseMatrix& samples,
                                                    unsigned clusterCount, unsigned* iterations = nullptr);

}}} // namespace Orvelin::Gspt::Data
