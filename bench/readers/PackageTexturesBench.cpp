// Models in a 7z package that name many texture entries of the same package, each loaded in turns
// with its control, the same model naming one entry throughout, in one process:
//  - a TXF entry whose Textures block names N different one-pixel PNG entries (N = 2,000 and
//    8,000 in a solid package; 2,000 in a package of one block per entry);
//  - a txfc entry whose 4,000 records name 4,000 different one-pixel PNG entries (both variants).
// Each load opens the model entry by its package path, as a host does. Reported: the processor
// time of a load (the machine may be busy with other builds), the control's, their ratio, and the
// time of the same model with its images unpacked on disk, which decodes as many different images
// without a package. Beside them, the same images named against the package's order, each beside
// the model naming them in archive order:
//  - backwards, and shuffled (a fixed shuffle), by TXF and by txfc models;
//  - the last image by as many spellings ("d0/../textures/...", "d1/../textures/...", ...), beside
//    the model naming it by one spelling as often;
//  - a COLLADA model naming two images backwards behind N stored entries of a block each, every
//    other one damaged (N = 1,000, 2,000 and 4,000), beside the model naming them forwards: an
//    entry that fails to decode must not cost the entries asked for after it a reading of all
//    that lies before it.
// The packages are made with 7zz.
#include "ColladaDocuments.h"
#include "Packages.h"
#include "ReaderBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;

namespace {

const std::string& Folder()
{
    static const std::string folder = ReaderBench::TempFolder("arbor-bench-package-textures");
    return folder;
}

// A 1 x 1 PNG with alpha, made with ImageMagick.
const std::string& OnePixelPng()
{
    static const std::string bytes = [] {
        const std::string path = Folder() + "/one.png";
        const std::vector<std::string> convert = {"convert", "-size", "1x1", "xc:rgba(10,200,10,0.5)", "-strip",
                                                  "PNG32:" + path};
        if (ArborTest::Run(convert, Folder()) != 0)
            throw std::runtime_error("convert failed for " + path);
        return ArborTest::ReadWholeFile(path);
    }();
    return bytes;
}

std::string ImageName(unsigned i)
{
    char name[32];
    std::snprintf(name, sizeof name, "textures/t%05u.png", i);
    return name;
}

// The names a model gives: `count` different images, or the first one `count` times.
std::vector<std::string> Names(unsigned count, bool different)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back(ImageName(different ? i : 0));
    return names;
}

std::string TxfNaming(const std::vector<std::string>& names)
{
    std::string text = "<?txf_version='0.91'?>\n<Textures>\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "<tex_number> " + std::to_string(i + 1) + " </tex_number>\n<tex_name> " + names[i] + " </tex_name>\n";
    return text + "</Textures>\n";
}

// The kinds of model entry.
enum class Model { Txf, Txfc };

// A package of a model entry naming `count` images (different ones, or the first throughout) and
// `count` one-pixel PNG entries, made once; the path of the model entry.
std::string ModelEntry(Model kind, unsigned count, bool different, bool solid)
{
    const bool txf = kind == Model::Txf;
    const std::string name = std::string(txf ? "txf-" : "txfc-") + (different ? "different-" : "one-") +
                             std::to_string(count) + (solid ? "-solid" : "-blocks") + ".verdalis";
    const std::string model = txf ? "model.txf" : "model.txfc2";
    const std::string package = Folder() + "/" + name;
    if (!std::filesystem::exists(package))
    {
        const std::vector<std::string> names = Names(count, different);
        std::vector<ArborTest::StagedFile> files = {{model, txf ? TxfNaming(names) : ReaderBench::TxfcNaming(names)}};
        for (unsigned i = 0; i < count; ++i)
            files.push_back({ImageName(i), OnePixelPng()});
        ArborTest::MakePackage(Folder(), name, files, {solid ? "-ms=on" : "-ms=off"});
    }
    return package + "/" + model;
}

// The same model and images unpacked into a folder of their own (by 7zz); the model's path there.
std::string Unpacked(const std::string& modelInPackage)
{
    const std::filesystem::path entry(modelInPackage);
    const std::filesystem::path package = entry.parent_path();
    const std::filesystem::path folder = package.string() + ".unpacked";
    if (!std::filesystem::exists(folder))
    {
        std::filesystem::create_directories(folder);
        if (ArborTest::Run({"7zz", "x", "-bd", "-y", "-o" + folder.string(), package.string()}, Folder()) != 0)
            throw std::runtime_error("7zz failed for " + package.string());
    }
    return (folder / entry.filename()).string();
}

// How a model names the images of its package.
enum class Order { Archive, Backwards, Shuffled, Spellings, OneSpelling };

const char* const kOrderNames[] = {"archive", "backwards", "shuffled", "spellings", "one-spelling"};

