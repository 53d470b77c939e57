// An .xz stream is a 12-byte header (magic, flags whose low nibble names the check, CRC32), its
// blocks, then the index, whose first byte (0) stands where the next block's header would, and a
// footer. A block is its header ((first byte + 1) x 4 bytes: flags, the sizes the flags announce,
// each filter's id, size of properties and properties, padding, CRC32), the compressed data, padding
// to a multiple of four bytes and the check. The headers need not give the sizes (xz and libtiff's
// writer leave them out when they stream), but the data of LZMA2, the filter every chain ends with,
// is a run of chunks whose own headers give their sizes, so the walk passes a block without
// decoding it.
//
// The walk goes where the decoder goes. liblzma decodes until the output is full, but it reads on
// as far as it can without writing a byte: after a block whose data ends just as the output fills,
// it passes the block's end and reads the next block's header, reserving its dictionary. So a block
// is reached while the blocks before it decode to at most the bytes wanted. Where the decoder
// cannot go on, neither does the walk: the bytes end (it waits for more, which never come), or a
// header it refuses. The walk checks less than liblzma does (no CRC, reserved bits, padding or
// filter ids), so it only ever goes on through a stream the decoder refuses anyway, never stops
// short of a block the decoder reaches.
//
// liblzma's decoder keeps one chain of filter coders from block to block (and from stream to
// stream, as libtiff reuses it for every strip): where a block's chain has the same filters in the
// same places as the last block's, their coders are reset and the LZMA2 dictionary is kept if it is
// of the same size; otherwise the chain from the first filter that differs is ended and made anew,
// its dictionary reserved again. A block's reservation is therefore its filter ids in order and its
// dictionary size.
#include "plant/image/XzStream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const std::uint8_t Magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
const std::size_t StreamHeaderBytes = 12;
const std::size_t CrcBytes = 4;
const std::uint64_t Lzma2Filter = 0x21;
const unsigned MaxFilters = 4; // a block header's two bits of filter count
static_assert(MaxFilters * 8 <= 32, "a block's filter ids fit below its count of filters in its reservation");

// Each byte with its bits in the other order, as libtiff reads a strip in the reversed fill order.
const std::array<std::uint8_t, 256> ReversedBits = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned bit = 0; bit < 8; ++bit)
            table[b] |= ((b >> bit) & 1) << (7 - bit);
    return table;
}();

// The bytes walked, each read (and reversed) only when the walk reaches it; at may pass size where
// a chunk's data runs past the end.
struct Cursor
{
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
    bool reversed;

    bool Has(std::size_t count) const { return at <= size && size - at >= count; }
    std::uint8_t Byte(std::size_t i) const { return reversed ? ReversedBits[bytes[i]] : bytes[i]; }
    std::uint8_t Next() { return Byte(at++); }
    std::uint32_t BigEndian16(std::size_t i) const { return std::uint32_t(Byte(i)) << 8 | Byte(i + 1); }
};

// The check after each block: none, then 4, 8, 16, 32 and 64 bytes for each three ids.
std::size_t CheckBytes(unsigned id)
{
    return id == 0 ? 0 : std::size_t(4) << ((id - 1) / 3);
}

