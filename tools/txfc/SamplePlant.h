#pragma once
// The sample plant: a trunk with branches and leaf cards, and billboard-cloud levels of detail,
// as a txfc file with its textures (PNG with alpha).
#include "plant/readers/txfc/TxfcFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ArborTools {

struct SampleImage
{
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> rgba; // rows top to bottom
};

struct SamplePlant
{
    Orvelin::API::Plant::Loader::TxfcFile txfc;
    std::vector<SampleImage> images;
};

// The same plant for the same seed.
SamplePlant MakeSamplePlant(std::uint32_t seed);

// Writes the txfc file as <folder>/<txfcName> and the images beside it. Throws
// std::runtime_error when a file cannot be written.
void WriteSamplePlant(const SamplePlant& plant, const std::string& folder, const std::string& txfcName);

} // namespace ArborTools
