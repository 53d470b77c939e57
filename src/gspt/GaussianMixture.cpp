#include "gspt/GaussianMixture.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

// Natural logarithm and exponential of a float, evaluated in double.
float Log(float x) { return float(std::log(double(x))); }
float Exp(float x) { return float(std::exp(double(x))); }

// Exp for the normalisation of responsibilities, where most arguments of a large mixture lie far
// below zero: below -110 the exponential rounds to a float 0 anyway (the smallest float is about
// e^-103.3), so the call is skipped. NaN still goes through.
float ExpOrZero(float x) { return x < -110.0f ? 0.0f : Exp(x); }

// y = L^-1 b for the lower triangular factor L of order n.
void ForwardSubstitute(const DenseMatrix& factor, const float* b, float* y)
{
    const unsigned n = factor.rows;
    for (unsigned i = 0; i < n; ++i)
    {
        const float* row = factor.Row(i);
        float sum = 0.0f;
        for (unsigned j = 0; j < i; ++j)
            sum += row[j] * y[j];
        y[i] = (b[i] - sum) / row[i];
    }
}

// Calls add(j, r, sample) for every sample and every active cluster j whose responsibility r is
// not zero (a zero adds exactly nothing). Samples come in order, so each per-cluster sum keeps the
// order of a cluster-by-cluster loop while the responsibilities are read row by row.
template <class Add>
void ForEachContribution(const DenseMatrix& responsibilities, const DenseMatrix& samples,
                         const std::vector<char>& active, Add add)
{
    for (unsigned i = 0; i < samples.rows; ++i)
    {
        const float* row = responsibilities.Row(i);
        const float* sample = samples.Row(i);
        for (unsigned j = 0; j < unsigned(active.size()); ++j)
            if (row[j] != 0.0f && active[j])
                add(j, row[j], sample);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cholesky decomposition

CholeskyDecomposition::CholeskyDecomposition(const DenseMatrix& a, bool* ok) : order(a.rows), factor(a)
{
    if (a.rows != a.columns)
        throw "need square matrix";
    // L overwrites the copy: the upper triangle still holds A where it is read, and L(j, i) for
    // j > i lands below the diagonal.
    for (unsigned i = 0; i < order; ++i)
        for (unsigned j = i; j < order; ++j)
        {
            float x = factor(i, j);
            for (unsigned k = i; k-- > 0;)
                x -= factor(i, k) * factor(j, k);
            if (j == i)
            {
                // Written so that a NaN pivot fails too instead of poisoning everything after it.
                if (!(x > 0.0f))
                {
                    if (ok)
                    {
                        *ok = false;
                        return;
                    }
                    throw "Cholesky failed";
                }
                factor(i, i) = std::sqrt(x);
            }
            else
                factor(j, i) = x / factor(i, i);
        }
    for (unsigned i = 0; i < order; ++i)
        for (unsigned j = i + 1; j < order; ++j)
            factor(i, j) = 0.0f;
    if (ok)
        *ok = true;
}

void CholeskyDecomposition::SolveLower(const std::vector<float>& b, std::vector<float>& y) const
{
    if (b.size() != order || y.size() != order)
        throw "bad lengths";
    ForwardSubstitute(factor, b.data(), y.data());
}

float CholeskyDecomposition::LogDeterminant() const
{
    float sum = 0.0f;
    for (unsigned i = 0; i < order; ++i)
        sum += Log(factor(i, i));
    return 2.0f * sum;
}

// ---------------------------------------------------------------------------------------------
// Random source

float UniformRandomSource::operator()()
{
    // The product is exact in double; the one rounding is the conversion to float.
    const std::uint32_t u = engine();
    return float(double(u) * (1.0 / 4294967296.0));
}

// ---------------------------------------------------------------------------------------------
// Mixture

bool GaussianMixture::Fits(unsigned sampleCount, unsigned clusterCount)
{
    return std::uint64_t(sampleCount) * clusterCount <= MaxResponsibilities;
}

void GaussianMixture::ResetCovariance(DenseMatrix& covariance)
{
    assert(covariance.rows == covariance.columns);
    std::fill(covariance.values.begin(), covariance.values.end(), 0.0f);
    for (unsigned i = 0; i < covariance.rows; ++i)
        covariance(i, i) = 1e-10f;
}

GaussianMixture::GaussianMixture(const DenseMatrix& initialMeans, const DenseMatrix& samples)
    : sampleCount(samples.rows), clusterCount(initialMeans.rows), dimension(samples.columns), samples(samples),
      logLikelihood(0.0f)
{
    if (sampleCount == 0 || clusterCount == 0)
        throw std::invalid_argument("a Gaussian mixture needs at least one sample and one cluster");
    if (initialMeans.columns != dimension)
        throw std::invalid_argument("the means and the samples of a Gaussian mixture differ in dimension");
    if (!Fits(sampleCount, clusterCount))
        throw std::length_error("too many samples and clusters for a Gaussian mixture: the responsibilities "
                                "would not fit in memory");
    responsibilities = DenseMatrix(sampleCount, clusterCount);
    means = initialMeans;
    weights.assign(clusterCount, 1.0f / float(clusterCount));
    covariances.assign(clusterCount, DenseMatrix(dimension, dimension));
    for (DenseMatrix& covariance : covariances)
        ResetCovariance(covariance);
}

void GaussianMixture::ExpectationStep()
{
    const unsigned d = dimension;
    const unsigned k = clusterCount;

    // Per cluster: the factor of its covariance (retried on a reset covariance when it does not
    // factor), and ln(weight) - ln det / 2 split as in the log density below.
    std::vector<CholeskyDecomposition> factors;
    factors.reserve(k);
    std::vector<float> logWeights(k);
    std::vector<float> logDeterminants(k);
    for (unsigned j = 0; j < k; ++j)
    {
        bool ok = false;
        CholeskyDecomposition factor(covariances[j], &ok);
        if (!ok)
        {
            ResetCovariance(covariances[j]);
            factor = CholeskyDecomposition(covariances[j]);
        }
        logDeterminants[j] = factor.LogDeterminant();
        logWeights[j] = Log(weights[j]);
        factors.push_back(std::move(factor));
    }

    // Sample by sample, so that a row of responsibilities is finished while it is in cache; every
    // entry depends only on its own sample and cluster, so the order does not change any value.
    logLikelihood = 0.0f;
    std::vector<float> v(d);
    std::vector<float> y(d);
    for (unsigned i = 0; i < sampleCount; ++i)
    {
        const float* sample = samples.Row(i);
        float* row = responsibilities.Row(i);
        for (unsigned j = 0; j < k; ++j)
        {
            const float* mean = means.Row(j);
            for (unsigned c = 0; c < d; ++c)
                v[c] = sample[c] - mean[c];
            ForwardSubstitute(factors[j].GetFactor(), v.data(), y.data());
            float q = 0.0f;
            for (unsigned c = 0; c < d; ++c)
                q += y[c] * y[c];
            row[j] = logWeights[j] - (q + logDeterminants[j]) * 0.5f;
        }

        // Normalise in the log domain about the largest value.
        float largest = -FLT_MAX;
        for (unsigned j = 0; j < k; ++j)
            if (row[j] > largest)
                largest = row[j];
        float sum = 0.0f;
        for (unsigned j = 0; j < k; ++j)
            sum += ExpOrZero(row[j] - largest);
        const float total = Log(sum) + largest;
        for (unsigned j = 0; j < k; ++j)
            row[j] = ExpOrZero(row[j] - total);
        logLikelihood += total;
    }
}

void GaussianMixture::MaximizationStep()
{
    const unsigned d = dimension;
    const unsigned k = clusterCount;
    const unsigned pairs = d * (d + 1) / 2;

    std::vector<float> totals(k, 0.0f);
    for (unsigned i = 0; i < sampleCount; ++i)
    {
        const float* row = responsibilities.Row(i);
        for (unsigned j = 0; j < k; ++j)
            totals[j] += row[j];
    }

    std::vector<char> active(k);
    for (unsigned j = 0; j < k; ++j)
    {
        active[j] = totals[j] > FLT_EPSILON;
        if (!active[j])
            ResetCovariance(covariances[j]); // weight and mean stay
        else
            weights[j] = totals[j] / float(sampleCount);
    }

    std::vector<float> sums(std::size_t(k) * d, 0.0f);
    ForEachContribution(responsibilities, samples, active, [&](unsigned j, float r, const float* sample) {
        float* sum = &sums[std::size_t(j) * d];
        for (unsigned c = 0; c < d; ++c)
            sum[c] += r * sample[c];
    });
    for (unsigned j = 0; j < k; ++j)
    {
        if (!active[j])
            continue;
        const float scale = 1.0f / totals[j];
        float* mean = means.Row(j);
        for (unsigned c = 0; c < d; ++c)
            mean[c] = scale * sums[std::size_t(j) * d + c];
    }

    // Covariances about the new means, upper triangle (b <= l) packed row by row.
    std::vector<float> products(std::size_t(k) * pairs, 0.0f);
    std::vector<float> offset(d);
    ForEachContribution(responsibilities, samples, active, [&](unsigned j, float r, const float* sample) {
        const float* mean = means.Row(j);
        for (unsigned c = 0; c < d; ++c)
            offset[c] = sample[c] - mean[c];
        float* product = &products[std::size_t(j) * pairs];
        for (unsigned b = 0; b < d; ++b)
            for (unsigned l = b; l < d; ++l)
                *product++ += r * offset[l] * offset[b];
    });
    for (unsigned j = 0; j < k; ++j)
    {
        if (!active[j])
            continue;
        const float scale = 1.0f / totals[j];
        DenseMatrix& covariance = covariances[j];
        const float* product = &products[std::size_t(j) * pairs];
        bool allZero = true;
        for (unsigned b = 0; b < d; ++b)
            for (unsigned l = b; l < d; ++l)
            {
                const float value = scale * *product++;
                covariance(b, l) = value;
                covariance(l, b) = value;
                allZero = allZero && value == 0.0f;
            }
        // Coincident members: a zero covariance would not factor in the next E-step.
        if (allZero)
            ResetCovariance(covariance);
    }
}

bool GaussianMixture::Iterate(unsigned* iterations)
{
    float previous = -FLT_MAX;
    for (unsigned iteration = 1; iteration <= MaxIterations; ++iteration)
    {
        ExpectationStep();
        MaximizationStep();
        if (logLikelihood <= previous + MinimumGain)
        {
            if (iterations)
                *iterations = iteration;
            return true;
        }
        previous = logLikelihood;
    }
    if (iterations)
        *iterations = MaxIterations;
    return false;
}

bool GaussianMixture::Run() { return Iterate(nullptr); }

// ---------------------------------------------------------------------------------------------
// One clustering run

std::unique_ptr<GaussianMixture> FitGaussianMixture(UniformRandomSource& source, const DenseMatrix& samples,
                                                    unsigned clusterCount, unsigned* iterations)
{
    if (samples.rows == 0 || clusterCount == 0)
        throw std::invalid_argument("a Gaussian mixture needs at least one sample and one cluster");
    if (!GaussianMixture::Fits(samples.rows, clusterCount))
        throw std::length_error("too many samples and clusters for a Gaussian mixture: the responsibilities "
                                "would not fit in memory");

    const unsigned d = samples.columns;
    std::vector<float> low(samples.Row(0), samples.Row(0) + d);
    std::vector<float> high = low;
    for (unsigned i = 1; i < samples.rows; ++i)
    {
        const float* sample = samples.Row(i);
        for (unsigned c = 0; c < d; ++c)
        {
            low[c] = std::min(low[c], sample[c]);
            high[c] = std::max(high[c], sample[c]);
        }
    }

    // Uniform in the bounding box, drawn cluster by cluster.
    DenseMatrix means(clusterCount, d);
    for (unsigned j = 0; j < clusterCount; ++j)
        for (unsigned c = 0; c < d; ++c)
        {
            const float e = source();
            means(j, c) = (1.0f - e) * low[c] + e * high[c];
        }

    auto mixture = std::make_unique<GaussianMixture>(means, samples);
    mixture->Iterate(iterations);
    return mixture;
}

}}} // namespace Orvelin::Gspt::Data
