#pragma once
// Writes txfc files: the header with the accepted vertex declarations, then the material, mesh and
// cloud sections in that order. Used by the sample generator and by the reader tests, which
// change single bytes of what it writes.
#include "plant/readers/txfc/TxfcFile.h"

#include <cstddef>
#include <vector>

namespace ArborTools {

using namespace Orvelin::API::Plant::Loader;

// Where the writer put each part, for tests that patch or cut a file.
struct TxfcLayout
{
    std::size_t materialOffset = 0;
    std::size_t meshOffset = 0;
    std::size_t cloudOffset = 0;
    // Offsets at which a record, list, string or array starts, in file order, and the end.
    std::vector<std::size_t> boundaries;
};

// Writes content.header's factors and box, every list and group of content, and the auxiliary
// group with content.auxGroup.vertexCount zero vertices and no indices. Offsets, counts and the
// version come from the content, not from content.header.
std::vector<unsigned char> WriteTxfc(const TxfcFile& content, TxfcLayout* layout = nullptr);

} // namespace ArborTools
