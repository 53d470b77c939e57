// Feeds arbitrary bytes to the COLLADA signature test and reader. Exceptions are the reader's way
// to refuse input; anything else (a crash, a sanitizer report, a hang) is a finding.
//   build-fuzz/fuzz/fuzz_collada -dict=fuzz/collada.dict -max_len=8192 corpus-dir fuzz/corpus/collada
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/collada/ColladaReader.h"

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
        return true;
    }();
    (void)quiet;
    if (size > 1u << 20)
        return 0;
    try
    {
        const std::unique_ptr<Assets::File> file(loader.Load(data, static_cast<unsigned>(size)));
        if (!Plant::Loader::IsColladaFile(*file))
            return 0;
        Plant::ModelVariant variant;
        bool billboard = false;
        Plant::Loader::LoadCollada(variant, *file, loader, billboard);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
