// Loads a generated COLLADA grid of 1,000,000 triangles (positions, normals, texture coordinates,
// two materials) through the format dispatcher, and runs "assimp info" on the same file once for
// comparison. Reports triangles, the process's peak resident memory, and assimp's time and peak
// memory beside the time per load.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

// Passed to posix_spawn so that assimp runs with this process's environment.
extern char** environ;

using namespace Orvelin::API;

namespace {

// Vertices per side: 708 x 708 = 501,264 vertices, which form 707 x 707 quads of two triangles
// each.
constexpr int kSide = 708; // 707 x 707 quads x 2 = 999,698 triangles

// The accessor that tells a reader how to walk a float array: items of params.size() numbers.
std::string Accessor(const std::string& array, int count, const std::string& params)
{
    // The stride is the number of param letters: "XYZ" gives stride 3 with params X, Y and Z, and
    // "ST" gives stride 2.
    std::string text = "<technique_common><accessor source=\"#" + array + "\" count=\"" + std::to_string(count) +
                       "\" stride=\"" + std::to_string(params.size()) + "\">";
    for (char p : params)
        text += std::string("<param name=\"") + p + "\" type=\"float\"/>";
    return text + "</accessor></technique_common>";
}

// One grid geometry with two triangles elements (left and right half), Y-up, in centimetres.
std::string WriteGrid(const std::string& path)
{
    // Written straight to the file so that generating it does not raise the peak memory measured.
    std::ofstream d(path, std::ios::binary);
    // The positions array holds 3 x 708 x 708 = 1,503,792 floats.
    d << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COLLADA version=\"1.4.1\">\n"
         "<asset><unit meter=\"0.01\"/><up_axis>Y_UP</up_axis></asset>\n"
         "<library_effects><effect id=\"a-fx\"><profile_COMMON><technique><phong><diffuse><color>0.2 0.6 0.1 1</color>"
         "</diffuse></phong></technique></profile_COMMON></effect><effect id=\"b-fx\"><profile_COMMON><technique>"
         "<lambert><diffuse><color>0.5 0.3 0.1 1</color></diffuse></lambert></technique></profile_COMMON></effect>"
         "</library_effects>\n<library_materials><material id=\"a\"><instance_effect url=\"#a-fx\"/></material>"
         "<material id=\"b\"><instance_effect url=\"#b-fx\"/></material></library_materials>\n"
         "<library_geometries><geometry id=\"grid\"><mesh>\n<source id=\"p\"><float_array id=\"pa\" count=\""
      << 3 * kSide * kSide << "\">";
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            d << x * 0.5 << ' ' << (x * y % 7) * 0.1 << ' ' << y * 0.5 << '\n';
    // One normal (0 1 0) serves every corner through index 0, which keeps the file smaller than a
    // per-vertex normal array would.
    d << "</float_array>" << Accessor("pa", kSide * kSide, "XYZ") << "</source>\n<source id=\"n\"><float_array id=\"na\" "
         "count=\"3\">0 1 0</float_array>" << Accessor("na", 1, "XYZ") << "</source>\n"
         "<source id=\"t\"><float_array id=\"ta\" count=\"" << 2 * kSide * kSide << "\">";
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            d << x / double(kSide - 1) << ' ' << y / double(kSide - 1) << '\n';
    d << "</float_array>" << Accessor("ta", kSide * kSide, "ST") << "</source>\n<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n";
    for (int half = 0; half < 2; ++half)
    {
        // With 707 quad columns, half 0 takes columns 0 to 352 (x1 = 353) and half 1 takes 353 to
        // 706. That gives 2 x 353 x 707 = 499,142 and 2 x 354 x 707 = 500,556 triangles, together
        // 999,698.
        const int x0 = half * (kSide - 1) / 2, x1 = half ? kSide - 1 : (kSide - 1) / 2;
        d << "<triangles count=\"" << 2 * (x1 - x0) * (kSide - 1) << "\" material=\"" << (half ? "mb" : "ma")
          << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#n\" "
             "offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\"/><p>";
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = x0; x < x1; ++x)
            {
                // a is the quad's corner, b the next one along x, c the one a row further on, and
                // e the corner diagonally opposite a.
                const int a = y * kSide + x, b = a + 1, c = a + kSide, e = c + 1;
                // Each corner writes position, normal and texcoord indices for offsets 0, 1 and 2.
                // The texcoord index equals the position index because both arrays follow the same
                // grid order.
                for (int i : {a, c, b, b, c, e})
                    d << i << " 0 " << i << ' ';
            }
        d << "</p></triangles>\n";
    }
    // The symbols ma and mb on the two triangles elements are bound here to materials a and b.
    d << "</mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"s\"><node id=\"grid-node\">"
         "<instance_geometry url=\"#grid\"><bind_material><technique_common><instance_material symbol=\"ma\" "
         "target=\"#a\"/><instance_material symbol=\"mb\" target=\"#b\"/></technique_common></bind_material>"
         "</instance_geometry></node></visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
    return path;
}

const std::string& GridPath()
{
    // Written on first call and shared by both benchmarks, so assimp reads the same file the
    // loader does.
    static const std::string path = WriteGrid("/tmp/bench_collada_grid.dae");
    return path;
}

// Runs "assimp info path" once; seconds and peak resident kilobytes, or false without the tool.
bool RunAssimp(const std::string& path, double& seconds, long& peakKb)
{
    // posix_spawn, unlike posix_spawnp, does not search PATH, so the tool must be at this exact
    // path.
    const char* const argv[] = {"/usr/bin/assimp", "info", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn, seconds and peakKb are left as they were.
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this child alone. ru_maxrss is then in kilobytes, which the
    // caller divides by 1024 for MB.
    wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKb = usage.ru_maxrss;
    // A child killed by a signal, or one exiting with a nonzero status, counts as not run.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LoadColladaGrid(benchmark::State& state)
{
    const std::string& path = GridPath();
    Assets::Loader loader;
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    std::size_t triangles = 0;
    std::cout.setstate(std::ios::failbit);
    for (auto _ : state)
    {
        const std::unique_ptr<Assets::File> file(loader.Load(path.c_str(), nullptr));
        Plant::ModelHandle model = Plant::LoadModel(&view, loader, *file);
        // Reset for each load, so the counter reports the meshes of the last load, summed over all
        // of its meshes.
        triangles = 0;
        for (std::size_t m = 0; m < Plant::GetNumMeshes(model, 0); ++m)
        {
            const Plant::Triangle* first;
            std::size_t count;
            Plant::GetMesh(model, m, 0)->GetTriangles(first, count);
            triangles += count;
        }
        Plant::DestroyModel(model);
    }
    std::cout.clear();
    Plant::DestroyView(&view);
    rusage usage{};
    // RUSAGE_SELF covers this process from its start, including grid generation, but not the
    // assimp child that runs in its own process.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
}
// A single iteration, since each load reads the whole file.
BENCHMARK(LoadColladaGrid)->Unit(benchmark::kMillisecond)->Iterations(1);

void AssimpInfoGrid(benchmark::State& state)
{
    const std::string& path = GridPath();
    double seconds = 0.0;
    long peakKb = 0;
    for (auto _ : state)
        if (!RunAssimp(path, seconds, peakKb))
        {
            // Returning here leaves the assimp counters unset for a run where assimp did not start
            // or failed.
            state.SkipWithError("assimp info did not run");
            return;
        }
    state.counters["assimp_seconds"] = seconds;
    state.counters["assimp_peak_rss_mb"] = peakKb / 1024.0;
}
BENCHMARK(AssimpInfoGrid)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
