// Makes the seed corpus of fuzz_gspt from GSPT model files: for each, the archive inside it and
// the archive of the same model saved in the other kind, both uncompressed.
//   build-fuzz/fuzz/fuzz_gspt_seeds fuzz/corpus/gspt tests/fixtures/gspt/*.gspt
#include "gspt/ModelFile.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

using namespace Orvelin::Gspt::Data;

namespace {

// Widens each byte to one wide character, which keeps only ASCII paths intact.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Unpacks a saved model's bzip2 stream to the raw archive, which fuzz_gspt compresses again
// itself.
void Decompress(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    boost::iostreams::filtering_istream stream;
    stream.push(boost::iostreams::bzip2_decompressor());
    stream.push(in);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    boost::iostreams::copy(stream, out);
    if (!out)
        throw std::runtime_error("cannot write " + to);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER MODEL-FILE...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try
    {
        for (int i = 2; i < argc; ++i)
        {
            const std::string path = argv[i];
            const std::unique_ptr<IModel> model = LoadModelFile(Wide(path));
            // A file that does not load ends the whole run with status 1 via the catch below.
            if (!model)
                throw std::runtime_error(path + " is no GSPT model file");
            // The stem runs from after the last '/' to the first '.', e.g. "dir/oak.v2.gspt" gives
            // "oak"; with no '/' npos + 1 wraps to 0.
            std::string stem = path.substr(path.find_last_of('/') + 1);
            stem = stem.substr(0, stem.find('.'));
            // Every model is saved in both kinds, text then binary, each unpacked to a "-text" or
            // "-binary" seed.
            for (bool binary : {false, true})
            {
                const std::string saved = folder + "/" + stem + (binary ? ".gsptb" : ".gspt");
                SaveModel(model.get(), Wide(saved), binary);
                Decompress(saved, folder + "/" + stem + (binary ? "-binary" : "-text"));
                // The compressed intermediate is deleted so the folder holds only seeds.
                std::remove(saved.c_str());
            }
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
