// BuildMipmaps on large textures in both pixel kinds, against ImageMagick building the same chain
// (each level the previous one halved with the Mitchell filter) on one thread in the same run.
#include "plant/Texture.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Passed to posix_spawn so that the child processes get this process's environment.
extern char** environ;

using namespace Orvelin::API::Plant;

namespace {

// Smooth colour with hard-edged alpha blocks, premultiplied: colour <= alpha everywhere.
std::vector<PixelRgba> TestImage(std::uint32_t side)
{
    // The pixel count is computed in std::size_t so that side * side cannot wrap in 32 bits.
    std::vector<PixelRgba> pixels(std::size_t(side) * side);
    // A fixed seed makes every call return the same image, so the ImageMagick runs and the timed
    // runs work on identical pixels.
    std::mt19937 random(1);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
        {
            // Alpha is zero where (x / 37 + y / 53) % 3 == 0, giving transparent blocks 37 wide
            // and 53 tall in diagonal bands; x = 0, y = 0 gives 0 (transparent), x = 37, y = 0
            // gives 1 (alpha 128 to 255).
            const std::uint8_t a = ((x / 37 + y / 53) % 3 == 0) ? 0 : std::uint8_t(128 + random() % 128);
            // Takes the low 8 bits of a coordinate and scales them by a / 255, so each colour
            // channel stays at or below alpha: v = 300, a = 200 gives 44 * 200 / 255 = 34.
            const auto scale = [a](std::uint32_t v) { return std::uint8_t((v & 255) * a / 255); };
            pixels[std::size_t(y) * side + x] = {scale(x), scale(y), scale(x + y), a};
        }
    return pixels;
}

double RunSeconds(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The clock starts before the spawn, so the time includes process start-up and reading the
    // image.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds ImageMagick spends on the chain alone: the whole run minus a run that only reads.
double ImageMagickChainSeconds(std::uint32_t side)
{
    // Results are cached per side, so ImageMagick runs once per size even though each
    // BM_BuildMipmaps case asks twice and both pixel kinds share a side.
    static std::map<std::uint32_t, double> measured;
    auto found = measured.find(side);
    if (found != measured.end())
        return found->second;
    // The process id in the name keeps runs started at the same time from overwriting each other's
    // file.
    const std::string raw = "/tmp/bench_plant_mipmaps_" + std::to_string(getpid()) + ".rgba";
    {
        const std::vector<PixelRgba> pixels = TestImage(side);
        std::ofstream out(raw, std::ios::binary);
        // Writes four bytes per pixel, the raw layout that the rgba: reader expects with -depth 8.
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
    }
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    // -limit thread 1 keeps ImageMagick on one thread.
    std::vector<std::string> read{"/usr/bin/convert", "-limit", "thread", "1", "-size", size, "-depth", "8",
                                  "rgba:" + raw};
    std::vector<std::string> chain = read;
    chain.insert(chain.end(), {"-filter", "Mitchell"});
    // Adds one 50% resize per halving until the side reaches 1: 4096 gives 12 resizes (4096, 2048,
    // ... down to 2).
    for (std::uint32_t s = side; s > 1; s /= 2)
        chain.insert(chain.end(), {"-resize", "50%"});
    // The null: output discards the result, so neither run pays for encoding.
    read.push_back("null:");
    chain.push_back("null:");
    const double readOnly = RunSeconds(read);
    // The read-only run goes first; subtracting it leaves the time of the resize chain alone.
    const double whole = RunSeconds(chain);
    std::remove(raw.c_str());
    return measured[side] = whole - readOnly;
}

void BM_BuildMipmaps(benchmark::State& state)
{
    const std::uint32_t side = static_cast<std::uint32_t>(state.range(0));
    const bool premultiplied = state.range(1) != 0;
    const std::vector<PixelRgba> image = TestImage(side);
    {
        // One untimed chain first, so that no run pays for the heap's first growth.
        std::vector<PixelRgba> warmUp = image;
        TextureData texture(std::move(warmUp), {side, side}, 1, 0.0f, 0.0f, premultiplied, 1.0f);
        benchmark::DoNotOptimize(texture.GetNumLevels());
    }
    double seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The constructor takes the pixels by move, so each run needs a fresh copy, made outside
        // the timing.
        std::vector<PixelRgba> pixels = image;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        TextureData texture(std::move(pixels), {side, side}, 1, 0.0f, 0.0f, premultiplied, 1.0f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(texture.GetNumLevels());
    }
    const double perRun = seconds / double(state.iterations());
    // Counts only the level-0 pixels: a 4096 side is 16.78 million pixels, so 0.1 s per run gives
    // about 168.
    state.counters["MPix/s"] = double(side) * side / perRun / 1e6;
    state.counters["imagemagick_s"] = ImageMagickChainSeconds(side);
    // Above 1 means BuildMipmaps is faster; this second call is answered from the cache.
    state.counters["speedup_vs_imagemagick"] = ImageMagickChainSeconds(side) / perRun;
}

// Both kinds of the same image in one run, in alternating order so that neither always follows
// the other (or the heap state the other left): the ratio premultiplied / plain.
void BM_PremultipliedOverPlain(benchmark::State& state)
{
    const std::uint32_t side = static_cast<std::uint32_t>(state.range(0));
    const std::vector<PixelRgba> image = TestImage(side);
    double seconds[2] = {0, 0};
    int round = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 2; ++k)
        {
            // Round 0 runs plain then premultiplied, round 1 premultiplied then plain, and so on.
            const bool premultiplied = ((round + k) % 2) != 0;
            state.PauseTiming();
            std::vector<PixelRgba> pixels = image;
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            TextureData texture(std::move(pixels), {side, side}, 1, 0.0f, 0.0f, premultiplied, 1.0f);
            // The bool indexes the totals: 0 is plain, 1 is premultiplied.
            seconds[premultiplied] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(texture.GetNumLevels());
        }
        ++round;
    }
    state.counters["plain_s"] = seconds[0] / double(state.iterations());
    state.counters["premultiplied_s"] = seconds[1] / double(state.iterations());
    // Above 1 means the premultiplied chain takes longer than the plain one.
    state.counters["ratio"] = seconds[1] / seconds[0];
}

} // namespace

// Four iterations give each of the two orders twice.
BENCHMARK(BM_PremultipliedOverPlain)->ArgName("side")->Arg(8192)->Unit(benchmark::kMillisecond)->Iterations(4);

BENCHMARK(BM_BuildMipmaps)
    ->ArgNames({"side", "premultiplied"})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Args({8192, 0})
    ->Args({8192, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
