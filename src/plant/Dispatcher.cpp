#include "plant/Dispatcher.h"

#include "assets/File.h"
#include "plant/readers/Companion.h"
#include "plant/readers/xml/XmlDocumentShare.h"

#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

#define PLANT_READER(name, bothVariants)                     \
    namespace Loader { namespace name {                      \
    bool Accepts(Assets::File& file);                        \
    void Read(const ReaderCall& call);                       \
    } }
#include "plant/ReaderList.h"
#undef PLANT_READER

namespace Loader { namespace ThreeDs {

// A 3ds file is recognised by its main chunk id "MM" and accepted, but nothing is read from it.
bool Accepts(Assets::File& file)
{
    if (file.GetLength() < 2)
        return false;
    unsigned char id[2];
    file.Read(id, 2);
    file.Seek(0);
    return id[0] == 0x4D && id[1] == 0x4D;
}

void Read(const ReaderCall&) {}

}} // namespace Loader::ThreeDs

namespace {

const ReaderEntry readers[] = {
#define PLANT_READER(name, bothVariants) {#name, &Loader::name::Accepts, &Loader::name::Read, bothVariants},
#include "plant/ReaderList.h"
#undef PLANT_READER
};

} // namespace

const ReaderEntry* GetReaders(std::size_t& count)
{
    count = sizeof readers / sizeof readers[0];
    return readers;
}

void Model::Load(Assets::File& file, Assets::Loader& loader, const ReaderEntry* entries, std::size_t count)
{
    // The XML formats' checks parse the document whole; the next check and the reader take that
    // parse instead of making their own.
    const Loader::XmlDocumentShare xmlDocuments;
    for (std::size_t r = 0; r < count; ++r)
    {
        const ReaderEntry& reader = entries[r];
        file.Seek(0);
        if (!reader.accepts(file))
            continue;
        variants.resize(reader.bothVariants ? 2 : 1);
        Loader::ImageShare images;
        for (std::size_t v = 0; v < variants.size(); ++v)
        {
            file.Seek(0);
            const ReaderCall call{file, loader, variants[v], &hasBillboardCloudLod, &lodBase, &formatData,
                                  v == 0 ? 1 : 0, images};
            reader.read(call);
        }
        return;
    }
    throw std::invalid_argument("unknown file format");
}

}}} // namespace Orvelin::API::Plant