// A number of up to 9 bytes of 7 bits, the lowest first, each but the last with its high bit set.
bool ReadNumber(Cursor& in, std::uint64_t& value)
{
    value = 0;
    for (unsigned i = 0; i < 9 && in.Has(1); ++i)
    {
        const std::uint8_t byte = in.Next();
        value |= std::uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// LZMA2's one property byte: 2 or 3 times a power of two from 4 KiB, 40 for 4 GiB - 1; liblzma
// refuses the bytes above.
bool ReadDictionary(std::uint8_t property, std::uint64_t& dictionary)
{
    if (property > 40)
        return false;
    dictionary = property == 40 ? 0xFFFFFFFFu : std::uint64_t(2 | (property & 1)) << (property / 2 + 11);
    return true;
}

// A block's reservation in one word, never 0: its dictionary's property byte, its count of filters
// and each filter's id (ids past 255, which liblzma does not know and refuses, as 255).
struct BlockHeader
{
    std::uint64_t dictionary;
    std::uint64_t reservation;
};

// The header of `size` bytes from `start`, all of them there: the dictionary of the LZMA2 filter
// which ends its chain. False where liblzma refuses the chain for its end (LZMA1 cannot appear: its
// id lies in the range the format reserves, which liblzma refuses).
bool ReadBlockHeader(const Cursor& stream, std::size_t start, std::size_t size, BlockHeader& header)
{
    Cursor in{stream.bytes, start + size - CrcBytes, start + 1, stream.reversed};
    const std::uint8_t flags = in.Next();
    std::uint64_t number = 0;
    if ((flags & 0x40) && !ReadNumber(in, number)) // compressed size
        return false;
    if ((flags & 0x80) && !ReadNumber(in, number)) // uncompressed size
        return false;
    const unsigned filters = (flags & 0x03) + 1;
    std::uint64_t id = 0, propertyBytes = 0, ids = 0;
    for (unsigned f = 0; f < filters; ++f)
    {
        if (!ReadNumber(in, id) || !ReadNumber(in, propertyBytes) || !in.Has(propertyBytes))
            return false;
        in.at += propertyBytes;
        ids = ids << 8 | std::min<std::uint64_t>(id, 0xFF);
    }
    if (id != Lzma2Filter || propertyBytes != 1)
        return false;
    const std::uint8_t property = in.Byte(in.at - 1);
    header.reservation = std::uint64_t(property) << 40 | std::uint64_t(filters) << 32 | ids;
    return ReadDictionary(property, header.dictionary);
}

// Passes the LZMA2 chunks of a block, adding what each decodes to to decoded: true at the end
// marker, false where the decoder stops inside the block (its output full, the bytes ended, or a
// control byte it refuses). A chunk is a control byte (1 or 2: stored, 0x80 and above: LZMA, with
// a properties byte from 0xC0), the sizes less one in big-endian bytes (stored: 16 bits;
// LZMA: 21 bits decoded, the low 5 in the control byte, then 16 bits compressed) and its data.
bool PassChunks(Cursor& in, std::uint64_t& decoded, std::uint64_t wanted)
{
    while (in.Has(1))
    {
        const std::uint8_t control = in.Byte(in.at);
        if (control == 0x00)
        {
            ++in.at;
            return true;
        }
        std::size_t headerBytes = 3;
        std::uint64_t unpacked = 0, packed = 0;
        if (control == 0x01 || control == 0x02)
        {
            if (!in.Has(headerBytes))
                return false;
            unpacked = packed = in.BigEndian16(in.at + 1) + 1;
        }
        else if (control >= 0x80)
        {
            headerBytes = control >= 0xC0 ? 6 : 5;
            if (!in.Has(headerBytes))
                return false;
            unpacked = (std::uint64_t(control & 0x1F) << 16 | in.BigEndian16(in.at + 1)) + 1;
            packed = in.BigEndian16(in.at + 3) + 1;
        }
        else
            return false;
        decoded += unpacked;
        if (decoded > wanted)
            return false;
        in.at += headerBytes + packed;
    }
    return false;
}

bool HasMagic(const Cursor& in)
{
    for (std::size_t i = 0; i < sizeof Magic; ++i)
        if (in.Byte(i) != Magic[i])
            return false;
    return true;
}

} // namespace

XzBlocksReached WalkXzStream(const std::uint8_t* stream, std::size_t size, std::uint64_t wanted, bool reversedBits,
                             const XzWalkLimits& limits)
{
    XzBlocksReached reached;
    Cursor in{stream, size, 0, reversedBits};
    if (!in.Has(StreamHeaderBytes) || !HasMagic(in))
        return reached;
    const std::size_t checkBytes = CheckBytes(in.Byte(7) & 0x0F);
    in.at = StreamHeaderBytes;
    std::uint64_t decoded = 0;
    while (in.Has(1) && in.Byte(in.at) != 0x00 && reached.changes <= limits.changes && reached.blocks <= limits.blocks)
    {
        const std::size_t start = in.at;
        const std::size_t headerBytes = (std::size_t(in.Byte(start)) + 1) * 4;
        BlockHeader header{};
        if (!in.Has(headerBytes) || !ReadBlockHeader(in, start, headerBytes, header))
            break;
        ++reached.blocks;
        reached.largest = std::max(reached.largest, header.dictionary);
        if (reached.first == 0)
            reached.first = header.reservation;
        else if (header.reservation != reached.last)
            ++reached.changes;
        reached.last = header.reservation;
        in.at += headerBytes;
        if (!PassChunks(in, decoded, wanted))
            break;
        in.at = start + (in.at - start + 3) / 4 * 4 + checkBytes;
    }
    return reached;
}

}}}} // namespace Orvelin::API::Plant::Loader
