#pragma once
// TXF 0.91: tagged text with embedded binary blocks; every set becomes one mesh of level 0.
#include "plant/Model.h"
#include "plant/readers/Companion.h"

#include <istream>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The first 22 bytes are "<?txf_version='0.91'?>"; leaves the file at 0.
bool IsTxfFile(Assets::File& file);

// Reads the whole file into level 0 of levels (the list is cut or grown to one level) and sets
// hasBillboardCloudLod to false. Texture images open relative to file. Throws
// std::invalid_argument "invalid file format, TXF 0.91 expected", std::runtime_error for a token
// or line break out of place, for a count that does not fit the file and for a set that names a
// texture or colour number no earlier block defined; image errors pass through.
void LoadTxf(ModelVariant& levels, Assets::File& file, Assets::Loader& loader, bool* hasBillboardCloudLod);
// The same with the images of a whole load: an image named again, here or in another run over
// the same file, is the texture decoded the first time.
void LoadTxf(ModelVariant& levels, Assets::File& file, CompanionImages& images, bool* hasBillboardCloudLod);

// The opening and end tokens of one element.
class TxfSection
{
public:
    // Checks the opening token: token when it is not empty, else the next one from stream.
    TxfSection(std::istream& stream, const std::string& name, const std::string& token);
    bool IsEnd(const std::string& token) const;
    // Checks the end token: token when it is not empty, else the next one from stream.
    void ExpectEnd(const std::string& token = std::string()) const;

private:
    std::istream& stream;
    std::string name;
};

int ReadTxfInt(const std::string& name, std::istream& stream, const std::string& token = std::string());
std::string ReadTxfString(const std::string& name, std::istream& stream, const std::string& token = std::string());
float ReadTxfFloat(const std::string& name, std::istream& stream, const std::string& token = std::string());
// The one byte at the stream position must be a line feed.
void ReadTxfLineBreak(std::istream& stream);

}}}} // namespace Orvelin::API::Plant::Loader
