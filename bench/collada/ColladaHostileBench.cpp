// Loads hostile COLLADA documents through the format dispatcher, each in a child process under a
// 3 GiB address-space limit and a 60 s wall-clock budget: 30 levels of ten node references without
// any geometry (9 KB); one 1,000-triangle geometry under five levels of ten references (10^5
// instances, 8 KB); one triangle behind 10,000 primitive elements that give nothing, placed
// 100,000 times in a material of its own each (16 MB); and one geometry of N one-triangle elements
// in N symbols, placed N times, each placement binding one symbol (N = 1,000, 4,000 and 16,000:
// the time must grow with N, not N squared). Then the shapes whose parts a reader could look up
// again for every part that uses them (a mesh's "vertices", a material, an image, the surfaces of
// one sid) and the corner keys chosen to collide, each at two sizes, four times apart, beside its
// control of about the same size (control:1): the time must grow four times, not sixteen, and stay
// within twice the control's. Then the XML parser's budgets, each shape beside a control: names,
// attributes, entities, and the attribute lists and default values the toolkit builds again and
// copies (within three times the control's time and its memory times three plus 64 MB, refused or
// not). Reports the child's wall and processor time, its peak resident memory, the lines it wrote
// on standard error, and how the load ended (returned, threw, out of memory, crashed, timed out)
// with its message.
#include "XmlHostileDocuments.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Handles.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvelin::API;

namespace {

constexpr rlim_t kAddressSpace = rlim_t(3) << 30;
constexpr auto kWallTime = std::chrono::seconds(60);

enum Outcome { Returned, Threw, OutOfMemory, Crashed, TimedOut };
const char* const outcomeNames[] = {"returned", "threw", "out of memory", "crashed", "timed out"};

// The load in the child: outcome letter and message through the pipe.
void LoadInChild(const std::string& text, int channel)
{
    rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
    std::cout.setstate(std::ios::failbit);
    std::string report;
    try
    {
        Assets::Loader loader;
        Plant::View* view = nullptr;
        Plant::CreateView(&view);
        const std::unique_ptr<Assets::File> file(
            loader.Load(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size())));
        Plant::DestroyModel(Plant::LoadModel(&view, loader, *file));
        Plant::DestroyView(&view);
        report = "R";
    }
    catch (const std::bad_alloc& e)
    {
        report = std::string("M") + e.what();
    }
    catch (const std::exception& e)
    {
        report = std::string("T") + e.what();
    }
    if (write(channel, report.data(), report.size()) < 0)
        _exit(2);
    _exit(0);
}

std::size_t CountLines(std::FILE* file)
{
    std::rewind(file);
    std::size_t lines = 0;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
    return lines;
}

