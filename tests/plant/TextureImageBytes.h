#pragma once
// PNG files built chunk by chunk with zlib, for hostile-image tests and the texture benchmark.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace PlantTest {

using Bytes = std::vector<unsigned char>;

inline Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes BigEndianBytes(std::uint32_t v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Big-endian length, type, data, CRC-32 of type and data.
inline Bytes PngChunk(const char* type, const Bytes& data)
{
    const Bytes typed = Joined({Text(type), data});
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    return Joined({BigEndianBytes(static_cast<std::uint32_t>(data.size())), typed, BigEndianBytes(crc)});
}

// The signature and the header chunk.
inline Bytes PngHeader(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colourType)
{
    Bytes data = Joined({BigEndianBytes(width), BigEndianBytes(height), Bytes(5)});
    data[8] = static_cast<unsigned char>(depth);
    data[9] = static_cast<unsigned char>(colourType);
    return Joined({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PngChunk("IHDR", data)});
}

// A whole 1-bit grey image of zeros (rows with filter byte 0), compressed a row at a time so that
// the image never exists uncompressed: 16384 x 16384 pixels take about 33 KB.
inline Bytes BlackBilevelPng(std::uint32_t side)
{
    const Bytes row(side / 8 + 1);
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        throw std::runtime_error("deflateInit");
    Bytes packed;
    unsigned char out[16384];
    for (std::uint32_t y = 0; y <= side; ++y)
    {
        const bool last = y == side;
        stream.next_in = const_cast<unsigned char*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do
        {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out, out + (sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return Joined({PngHeader(side, side, 1, 0), PngChunk("IDAT", packed), PngChunk("IEND", {})});
}

} // namespace PlantTest
