// Feeds arbitrary bytes to the LIPF signature test and reader. Exceptions are the reader's way
// to refuse input; anything else (a crash, a sanitizer report, a hang) is a finding.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Extensions.h"
#include "plant/Model.h"
#include "plant/readers/lipf/LipfReader.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>

using namespace Orvelin::API;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Assets::Loader loader;
    static const bool quiet = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
#ifdef LIPF_FUZZ_SKELETON_ONLY
        Plant::Orv_EnableMeshLoader(false);
#endif
        return true;
    }();
    (void)quiet;
    if (size > 1u << 20)
        return 0;
    try
    {
        const std::unique_ptr<Assets::File> file(loader.Load(data, static_cast<unsigned>(size)));
        if (!Plant::Loader::IsLipfFile(*file))
            return 0;
        std::unique_ptr<Plant::FileFormatSpecificModelData> formatData;
        Plant::ModelVariant variant;
        bool billboard = false;
        Plant::Loader::LoadLipf(formatData, *file, loader, variant, billboard);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
