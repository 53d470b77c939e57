// Feeds arbitrary bytes to the LIPF signature test and reader. Exceptions are the reader's way
// to refuse input; anything else (a crash, a sanitizer report, a hang) is a finding.
//   build-fuzz/fuzz/fuzz_lipf -dict=fuzz/lipf.dict -max_len=16384 -len_control=0
//       -rss_limit_mb=2048 -timeout=10 corpus-dir fuzz/corpus/lipf
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Extensions.h"
#include "plant/Model.h"
#include "plant/readers/lipf/LipfReader.h"

#include <xercesc/util/PlatformUtils.hpp>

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
        // The readers start and stop the XML toolkit around every parse; held started here, each
        // stop only counts down instead of tearing down and rebuilding the toolkit's tables for
        // every input, which left most of the time to that.
        xercesc::XMLPlatformUtils::Initialize();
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
