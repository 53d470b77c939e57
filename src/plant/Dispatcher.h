#pragma once
// What the format dispatcher hands a reader, and the readers it knows.
#include "plant/Model.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvelin { namespace API { namespace Plant {

namespace Loader { class ImageShare; }

// One run of a reader. The file is at position 0. Each reader uses only what its format needs
// (some never touch lodBase or formatData).
struct ReaderCall
{
    Assets::File& file;
    Assets::Loader& loader; // opens companion files with file as parent
    ModelVariant& variant;  // empty; the reader appends levels
    bool* hasBillboardCloudLod;
    std::int32_t* lodBase;
    std::unique_ptr<FileFormatSpecificModelData>* formatData; // the model owns what is stored here
    int variantFlag;        // 1 while reading "default", 0 while reading "leafless"
    Loader::ImageShare& images; // texture images decoded once per load, for both runs
};

struct ReaderEntry
{
    const char* name;
    // Signature test; may read the file (the dispatcher seeks back to 0 after it).
    bool (*accepts)(Assets::File& file);
    void (*read)(const ReaderCall& call);
    // Read twice, "default" then "leafless", from position 0 each time.
    bool bothVariants;
};

// The readers in the order they are offered a file.
const ReaderEntry* GetReaders(std::size_t& count);

}}} // namespace Orvelin::API::Plant
