#pragma once
// Compressed strips for the TIFF tests and the texture benchmark: .xz streams of blocks made by
// liblzma's encoders, each block declaring the dictionary and filter chain asked for (blocks that
// decode to nothing too), zlib streams of empty stored blocks, and classic TIFF files whose one-row
// strips all point at one stream.
#include <lzma.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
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

// An .xz stream (no check) whose first block holds one LZMA chunk of one byte out of chunkBytes of
// data (a byte 0 and zeros, which decode to a byte), after which a block declares a dictionary of
// 4 GiB. liblzma fills a one-byte output from the chunk's first bytes.
inline std::string XzStreamBehindAChunk(std::uint32_t chunkBytes)
{
    lzma_stream_flags flags{};
    flags.check = LZMA_CHECK_NONE;
    std::uint8_t edge[LZMA_STREAM_HEADER_SIZE];
    if (lzma_stream_header_encode(&flags, edge) != LZMA_OK || chunkBytes == 0 || chunkBytes > 65536)
        throw std::runtime_error("stream header");
    std::string stream;
    XzDetail::Append(stream, edge, sizeof edge);
    for (const std::uint32_t dictionary : {std::uint32_t(LZMA_DICT_SIZE_MIN), std::uint32_t(0xFFFFFFFF)})
    {
        lzma_options_lzma lzma2{};
        lzma_lzma_preset(&lzma2, 0);
        lzma2.dict_size = dictionary;
        lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_block block{};
        block.check = LZMA_CHECK_NONE;
        block.filters = chain;
        block.compressed_size = block.uncompressed_size = LZMA_VLI_UNKNOWN;
        std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
        if (lzma_block_header_size(&block) != LZMA_OK || lzma_block_header_encode(&block, header) != LZMA_OK)
            throw std::runtime_error("block header");
        XzDetail::Append(stream, header, block.header_size);
        // An LZMA chunk resetting the dictionary and setting properties (lc 3, lp 0, pb 2): one byte
        // out of chunkBytes; then the end of the block's data, padded to four bytes.
        const std::uint32_t packed = chunkBytes - 1;
        stream += std::string{'\xE0', '\x00', '\x00', static_cast<char>(packed >> 8), static_cast<char>(packed & 0xFF),
                              '\x5D'};
        stream += std::string(chunkBytes, '\0');
        stream.push_back('\0');
        stream.append((4 - (6 + chunkBytes + 1) % 4) % 4, '\0');
    }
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
// at that offset, followed by zeros up to the declared end, so that each strip lies inside the file;
// with an alternate stream, every second run of strips starts at that one, laid out alike after the
// first.
struct SharedStripTiff
{
    std::uint32_t strips;
    std::uint16_t compression;
    std::uint16_t fillOrder;
    std::string stream;
    std::uint32_t declaredBytes;
    std::string alternate = {};
    std::uint32_t run = 1; // strips in a row at one stream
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
    const std::uint32_t alternateAt =
        streamAt + std::max(shape.declaredBytes, static_cast<std::uint32_t>(shape.stream.size()));
    for (std::uint32_t i = 0; i < shape.strips; ++i)
        put32(i / shape.run % 2 && !shape.alternate.empty() ? alternateAt : streamAt);
    for (std::uint32_t i = 0; i < shape.strips; ++i)
        put32(shape.declaredBytes);
    for (const std::string* stream : {&shape.stream, &shape.alternate})
    {
        const std::size_t at = tiff.size();
        tiff.insert(tiff.end(), stream->begin(), stream->end());
        if (shape.fillOrder == FILLORDER_LSB2MSB)
            TIFFReverseBits(&tiff[at], static_cast<tmsize_t>(stream->size()));
        if (!stream->empty() && tiff.size() < at + shape.declaredBytes)
            tiff.resize(at + shape.declaredBytes, 0);
    }
    return tiff;
}

// Hostile shapes of strips that share one stream, each beside a control of its size: 4,000 one-row
// strips that each declare more than libtiff reads of them (8 MB, of which libtiff reads 10 x the
// strip's byte and 4 KiB), in the reversed fill order (beside Deflate) and with empty blocks after
// the data (beside zeros); 64 strips of 20,000 empty blocks that change their dictionary at every
// block (beside one dictionary size, and empty Deflate blocks); 20,000 strips of one block that
// alternate between a 64 and a 48 MiB dictionary (beside one size).
inline std::vector<std::pair<std::string, SharedStripTiff>> SharedStreamShapes()
{
    const std::uint32_t declared = 8000000, dictionary64MiB = 64u << 20, dictionary48MiB = 48u << 20;
    const XzBlockPlan data{"x", dictionary64MiB};
    const std::string oneBlock = XzStreamOf({data}, LZMA_CHECK_CRC32);
    std::vector<XzBlockPlan> trailing(1, data);
    trailing.resize(declared / 20, XzBlockPlan{"", dictionary64MiB}); // 20 bytes an empty block
    const std::string emptyBlocksAfter = XzStreamOf(trailing, LZMA_CHECK_CRC32);
    const std::size_t dataBlockEnd = LZMA_STREAM_HEADER_SIZE + XzDetail::Encode(data, LZMA_CHECK_CRC32).bytes.size();
    std::vector<XzBlockPlan> alternating, oneSize;
    for (int i = 0; i < 20000; ++i)
    {
        alternating.push_back({"", i % 2 ? dictionary48MiB : dictionary64MiB});
        oneSize.push_back({"", dictionary64MiB});
    }
    alternating.push_back(data);
    oneSize.push_back(data);
    const std::string alternatingStream = XzStreamOf(alternating, LZMA_CHECK_CRC32);
    const std::string oneSizeStream = XzStreamOf(oneSize, LZMA_CHECK_CRC32);
    const std::string emptyDeflate = ZlibStreamOf("x", alternatingStream.size() / 5); // 5 bytes a block
    const auto whole = [](const std::string& stream) { return static_cast<std::uint32_t>(stream.size()); };
    return {
        {"lzma-reversed-fill-order", {4000, COMPRESSION_LZMA, FILLORDER_LSB2MSB, oneBlock, declared}},
        {"deflate-reversed-fill-order", {4000, COMPRESSION_ADOBE_DEFLATE, FILLORDER_LSB2MSB,
                                         ZlibStreamOf("x"), declared}},
        {"lzma-empty-blocks-after-the-data", {4000, COMPRESSION_LZMA, FILLORDER_MSB2LSB, emptyBlocksAfter, declared}},
        {"lzma-zeros-after-the-data", {4000, COMPRESSION_LZMA, FILLORDER_MSB2LSB,
                                       emptyBlocksAfter.substr(0, dataBlockEnd), declared}},
        {"lzma-alternating-dictionaries", {64, COMPRESSION_LZMA, FILLORDER_MSB2LSB, alternatingStream,
                                           whole(alternatingStream)}},
        {"lzma-one-dictionary", {64, COMPRESSION_LZMA, FILLORDER_MSB2LSB, oneSizeStream, whole(oneSizeStream)}},
        {"deflate-empty-blocks", {64, COMPRESSION_ADOBE_DEFLATE, FILLORDER_MSB2LSB, emptyDeflate, whole(emptyDeflate)}},
        {"lzma-dictionary-alternating-by-strip", {20000, COMPRESSION_LZMA, FILLORDER_MSB2LSB, oneBlock, whole(oneBlock),
                                                  XzStreamOf({{"x", dictionary48MiB}}, LZMA_CHECK_CRC32)}},
        {"lzma-one-dictionary-by-strip", {20000, COMPRESSION_LZMA, FILLORDER_MSB2LSB, oneBlock, whole(oneBlock), oneBlock}},
    };
}

// 16,000 one-row strips of one block that change between a 64 and a 48 MiB dictionary every 8
// strips, the most an image may, beside the same strips at one dictionary: both load, the first
// in the time of 1,999 reservations by liblzma more.
inline std::vector<std::pair<std::string, SharedStripTiff>> DictionaryChangeShapes()
{
    const std::string oneBlock = XzStreamOf({{"x", 64u << 20}}, LZMA_CHECK_CRC32);
    const std::string otherDictionary = XzStreamOf({{"x", 48u << 20}}, LZMA_CHECK_CRC32);
    const auto whole = static_cast<std::uint32_t>(oneBlock.size());
    return {
        {"lzma-dictionary-changing-every-8-strips",
         {16000, COMPRESSION_LZMA, FILLORDER_MSB2LSB, oneBlock, whole, otherDictionary, 8}},
        {"lzma-one-dictionary-in-runs-of-8-strips",
         {16000, COMPRESSION_LZMA, FILLORDER_MSB2LSB, oneBlock, whole, oneBlock, 8}},
    };
}

} // namespace PlantTest
