// Greedy line simplification of synthetic branching plants (two lines below every line) of
// 10,000 and 50,000 lines down to one line, with a merge metric that costs nothing (a candidate's
// error is its own estimate), so the figures are those of the pool and the line tree alone. The
// tree offers candidates by passes over all active lines, so the total grows faster than the
// number of merges; compare the time per merge of the two sizes.
#include <iostream>
#include <memory>
#include <streambuf>

#include <benchmark/benchmark.h>

#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "support/FakeEvaluator.h"
#include "support/LinePlant.h"

using namespace Orvelin::Gspt::Data;

namespace {

// Swallows the progress lines while the loop runs.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietOutput
{
public:
    QuietOutput() : previous(std::cout.rdbuf(&sink)) {}
    ~QuietOutput() { std::cout.rdbuf(previous); }

private:
    NullBuffer sink;
    std::streambuf* previous;
};

void SimplifyLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Testing::FakeMergeMetric metric;
    Testing::ScopedErrorMetrics metrics(&metric, nullptr, nullptr);
    double merges = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Model model;
        std::unique_ptr<LineTree> tree;
        {
            QuietOutput quiet;
            tree = std::make_unique<LineTree>(&model, Testing::MakeLinePlant(lines, Testing::Plants::Binary));
        }
        state.ResumeTiming();
        QuietOutput quiet;
        merges += model.SimplifyLines(*tree);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["merges"] = benchmark::Counter(merges, benchmark::Counter::kAvgIterations);
    state.counters["per_merge"] = benchmark::Counter(merges, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(SimplifyLines)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
