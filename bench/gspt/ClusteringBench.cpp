// Gaussian-mixture clustering at the sizes of a tree's first cluster levels, and a ladder of
// cluster levels on an ellipsoid tree with a constant-time error metric.
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/random/mersenne_twister.hpp>

#include "gspt/ErrorEvaluator.h"
#include "gspt/GaussianMixture.h"
#include "gspt/PointTree.h"
#include "support/FakeEvaluator.h"

namespace {

using namespace Orvelin::Gspt::Data;

// Leaf-like centres: points in a crown-sized box, from a fixed engine.
DenseMatrix CrownSamples(unsigned count)
{
    boost::random::mt19937 engine(42);
    DenseMatrix samples(count, 3);
    for (float& value : samples.values)
        value = float(engine() % 100000) / 10000.0f;
    return samples;
}

// Peak resident memory of the process in bytes since the last ResetPeakMemory.
double PeakMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0.0;
}

void ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_FitGaussianMixture(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const unsigned k = unsigned(state.range(1));
    const DenseMatrix samples = CrownSamples(n);
    ResetPeakMemory();
    unsigned iterations = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        boost::random::mt19937 engine(0);
        UniformRandomSource source(engine);
        const auto start = std::chrono::steady_clock::now();
        auto mixture = FitGaussianMixture(source, samples, k, &iterations);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(mixture->GetLogLikelihood());
    }
    state.counters["em_iterations"] = iterations;
    state.counters["ms_per_em_iteration"] = seconds * 1000.0 / double(state.iterations()) / iterations;
    state.counters["peak_MiB"] = PeakMemory() / (1024.0 * 1024.0);
}
BENCHMARK(BM_FitGaussianMixture)
    ->Args({2000, 2000})
    ->Args({8000, 500})
    ->Args({8000, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Answers every sample at once with the same error: the cost measured is the tree's own.
class ConstantResolutionMetric : public ResolutionErrorMetric
{
protected:
    void DoEnqueue(ResolutionSample* sample) override { pending.push_back(sample); }
    void DoEvaluate() override
    {
        for (ResolutionSample* sample : pending)
            sample->SetOverallError(1.0f);
        pending.clear();
    }

private:
    std::vector<ResolutionSample*> pending;
};

class ConstantCalibrationMetric : public CalibrationErrorMetric
{
protected:
    void DoEnqueue(CalibrationSample* sample) override { pending.push_back(sample); }
    void DoEvaluate() override
    {
        for (CalibrationSample* sample : pending)
            sample->SetError(1.0f);
        pending.clear();
    }

private:
    std::vector<CalibrationSample*> pending;
};

// Leaves spread through a crown: small ellipsoids at the crown samples' positions.
std::vector<PointPrimitives::Ellipsoid> CrownLeaves(unsigned count)
{
    const DenseMatrix centres = CrownSamples(count);
    std::vector<PointPrimitives::Ellipsoid> leaves;
    for (unsigned i = 0; i < count; ++i)
        leaves.emplace_back(PointPrimitives::Ellipsoid::Position(centres(i, 0), centres(i, 1), centres(i, 2)),
                            PointPrimitives::Ellipsoid::Position(0.05f, 0.03f, 0.01f),
                            Orvelin::Base::Math::Matrix3f::Identity(), Material(), 1.0f, 0.0f, 1.0f, 1.0f);
    return leaves;
}

// The ladder of the ellipsoid simplification: k = ceil(c) for c = n, n / 4, ... while c > 0.25.
void BM_ClusterLevelLadder(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    ConstantResolutionMetric resolution;
    ConstantCalibrationMetric calibration;
    Testing::ScopedErrorMetrics installed(nullptr, &resolution, &calibration);
    std::ostringstream sink; // the calibration searches report every sample
    std::streambuf* output = std::cout.rdbuf(sink.rdbuf());
    ResetPeakMemory();
    std::vector<double> seconds;
    for (auto _ : state)
    {
        PointTree<PointPrimitives::Ellipsoid> tree(nullptr, CrownLeaves(n));
        seconds.clear();
        for (float c = float(n); c > 0.25f; c /= 4.0f)
        {
            const auto start = std::chrono::steady_clock::now();
            tree.AppendClusterLevel(unsigned(std::ceil(c)));
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            sink.str("");
        }
    }
    std::cout.rdbuf(output);
    // Seconds per level, named by the level's cluster count.
    float c = float(n);
    for (double s : seconds)
    {
        state.counters["k" + std::to_string(unsigned(std::ceil(c))) + "_s"] = s;
        c /= 4.0f;
    }
    state.counters["peak_MiB"] = PeakMemory() / (1024.0 * 1024.0);
}
BENCHMARK(BM_ClusterLevelLadder)->Arg(4000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