// `count` image names in the given order: the images in archive order (7zz packs files of one
// extension by name), backwards or shuffled; or the last image `count` times, by as many
// spellings or by one.
std::vector<std::string> Ordered(unsigned count, Order order)
{
    std::vector<std::string> names = Names(count, true);
    switch (order)
    {
    case Order::Archive: break;
    case Order::Backwards: std::reverse(names.begin(), names.end()); break;
    case Order::Shuffled: std::shuffle(names.begin(), names.end(), std::mt19937(54)); break;
    case Order::Spellings:
        for (unsigned i = 0; i < count; ++i)
            names[i] = "d" + std::to_string(i) + "/../" + ImageName(count - 1);
        break;
    case Order::OneSpelling: names.assign(count, ImageName(count - 1)); break;
    }
    return names;
}

// A package of `count` one-pixel PNG entries and a model entry for each order, made once; the path
// of the model entry for this order. The images must lie in the package in name order.
std::string OrderedModel(Model kind, unsigned count, bool solid, Order order)
{
    const bool txf = kind == Model::Txf;
    const std::string name = std::string(txf ? "txf-" : "txfc-") + "orders-" + std::to_string(count) +
                             (solid ? "-solid" : "-blocks") + ".verdalis";
    const std::string package = Folder() + "/" + name;
    const auto modelName = [&](Order o) {
        return std::string(kOrderNames[int(o)]) + (txf ? ".txf" : ".txfc2");
    };
    if (!std::filesystem::exists(package))
    {
        std::vector<ArborTest::StagedFile> files;
        for (Order o : {Order::Archive, Order::Backwards, Order::Shuffled, Order::Spellings, Order::OneSpelling})
        {
            const std::vector<std::string> names = Ordered(count, o);
            files.push_back({modelName(o), txf ? TxfNaming(names) : ReaderBench::TxfcNaming(names)});
        }
        for (unsigned i = 0; i < count; ++i)
            files.push_back({ImageName(i), OnePixelPng()});
        ArborTest::MakePackage(Folder(), name, files, {solid ? "-ms=on" : "-ms=off"});
        std::vector<std::string> images;
        for (const ArborTest::SltEntry& entry : ArborTest::ListWith7zz(package))
            if (entry.path.rfind("textures/", 0) == 0)
                images.push_back(entry.path);
        if (images != Names(count, true))
            throw std::runtime_error("7zz did not pack the images by name in " + package);
    }
    return package + "/" + modelName(order);
}

// The case, its control and the case unpacked on disk in turns: the time reported is the case's;
// the unpacked case is what naming the different images costs without a package.
void RunBesideControl(benchmark::State& state, const std::string& model, const std::string& control)
{
    const std::string unpacked = Unpacked(model);
    Assets::Loader loader;
    ReaderBench::LoadModel(loader, control); // warm-up: page cache and decoder start-up
    ReaderBench::LoadModel(loader, unpacked);
    double caseSeconds = 0, controlSeconds = 0, unpackedSeconds = 0;
    for (auto _ : state)
    {
        const double seconds = ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(loader, model); });
        state.SetIterationTime(seconds);
        caseSeconds += seconds;
        controlSeconds += ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(loader, control); });
        unpackedSeconds += ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(loader, unpacked); });
    }
    state.counters["case_ms"] = 1000 * caseSeconds / double(state.iterations());
    state.counters["control_ms"] = 1000 * controlSeconds / double(state.iterations());
    state.counters["unpacked_ms"] = 1000 * unpackedSeconds / double(state.iterations());
    state.counters["ratio"] = caseSeconds / controlSeconds;
    state.counters["over_unpacked"] = caseSeconds / unpackedSeconds;
}

// Arguments: the number of image names, and 1 for a solid package.
void BM_TxfNamingPackageImages(benchmark::State& state)
{
    const unsigned count = unsigned(state.range(0));
    const bool solid = state.range(1) != 0;
    RunBesideControl(state, ModelEntry(Model::Txf, count, true, solid), ModelEntry(Model::Txf, count, false, solid));
}

void BM_TxfcNamingPackageImages(benchmark::State& state)
{
    const unsigned count = unsigned(state.range(0));
    RunBesideControl(state, ModelEntry(Model::Txfc, count, true, true), ModelEntry(Model::Txfc, count, false, true));
}

// The case and its control in turns: the time reported is the case's.
void RunCaseBesideControl(benchmark::State& state, const std::string& model, const std::string& control)
{
    Assets::Loader loader;
    ReaderBench::LoadModel(loader, control); // warm-up
    double caseSeconds = 0, controlSeconds = 0;
    for (auto _ : state)
    {
        const double seconds = ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(loader, model); });
        state.SetIterationTime(seconds);
        caseSeconds += seconds;
        controlSeconds += ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(loader, control); });
    }
    state.counters["case_ms"] = 1000 * caseSeconds / double(state.iterations());
    state.counters["control_ms"] = 1000 * controlSeconds / double(state.iterations());
    state.counters["ratio"] = caseSeconds / controlSeconds;
}

