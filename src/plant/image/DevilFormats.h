#pragma once
// BMP, TGA and SGI files as the checks in front of DevIL's decoders found them: the image size
// (within the pixel budget) and where the structures lie that a decoder, or the equivalent forms
// of Normalisation.h, will read. Every offset and length here has been found inside the bytes.
#include "plant/Texture.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// One way to take red, green, blue and alpha from a pixel of 16, 24 or 32 bits: each mask a run of
// contiguous bits inside the pixel (masks may overlap); an alpha mask of 0 means opaque.
struct BmpBitFields
{
    std::uint32_t bits;
    std::uint32_t red, green, blue, alpha;
};

// Sizes of the fixed headers, which the checks and the equivalent forms both read and write.
const std::size_t BmpFileHeader = 14;
const std::size_t BmpInfoHeaderEnd = BmpFileHeader + 40; // BITMAPINFOHEADER
const std::size_t TgaHeaderSize = 18;
const std::size_t SgiHeaderSize = 512;

struct BmpLayout
{
    MipmapSize size;
    std::uint32_t headerSize; // 12, 40, 108 or 124
    std::uint32_t bits;
    std::uint32_t compression;
    bool topDown;
    std::uint64_t paletteOffset;  // colour-index images: 4-byte entries (3-byte behind the 12-byte header)
    std::uint32_t paletteEntries; // as many as the header says (all 2^bits for 0)
    std::uint64_t dataOffset;
    // The pixels' fields where DevIL would not decode them to the same bytes: bit fields behind
    // every header, and 16-bit pixels without them; none for every other layout.
    std::optional<BmpBitFields> fields;
};

// The bytes of one colour of a BMP palette.
inline std::uint32_t BmpPaletteEntryBytes(const BmpLayout& layout)
{
    return layout.headerSize == 12 ? 3 : 4;
}

struct TgaLayout
{
    MipmapSize size;
    std::uint32_t imageType, depth, descriptor;
    std::uint32_t mapFirst, mapLength, mapEntryBits; // colour-mapped images only
    std::uint64_t mapOffset;
    std::uint64_t dataOffset;
};

struct SgiLayout
{
    MipmapSize size;
    bool runLength;
    std::uint32_t sampleBytes; // 1 or 2
    std::uint32_t channels;    // 1, 3 or 4
};

// The layout of a file, within the pixel budget (PowerOfTwoSize), after every structure the
// decoder will trust has been found inside the bytes; ThrowUndecodable otherwise.
BmpLayout CheckBmp(const std::uint8_t* bytes, std::size_t size);
TgaLayout CheckTga(const std::uint8_t* bytes, std::size_t size);
SgiLayout CheckSgi(const std::uint8_t* bytes, std::size_t size);

// Run-length TGA pixels from position, each packet inside the bytes and ending inside the image;
// with out, the pixels are written there (pixels x pixelBytes bytes). ThrowUndecodable otherwise.
void ExpandTgaPackets(const std::uint8_t* bytes, std::size_t size, std::uint64_t position, std::uint64_t pixels,
                      std::uint64_t pixelBytes, std::uint8_t* out);

// The rows of a run-length SGI file (rows x width samples, big-endian, sampleBytes each) as its
// offset and length tables give them, one entry per row and channel, all offsets first: the
// tables inside the bytes, and in every row each code and sample inside the bytes, no run past
// the row, the row whole. With out, the high byte of each sample is written there, row after row.
// ThrowUndecodable otherwise.
void ExpandSgiRows(const std::uint8_t* bytes, std::size_t size, std::uint64_t width, std::uint64_t rows,
                   std::uint32_t sampleBytes, std::uint8_t* out);

}}}} // namespace Orvelin::API::Plant::Loader
