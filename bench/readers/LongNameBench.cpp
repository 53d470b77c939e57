// A TXF model naming one texture by a name of many folders ("a/a/.../t.png", N components) beside
// its control, a name of the same length that is one component ("aaa...a.png"), loaded in turns in
// one process: the model on disk, and the model as an entry of a 7z package whose texture name
// therefore lies inside the package. Neither texture is there, so every load ends in the reader's
// "cannot open" error, the same for the case and its control; what is measured is what finding
// the name's file or entry costs. Reported: the processor time of a load, the control's, and
// their ratio. The package is made with 7zz.
#include "Packages.h"
#include "ReaderBench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using namespace Orvelin::API;

namespace {

const std::string& Folder()
{
    static const std::string folder = ReaderBench::TempFolder("arbor-bench-long-name");
    return folder;
}

std::string ManyFolders(std::size_t components)
{
    std::string name;
    name.reserve(2 * components + 4);
    for (std::size_t i = 1; i < components; ++i)
        name += "a/";
    return name + "t.png";
}

std::string OneComponentAsLong(std::size_t length)
{
    return std::string(length - 4, 'a') + ".png";
}

std::string TxfNaming(const std::string& name)
{
    return "<?txf_version='0.91'?>\n<Textures>\n<tex_number> 1 </tex_number>\n<tex_name> " + name +
           " </tex_name>\n</Textures>\n";
}

// The model naming a texture by `name`, on disk or as the entry of a package of its own; made once.
std::string ModelNaming(const std::string& label, const std::string& name, bool inPackage)
{
    const std::string file = label + (inPackage ? ".verdalis" : ".txf");
    const std::string path = Folder() + "/" + file;
    if (!std::filesystem::exists(path))
    {
        if (inPackage)
            ArborTest::MakePackage(Folder(), file, {{"model.txf", TxfNaming(name)}}, {});
        else
            ArborTest::WriteWholeFile(path, TxfNaming(name));
    }
    return inPackage ? path + "/model.txf" : path;
}

// The load's error text: every load here fails, as the texture is not there.
std::string FailedLoad(Assets::Loader& loader, const std::string& model)
{
    try
    {
        ReaderBench::LoadModel(loader, model);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    throw std::runtime_error("the texture of " + model + " loaded");
}

// Arguments: the number of components, and 1 for the model inside a package.
void BM_TxfTextureNameOfManyFolders(benchmark::State& state)
{
    const std::size_t components = std::size_t(state.range(0));
    const bool inPackage = state.range(1) != 0;
    const std::string name = ManyFolders(components);
    const std::string tag = std::to_string(components) + (inPackage ? "-package" : "-disk");
    const std::string model = ModelNaming("many-" + tag, name, inPackage);
    const std::string control = ModelNaming("one-" + tag, OneComponentAsLong(name.size()), inPackage);
    Assets::Loader loader;
    FailedLoad(loader, control); // warm-up: page cache
    double caseSeconds = 0, controlSeconds = 0;
    for (auto _ : state)
    {
        const double seconds = ReaderBench::CpuSecondsOf([&] { FailedLoad(loader, model); });
        state.SetIterationTime(seconds);
        caseSeconds += seconds;
        controlSeconds += ReaderBench::CpuSecondsOf([&] { FailedLoad(loader, control); });
    }
    state.counters["case_ms"] = 1000 * caseSeconds / double(state.iterations());
    state.counters["control_ms"] = 1000 * controlSeconds / double(state.iterations());
    state.counters["ratio"] = caseSeconds / controlSeconds;
}

BENCHMARK(BM_TxfTextureNameOfManyFolders)
    ->Args({64000, 0})
    ->Args({512000, 0})
    ->Args({64000, 1})
    ->Args({512000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
