#pragma once
// Compressed strips for the TIFF tests and the texture benchmark: .xz streams of blocks made by
// liblzma's encoders, each block declaring the dictionary and filter chain asked for (blocks that
// decode to nothing too), zlib streams of empty stored blocks, and classic TIFF files whose one-row
// strips all point at one stream.
#include <lzma.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace PlantTest {

// One block: its data, the dictionary its header declares (the data is compressed with a small
// one, which any larger one decodes), whether the header gives the block's sizes, and whether a
// delta filter (as libtiff's writer puts it) comes before LZMA2.
struct XzBlockPlan
{
    std::string data;
    std::uint32_t dictionary;
    bool sizes = false;
    bool delta = false;

    bool operator<(const XzBlockPlan& o) const
    {
        return std::tie(data, dictionary, sizes, delta) < std::tie(o.data, o.dictionary, o.sizes, o.delta);
    }
};

namespace XzDetail {

inline void Append(std::string& to, const std::uint8_t* bytes, std::size_t size)
{
    to.append(reinterpret_cast<const char*>(bytes), size);
}

// A block as the stream holds it (header, data, padding, check), and its unpadded size for the index.
struct EncodedBlock
{
    std::string bytes;
    lzma_vli unpaddedSize;
};

inline EncodedBlock Encode(const XzBlockPlan& plan, lzma_check check)
{
    lzma_options_lzma compressing{}, declared{};
    lzma_lzma_preset(&compressing, 0);
    compressing.dict_size = LZMA_DICT_SIZE_MIN;
    declared = compressing;
    declared.dict_size = plan.dictionary;
    lzma_options_delta delta{};
    delta.type = LZMA_DELTA_TYPE_BYTE;
    delta.dist = 1;
    const auto chain = [&](lzma_options_lzma* lzma2, lzma_filter* filters) {
        std::size_t f = 0;
        if (plan.delta)
            filters[f++] = {LZMA_FILTER_DELTA, &delta};
        filters[f++] = {LZMA_FILTER_LZMA2, lzma2};
        filters[f] = {LZMA_VLI_UNKNOWN, nullptr};
    };
    lzma_filter compressingChain[3], declaredChain[3];
    chain(&compressing, compressingChain);
    chain(&declared, declaredChain);
    std::vector<std::uint8_t> data(plan.data.size() * 2 + 64);
    std::size_t dataBytes = 0;
    if (lzma_raw_buffer_encode(compressingChain, nullptr, reinterpret_cast<const std::uint8_t*>(plan.data.data()),
                               plan.data.size(), data.data(), &dataBytes, data.size()) != LZMA_OK)
        throw std::runtime_error("LZMA2 data");
    lzma_block block{};
    block.check = check;
    block.filters = declaredChain;
    block.compressed_size = plan.sizes ? dataBytes : LZMA_VLI_UNKNOWN;
    block.uncompressed_size = plan.sizes ? plan.data.size() : LZMA_VLI_UNKNOWN;
    std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    if (lzma_block_header_size(&block) != LZMA_OK || lzma_block_header_encode(&block, header) != LZMA_OK)
        throw std::runtime_error("block header");
    EncodedBlock encoded;
    Append(encoded.bytes, header, block.header_size);
    Append(encoded.bytes, data.data(), dataBytes);
    encoded.bytes.append((4 - dataBytes % 4) % 4, '\0');
    std::uint8_t sum[8] = {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(plan.data.data());
    const std::uint32_t crc32 = lzma_crc32(bytes, plan.data.size(), 0);
    const std::uint64_t crc64 = lzma_crc64(bytes, plan.data.size(), 0);
    for (unsigned i = 0; i < 8; ++i)
        sum[i] = static_cast<std::uint8_t>((check == LZMA_CHECK_CRC32 ? crc32 : crc64) >> (8 * i));
    Append(encoded.bytes, sum, lzma_check_size(check));
    block.compressed_size = dataBytes;
    encoded.unpaddedSize = lzma_block_unpadded_size(&block);
    return encoded;
}

} // namespace XzDetail

// The .xz stream of the blocks, in order, with its index and footer; a plan that comes again is
// encoded once.
inline std::string XzStreamOf(const std::vector<XzBlockPlan>& plans, lzma_check check)
{
    lzma_stream_flags flags{};
    flags.check = check;
    std::uint8_t edge[LZMA_STREAM_HEADER_SIZE];
    if (lzma_stream_header_encode(&flags, edge) != LZMA_OK)
        throw std::runtime_error("stream header");
    std::string stream;
    XzDetail::Append(stream, edge, sizeof edge);
    lzma_index* const index = lzma_index_init(nullptr);
    std::map<XzBlockPlan, XzDetail::EncodedBlock> encoded;
    for (const XzBlockPlan& plan : plans)
    {
        auto at = encoded.find(plan);
        if (at == encoded.end())
            at = encoded.emplace(plan, XzDetail::Encode(plan, check)).first;
        stream += at->second.bytes;
        if (lzma_index_append(index, nullptr, at->second.unpaddedSize, plan.data.size()) != LZMA_OK)
            throw std::runtime_error("index");
    }
    std::vector<std::uint8_t> indexBytes(lzma_index_size(index));
    std::size_t written = 0;
    flags.backward_size = lzma_index_size(index);
    const bool finished = lzma_index_buffer_encode(index, indexBytes.data(), &written, indexBytes.size()) == LZMA_OK &&
                          lzma_stream_footer_encode(&flags, edge) == LZMA_OK;
    lzma_index_end(index, nullptr);
    if (!finished)
        throw std::runtime_error("index or footer");
    XzDetail::Append(stream, indexBytes.data(), written);
    XzDetail::Append(stream, edge, sizeof edge);
    return stream;
}

// A zlib stream of the data, ahead of it `empty` stored blocks of no bytes (5 bytes each), as
// zlib's decoder passes them without writing anything.
inline std::string ZlibStreamOf(const std::string& data, std::size_t empty = 0)
{
    std::string stream{'\x78', '\x01'};
    for (std::size_t i = 0; i < empty; ++i)
        stream.append({'\x00', '\x00', '\x00', '\xFF', '\xFF'});
    const auto length = static_cast<std::uint16_t>(data.size());
    if (length != data.size())
        throw std::runtime_error("one stored block holds at most 65535 bytes");
    stream.push_back('\x01'); // the last block, stored
    for (const std::uint16_t v : {length, static_cast<std::uint16_t>(~length)})
        stream.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    stream += data;
    const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                              static_cast<uInt>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<char>((sum >> shift) & 0xFF));
    return stream;
}

