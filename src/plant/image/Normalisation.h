#pragma once
// Layouts that DevIL's BMP, TGA and SGI decoders misread or do not know, handed to them in
// equivalent forms that they read exactly: BMP with the 12-, 108- and 124-byte info headers,
// grey-and-alpha and 15- and 16-bit true-colour TGA, TGA colour maps of 15- and 16-bit entries or
// starting past index 0, TGA images that carry a colour map they do not use, SGI of 16-bit
// samples. Each form is built from bytes that passed the checks of DevilFormats.h, holds no more
// than the image the pixel budget allows, and gives the pixels Pillow decodes from the original
// (16-bit samples keep their high byte, fields of n bits are widened by one rule to
// v x 255 / (2^n - 1)). Run-length BMP rows and BMP bit fields, which no form DevIL reads could
// hold at every width, go into the bound image directly.
#include "plant/image/DevilFormats.h"

#include <IL/il.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

struct EquivalentFile
{
    ILenum type; // IL_BMP, IL_TGA or IL_SGI
    std::vector<std::uint8_t> bytes;
};

// The file DevIL should decode in place of the checked one, none where it decodes that one exactly.
// A BMP whose layout has bit fields (BmpLayout::fields) or run-length rows has no equivalent file:
// DecodeBmpBitFields, DecodeBmpRunLength.
std::optional<EquivalentFile> EquivalentBmp(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size);
std::optional<EquivalentFile> EquivalentTga(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size);
std::optional<EquivalentFile> EquivalentSgi(const SgiLayout& layout, const std::uint8_t* bytes, std::size_t size);

// The rows of a run-length BMP (RLE8, RLE4) into the bound image as colour indices with the file's
// palette, rows in the file's order: every run stays inside its row, what passes the row's end is
// dropped (DevIL carries it on and then loses the last rows of images 1 and 2 pixels wide), and
// pixels the codes skip take index 0. ThrowUndecodable where the bytes end before the bitmap does.
void DecodeBmpRunLength(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size);

// The pixels of a BMP with bit fields into the bound image as 8-bit BGR, or BGRA where the fields
// hold alpha, each field widened by the one rule, rows in the file's order as DevIL's BMP decoder
// keeps them. DevIL's BMP images have no alpha, and a TGA could not hold every width a BMP may
// have, so these pixels go into the image directly.
void DecodeBmpBitFields(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size);

}}}} // namespace Orvelin::API::Plant::Loader
