#pragma once
// Unsigned integers read from image bytes in either byte order. The caller has checked that the
// bytes are there.
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

inline std::uint32_t BigEndian16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}

inline std::uint32_t BigEndian32(const std::uint8_t* p)
{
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

}}}} // namespace Orvelin::API::Plant::Loader
