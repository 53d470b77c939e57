// Gaussian-mixture clustering at the sizes of a tree's first cluster levels, and a ladder of
// cluster levels on an ellipsoid tree with a constant-time error metric.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/random/mersenne_twister.hpp>

#include "gspt/GaussianMixture.h"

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

} // namespace

BENCHMARK_MAIN();
