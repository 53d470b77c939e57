// Feeds arbitrary bytes through the 3dm reader as the dispatcher runs it: the signature test,
// then the load with its reader glue (the whole-file read, the table reading, collecting every
// object with every mesh operation, the plant mesh it makes). Every linked file the input names
// is served from memory as the input itself, so nesting and the link budgets are fuzzed too.
// Exceptions are the reader's way to refuse input; anything else (a crash, a sanitizer report, a
// hang, an out-of-memory) is a finding.
//   build-fuzz/fuzz/fuzz_rhino3dm -dict=fuzz/rhino3dm.dict -rss_limit_mb=2048 -timeout=10 \
//       corpus-dir fuzz/corpus/rhino3dm tests/fixtures/3dm
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/3dm/Reader.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>

using namespace Orvelin::API;

namespace {

struct Input {
    const Assets::Loader* loader = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Every name a linked definition gives opens the input once more.
Assets::File* ServeInput(const char*, void* userData)
{
    const Input& input = *static_cast<const Input*>(userData);
    return input.loader->Load(input.data, static_cast<unsigned>(input.size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Assets::Loader loader;
    static Input input;
    static const bool ready = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
        input.loader = &loader;
        loader.SetFileFilter(&ServeInput, &input);
        return true;
    }();
    (void)ready;
    if (size > 1u << 20)
        return 0;
    input.data = data;
    input.size = size;
    try
    {
        const std::unique_ptr<Assets::File> file(loader.Load(data, static_cast<unsigned>(size)));
        if (!Plant::Loader::Rhino3dm::Is3dmFile(*file))
            return 0;
        Plant::ModelVariant variant;
        bool billboard = false;
        std::int32_t lodBase = 0;
        Plant::Loader::Rhino3dm::Load3dm(*file, loader, variant, &billboard, &lodBase);
        if (variant.size() != 1 || variant[0].size() != 1)
            __builtin_trap();
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
