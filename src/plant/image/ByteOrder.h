/*
 * Values are built and split byte by byte with shifts, so results depend on neither the host's
 * byte order nor alignment. Readers return uint32_t even for 16-bit values. Example: bytes 0x12
 * 0x34 read as 0x1234 big-endian and 0x3412 little-endian.
 */
#pragma once
// Unsigned integers read from and written to image bytes in either byte order. The caller has
// checked that the bytes are there.
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

inline std::uint32_t BigEndian16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}

inline std::uint32_t BigEndian32(const std::uint8_t* p)
{
    // Each byte is widened before shifting, so p[0] << 24 never overflows a promoted signed int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

inline std::uint32_t LittleEndian16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

inline std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The casts keep the low 8 bits; bits of v above 16 are dropped.
inline void StoreLittleEndian16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreLittleEndian32(std::uint8_t* p, std::uint32_t v)
{
    // Low half first: v = 0x11223344 stores 0x44, 0x33, 0x22, 0x11.
    StoreLittleEndian16(p, v);
    StoreLittleEndian16(p + 2, v >> 16);
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}}}} // namespace Orvelin::API::Plant::Loader
