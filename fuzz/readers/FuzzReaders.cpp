// libFuzzer entry for one reader, chosen at compile time: the txfc reader or the TXF reader (both
// run as the format dispatcher runs them, sharing one load's images), the package-listing reader
// (both variants). Every companion file a reader asks for is served from memory, chosen by the
// name's extension: a small TXF model for ".txf" and a small txfc model for ".txfc2" (so that
// listings reach both model readers), a one-pixel PNG for the rest.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/Companion.h"
#include "plant/readers/p3d/P3dReader.h"
#include "plant/readers/txf/TxfReader.h"
#include "plant/readers/txfc/TxfcReader.h"
#include "txfc/TxfcWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "OnePixelPng.h"

using namespace Orvelin::API;

namespace {

const char kTxf[] = "<?txf_version='0.91'?>\n<Textures> <tex_number> 1 </tex_number> <tex_name> a.png </tex_name> "
                    "</Textures>\n";

// One lit triangle, a leaf cloud of two levels and a leafless cloud of one: every part of the
// txfc reader runs on it.
std::vector<unsigned char> SmallTxfc()
{
    using namespace Plant::Loader;
    TxfcFile f;
    std::memset(&f.header, 0, sizeof f.header);
    f.header.texelFactor = 1.0f;
    f.header.scale0 = 1.0f;
    f.materialGroups = {{{{0.5f, 0.5f, 0.5f}, 0, {0, 0, 0}, 8}}};
    TxfcMeshRecord<TxfcVertex> record;
    record.textureName = "leaf.png";
    record.vertices.resize(3);
    for (TxfcVertex& v : record.vertices)
    {
        std::memset(&v, 0, sizeof v);
        v.normal[2] = 1.0f;
    }
    record.indices = {0, 1, 2};
    f.meshes = {record};
    f.leafTable = {0, 1, 2};
    f.leaflessTable = {0, 1};
    f.leaflessGroup.textureName = "cloud.png";
    f.leaflessGroup.normalMapName = "cloud_N.png";
    f.leaflessGroup.vertices.resize(16);
    f.leafGroup.vertices.resize(28);
    return ArborTools::WriteTxfc(f);
}

bool EndsWith(const char* name, const char* suffix)
{
    const std::size_t length = std::strlen(name), size = std::strlen(suffix);
    return length > size && std::strcmp(name + length - size, suffix) == 0;
}

Assets::File* ServeFromMemory(const char* name, void* userData)
{
    static const std::vector<unsigned char> txfc = SmallTxfc();
    const Assets::Loader& loader = *static_cast<Assets::Loader*>(userData);
    if (EndsWith(name, ".txf"))
        return loader.Load(reinterpret_cast<const unsigned char*>(kTxf), sizeof kTxf - 1);
    if (EndsWith(name, ".txfc2"))
        return loader.Load(txfc.data(), static_cast<unsigned>(txfc.size()));
    return loader.Load(kOnePixelPng, sizeof kOnePixelPng);
}

Assets::Loader& FuzzLoader()
{
    static Assets::Loader loader;
    static bool ready = false;
    if (!ready)
    {
        loader.SetFileFilter(&ServeFromMemory, &loader);
        ready = true;
    }
    return loader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Assets::Loader& loader = FuzzLoader();
    const std::unique_ptr<Assets::File> file(loader.Load(data, static_cast<unsigned>(size)));
    bool cloud = false;
    std::int32_t lodBase = 0;
    try
    {
#if defined(FUZZ_TXFC)
        if (!Plant::Loader::IsTxfcFile(*file))
            return 0;
        Plant::Loader::ImageShare share;
        Plant::Loader::CompanionImages images(share, loader, *file, std::string());
        for (const bool leaf : {true, false})
        {
            Plant::ModelVariant variant;
            file->Seek(0);
            Plant::Loader::LoadTxfc(images, variant, *file, &cloud, &lodBase, leaf);
        }
#elif defined(FUZZ_TXF)
        if (!Plant::Loader::IsTxfFile(*file))
            return 0;
        Plant::Loader::ImageShare share;
        Plant::Loader::CompanionImages images(share, loader, *file, std::string());
        Plant::ModelVariant variant;
        Plant::Loader::LoadTxf(variant, *file, images, &cloud);
#elif defined(FUZZ_P3D)
        if (!Plant::Loader::IsP3dFile(*file))
            return 0;
        Plant::Loader::ImageShare share;
        for (const bool leaf : {true, false})
        {
            Plant::ModelVariant variant;
            file->Seek(0);
            Plant::Loader::LoadP3d(*file, &cloud, &lodBase, loader, variant, leaf, share);
        }
#endif
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