// A 1-pixel-wide 8-bit grey image of one-row strips that all start at one offset and each declare
// declaredBytes, the stream (as the codec reads it: its bits reversed in the file in fill order 2)
// at that offset, followed by zeros up to the declared end, so that each strip lies inside the file.
struct SharedStripTiff
{
    std::uint32_t strips;
    std::uint16_t compression;
    std::uint16_t fillOrder;
    std::string stream;
    std::uint32_t declaredBytes;
};

inline std::vector<unsigned char> StripsSharingOneStream(const SharedStripTiff& shape)
{
    std::vector<unsigned char> tiff{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) {
        tiff.push_back(static_cast<unsigned char>(v));
        tiff.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t entries = 10;
    const std::uint32_t offsetsAt = 8 + 2 + 12 * entries + 4;
    const std::uint32_t countsAt = offsetsAt + 4 * shape.strips;
    const std::uint32_t streamAt = countsAt + 4 * shape.strips;
    const std::uint32_t fields[][4] = {
        {256, 4, 1, 1},                               {257, 4, 1, shape.strips},
        {258, 3, 1, 8},                               {259, 3, 1, shape.compression},
        {262, 3, 1, PHOTOMETRIC_MINISBLACK},          {266, 3, 1, shape.fillOrder},
        {273, 4, shape.strips, shape.strips > 1 ? offsetsAt : streamAt}, {277, 3, 1, 1},
        {278, 4, 1, 1},                               {279, 4, shape.strips, shape.strips > 1 ? countsAt : shape.declaredBytes},
    };
    put16(entries);
    for (const auto& field : fields)
    {
        put16(field[0]);
        put16(field[1]);
        put32(field[2]);
        field[1] == 3 ? (put16(field[3]), put16(0)) : put32(field[3]);
    }
    put32(0); // no next directory
    for (std::uint32_t i = 0; i < shape.strips; ++i)
        put32(streamAt);
    for (std::uint32_t i = 0; i < shape.strips; ++i)
        put32(shape.declaredBytes);
    tiff.resize(streamAt);
    tiff.insert(tiff.end(), shape.stream.begin(), shape.stream.end());
    if (shape.fillOrder == FILLORDER_LSB2MSB)
        TIFFReverseBits(&tiff[streamAt], static_cast<tmsize_t>(shape.stream.size()));
    if (tiff.size() < std::size_t(streamAt) + shape.declaredBytes)
        tiff.resize(std::size_t(streamAt) + shape.declaredBytes, 0);
    return tiff;
}

} // namespace PlantTest
