// Feeds arbitrary archives to the GSPT signature test and reader. The input is what a model file
// holds inside its bzip2 stream; the target compresses it itself, so that mutations reach the
// archive reader instead of failing the stream's checksum. Exceptions are the reader's way to
// refuse input; anything else (a crash, a sanitizer report, a leak, a hang, memory beyond the
// limit) is a finding.
//   build-fuzz/fuzz/fuzz_gspt -dict=fuzz/gspt.dict -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
//       corpus-dir fuzz/corpus/gspt
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/gspt/GsptReader.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

using namespace Orvelin::API;

namespace {

// bzip2 with the smallest block size: the quickest to make, and as good a stream to the reader.
std::string Compress(const std::uint8_t* data, std::size_t size)
{
    std::string compressed;
    boost::iostreams::filtering_ostream stream;
    stream.push(boost::iostreams::bzip2_compressor(boost::iostreams::bzip2_params(1)));
    stream.push(boost::iostreams::back_inserter(compressed));
    stream.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    stream.reset();
    return compressed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Assets::Loader loader;
    if (size > 1u << 20)
        return 0;
    const std::string compressed = Compress(data, size);
    const std::unique_ptr<Assets::File> file(
        loader.Load(reinterpret_cast<const unsigned char*>(compressed.data()), unsigned(compressed.size())));
    try
    {
        if (!Plant::Loader::IsGsptFile(*file))
            return 0;
        file->Seek(0);
        Plant::ModelVariant variant;
        bool cloud = false;
        std::unique_ptr<Plant::FileFormatSpecificModelData> model;
        Plant::Loader::LoadGspt(variant, *file, &cloud, &model);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