void LoadBounded(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        int channel[2];
        if (pipe(channel) != 0)
            return state.SkipWithError("pipe failed");
        // The child's standard error goes to a file, whose lines are counted afterwards.
        std::FILE* log = std::tmpfile();
        if (!log)
            return state.SkipWithError("tmpfile failed");
        std::fflush(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
        {
            close(channel[0]);
            if (dup2(fileno(log), STDERR_FILENO) < 0)
                _exit(2);
            LoadInChild(text, channel[1]);
        }
        close(channel[1]);
        int status = 0;
        rusage usage{};
        bool timedOut = false;
        while (wait4(child, &status, WNOHANG, &usage) == 0)
        {
            if (std::chrono::steady_clock::now() - start > kWallTime)
            {
                kill(child, SIGKILL);
                wait4(child, &status, 0, &usage);
                timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        close(channel[0]);

        Outcome outcome = Crashed;
        if (timedOut)
            outcome = TimedOut;
        else if (!WIFSIGNALED(status) && !report.empty())
            outcome = report[0] == 'R' ? Returned : report[0] == 'M' ? OutOfMemory : Threw;
        state.counters["seconds"] = seconds;
        state.counters["cpu_seconds"] = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        state.counters["peak_RSS_MB"] = usage.ru_maxrss / 1024.0;
        state.counters["document_KB"] = text.size() / 1024.0;
        state.counters["stderr_lines"] = static_cast<double>(CountLines(log));
        std::fclose(log);
        state.SetLabel(std::string(outcomeNames[outcome]) + (report.size() > 1 ? ": " + report.substr(1) : ""));
    }
}

void FanOutWithoutGeometry(benchmark::State& state)
{
    LoadBounded(state, HostileXml::FanOutWithoutGeometry());
}
BENCHMARK(FanOutWithoutGeometry)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void GeometryTimesInstances(benchmark::State& state)
{
    LoadBounded(state, HostileXml::GeometryTimesInstances());
}
BENCHMARK(GeometryTimesInstances)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void PlacementsInManyMaterials(benchmark::State& state)
{
    LoadBounded(state, HostileXml::PlacementsInManyMaterials(100000, 10000));
}
BENCHMARK(PlacementsInManyMaterials)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BindingsLeavingSymbolsOut(benchmark::State& state)
{
    LoadBounded(state, HostileXml::BindingsLeavingSymbolsOut(static_cast<int>(state.range(0))));
}
BENCHMARK(BindingsLeavingSymbolsOut)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A shape of state.range(0) parts, or its control where state.range(1) is 1.
void LoadShape(benchmark::State& state, std::string (*shape)(int, bool))
{
    LoadBounded(state, shape(static_cast<int>(state.range(0)), state.range(1) != 0));
}

const bool shapesRegistered = [] {
    const struct
    {
        const char* name;
        std::string (*shape)(int, bool);
        int n; // the smaller size
    } shapes[] = {
        {"VerticesOfManyInputs", HostileXml::VerticesOfManyInputs, 1000},
        {"VertexInputsOverManyInputs", HostileXml::VertexInputsOverManyInputs, 1000},
        {"SourcesBeforeVertices", HostileXml::SourcesBeforeVertices, 5000},
        {"ElementsBeforeVertices", HostileXml::ElementsBeforeVertices, 5000},
        {"MaterialOfManyChildren", HostileXml::MaterialOfManyChildren, 2500},
        {"EffectsTexturingOneImage", HostileXml::EffectsTexturingOneImage, 3000},
        {"SurfacesOfOneSid", HostileXml::SurfacesOfOneSid, 2500},
        {"CollidingCornerKeys", HostileXml::CollidingCornerKeys, 15000},
    };
    for (const auto& s : shapes)
        benchmark::RegisterBenchmark(s.name, LoadShape, s.shape)
            ->ArgNames({"n", "control"})
            ->ArgsProduct({{s.n, 4 * s.n}, {0, 1}})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    return true;
}();

// The XML parser's budgets: each shape beside a control of about the same size, at two sizes.
// Past a budget the load is refused as soon as the parser reaches it; a document within the
// budgets parses in time that grows with its size.
enum Names { OneName = 0, Distinct = 1, InOneChain = 2 };

// Elements of distinct unknown names (142,857: 1.4 MB) or of one name (the control).
void UnknownElementNames(benchmark::State& state)
{
    const bool distinct = state.range(1) == Distinct;
    LoadBounded(state, HostileXml::ColladaWith(HostileXml::UnknownElements(static_cast<int>(state.range(0)), distinct)));
}
BENCHMARK(UnknownElementNames)
    ->Args({142857, Distinct})
    ->Args({142857, OneName})
    ->Args({571428, Distinct})
    ->Args({571428, OneName})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same in a LIPF document (200,000 names: 1.9 MB).
void LipfElementNames(benchmark::State& state)
{
    const bool distinct = state.range(1) == Distinct;
    LoadBounded(state, HostileXml::LipfWith(HostileXml::UnknownElements(static_cast<int>(state.range(0)), distinct)));
}
BENCHMARK(LipfElementNames)
    ->Args({200000, Distinct})
    ->Args({200000, OneName})
    ->Args({800000, Distinct})
    ->Args({800000, OneName})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One element of 111,111 attributes (1.4 MB), or as many elements of one attribute each.
void AttributesOnOneElement(benchmark::State& state)
{
    const bool one = state.range(1) == 1;
    LoadBounded(state,
                HostileXml::ColladaWith(HostileXml::AttributesOnOneElement(static_cast<int>(state.range(0)), one)));
}
BENCHMARK(AttributesOnOneElement)
    ->Args({111111, 1})
    ->Args({111111, 0})
    ->Args({444444, 1})
    ->Args({444444, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// An entity of the given length referenced 2,000 times, or (the control) that much text once.
void EntityReferences(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    if (state.range(1) == 1)
        LoadBounded(state, HostileXml::ColladaWith("<comments>" + HostileXml::References("big", 2000) + "</comments>",
                                                   HostileXml::BigEntity("COLLADA", length)));
    else
        LoadBounded(state, HostileXml::ColladaWith("<comments>" + std::string(length, 'x') + "</comments>"));
}
BENCHMARK(EntityReferences)
    ->Args({300000, 1})
    ->Args({300000, 0})
    ->Args({1200000, 1})
    ->Args({1200000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Attribute lists and default values: the toolkit rebuilds an element's defaults for every list
// declared for it, and copies the defaults into every element that takes them. Each shape beside
// its control, the same document with a comment of the internal subset's length in its place.
enum DefaultShape { Redeclared = 0, OneAttributeLists = 1, LongDefault = 2, ManyDefaults = 3 };

// The internal subset of a shape and the elements that follow it: 256 defaults of one element, then
// n redeclarations (4,000: 104 KB); n elements of 256 one-attribute lists each (64: 466 KB); a
// default of 4,000 characters, then n elements that take it (20,000: 83 KB); 256 defaults of one
// element, then n elements that take them (1,000: 9 KB).
std::pair<std::string, std::string> DefaultsOf(std::int64_t shape, int n)
{
    switch (shape)
    {
    case Redeclared:
        return {HostileXml::RedeclaredAttributeLists("COLLADA", 256, n), "<u/>"};
    case OneAttributeLists:
        return {HostileXml::OneAttributeLists("COLLADA", n, 256), "<e0/>"};
    case LongDefault:
        return {HostileXml::DefaultAttributeValue("COLLADA", 4000), HostileXml::ElementsNamed({"u"}, n)};
    default:
        return {HostileXml::RedeclaredAttributeLists("COLLADA", 256, 0), HostileXml::ElementsNamed({"u"}, n)};
    }
}

void AttributeDefaults(benchmark::State& state)
{
    const auto [subset, body] = DefaultsOf(state.range(0), static_cast<int>(state.range(1)));
    const bool control = state.range(2) == 1;
    LoadBounded(state, HostileXml::ColladaWith(body, control ? HostileXml::Comment(subset.size()) : subset));
}
BENCHMARK(AttributeDefaults)
    ->ArgNames({"shape", "n", "control"})
    ->ArgsProduct({{Redeclared}, {4000, 16000}, {0, 1}})
    ->ArgsProduct({{OneAttributeLists}, {16, 64}, {0, 1}})
    ->ArgsProduct({{LongDefault}, {20000, 80000}, {0, 1}})
    ->ArgsProduct({{ManyDefaults}, {1000, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Within the budgets: 2,000 distinct names, then elements of them in turn, against elements of
// one name; the names either spread over the toolkit's name table or all in one of its chains
// (the worst the budget leaves).
std::vector<std::string> NamesOf(std::int64_t kind)
{
    if (kind == InOneChain)
        return HostileXml::NamesInOneChain(2000);
    std::vector<std::string> names{"u"};
    for (int i = 1; kind == Distinct && i < 2000; ++i)
        names.push_back("u" + std::to_string(i));
    return names;
}

void NamesWithinBudget(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadBounded(state, HostileXml::LipfWith(HostileXml::ElementsNamed(NamesOf(state.range(1)), count)));
}
BENCHMARK(NamesWithinBudget)
    ->Args({200000, InOneChain})
    ->Args({200000, Distinct})
    ->Args({200000, OneName})
    ->Args({800000, InOneChain})
    ->Args({800000, Distinct})
    ->Args({800000, OneName})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
