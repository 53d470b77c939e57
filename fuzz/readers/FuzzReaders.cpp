// libFuzzer entry for one reader, chosen at compile time: the txfc reader (both variants) or the
// package-listing reader. Every companion file a reader asks for is
// served from memory: a one-pixel PNG, or for listing entries a small TXF model.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/p3d/P3dReader.h"
#include "plant/readers/txfc/TxfcReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "OnePixelPng.h"

using namespace Orvelin::API;

namespace {

const char kTxf[] = "<?txf_version='0.91'?>\n";

Assets::File* ServeFromMemory(const char* name, void* userData)
{
    const Assets::Loader& loader = *static_cast<Assets::Loader*>(userData);
    const std::size_t length = std::strlen(name);
    if (length > 4 && std::strcmp(name + length - 4, ".txf") == 0)
        return loader.Load(reinterpret_cast<const unsigned char*>(kTxf), sizeof kTxf - 1);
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
        for (const bool leaf : {true, false})
        {
            Plant::ModelVariant variant;
            file->Seek(0);
            Plant::Loader::LoadTxfc(loader, variant, *file, &cloud, &lodBase, leaf);
        }
#elif defined(FUZZ_P3D)
        if (!Plant::Loader::IsP3dFile(*file))
            return 0;
        Plant::ModelVariant variant;
        Plant::Loader::LoadP3d(*file, &cloud, &lodBase, loader, variant, true);
#endif
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