// The model naming the images against the package's order beside the one naming them in archive
// order. Arguments: the number of image names, 1 for a solid package, the order.
void RunOrder(benchmark::State& state, Model kind)
{
    const unsigned count = unsigned(state.range(0));
    const bool solid = state.range(1) != 0;
    const Order order = Order(state.range(2));
    const Order control = order == Order::Spellings ? Order::OneSpelling : Order::Archive;
    state.SetLabel(std::string(kOrderNames[int(order)]) + " beside " + kOrderNames[int(control)]);
    RunCaseBesideControl(state, OrderedModel(kind, count, solid, order), OrderedModel(kind, count, solid, control));
}

void BM_TxfPackageImageOrders(benchmark::State& state) { RunOrder(state, Model::Txf); }
void BM_TxfcPackageImageOrders(benchmark::State& state) { RunOrder(state, Model::Txfc); }

// The entries a package holds before its images, every other one damaged.
const std::size_t kDamagedEntrySize = 1000;

std::string DamagedEntryName(unsigned i)
{
    char name[32];
    std::snprintf(name, sizeof name, "d/%05u.bin", i);
    return name;
}

// The damage: one data byte of every other entry changed, which only the entry's CRC tells. Stored
// entries of a block each lie one after the other behind the 32 bytes of the start header, in
// archive order; each is checked to be there before it is changed.
std::string Damaged(std::string package, const std::vector<ArborTest::StagedFile>& entries)
{
    for (std::size_t i = 0; i < entries.size(); i += 2)
    {
        const std::size_t offset = 32 + i * kDamagedEntrySize;
        if (package.compare(offset, kDamagedEntrySize, entries[i].content) != 0)
            throw std::runtime_error("the entries do not lie where stored entries of a block each do");
        char& byte = package[offset + kDamagedEntrySize / 2];
        byte = char(byte ^ 0x5A);
    }
    return package;
}

// A package of `count` damaged and intact entries, then two model entries and the images t1.png and
// t2.png (in 7zz's order, by name), stored one block each, made once; the path of the model entry
// naming the images backwards (t2, then t1), or forwards.
std::string ModelBehindDamage(unsigned count, bool backwards)
{
    const std::string package = Folder() + "/damaged-" + std::to_string(count) + "-blocks.verdalis";
    const std::string model = backwards ? "model-backwards.dae" : "model-forwards.dae";
    if (std::filesystem::exists(package))
        return package + "/" + model;
    std::vector<ArborTest::StagedFile> entries;
    std::vector<std::string> order;
    for (unsigned i = 0; i < count; ++i)
    {
        entries.push_back({DamagedEntryName(i), std::string(kDamagedEntrySize, char('a' + i % 26))});
        order.push_back(entries.back().path);
    }
    std::vector<ArborTest::StagedFile> files = entries;
    files.insert(files.end(), {{"model-backwards.dae", ColladaDocument::Naming({"t2.png", "t1.png"})},
                               {"model-forwards.dae", ColladaDocument::Naming({"t1.png", "t2.png"})},
                               {"t1.png", OnePixelPng()},
                               {"t2.png", OnePixelPng()}});
    order.insert(order.end(), {"model-backwards.dae", "model-forwards.dae", "t1.png", "t2.png"});
    const std::string intact =
        ArborTest::MakePackage(Folder(), "intact-" + std::to_string(count) + ".verdalis", files, {"-mx=0", "-ms=off"});
    std::vector<std::string> packed;
    for (const ArborTest::SltEntry& entry : ArborTest::ListWith7zz(intact))
        if (!entry.isFolder)
            packed.push_back(entry.path);
    if (packed != order)
        throw std::runtime_error("7zz did not pack the entries by name in " + intact);
    ArborTest::WriteWholeFile(package, Damaged(ArborTest::ReadWholeFile(intact), entries));
    std::filesystem::remove(intact);
    return package + "/" + model;
}

// Argument: the number of entries before the images.
void BM_ColladaImagesBehindDamagedEntries(benchmark::State& state)
{
    const unsigned count = unsigned(state.range(0));
    state.SetLabel("backwards beside forwards");
    RunCaseBesideControl(state, ModelBehindDamage(count, true), ModelBehindDamage(count, false));
}

BENCHMARK(BM_TxfNamingPackageImages)
    ->Args({2000, 1})
    ->Args({8000, 1})
    ->Args({2000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_TxfcNamingPackageImages)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TxfPackageImageOrders)
    ->Args({8000, 1, int(Order::Backwards)})
    ->Args({8000, 1, int(Order::Shuffled)})
    ->Args({8000, 1, int(Order::Spellings)})
    ->Args({4000, 0, int(Order::Backwards)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_TxfcPackageImageOrders)
    ->Args({4000, 1, int(Order::Backwards)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// One turn each: a load that reads the package again for every damaged entry takes seconds at
// N = 4,000.
BENCHMARK(BM_ColladaImagesBehindDamagedEntries)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
