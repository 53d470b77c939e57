#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Archive.h"
#include "assets/TextConversion.h"

#include <lzma.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

// libarchive 3.6 (Debian 12) reads a header database as it comes, allocating from each count it
// declares (up to 10^8 entries, folders or streams each) before it checks that count against the
// bytes that follow, walks those allocations element by element, and has liblzma and PPMd
// reserve the dictionary or model a coder's properties declare (up to 4 GiB). A header database
// of a few hundred bytes can so ask for gigabytes and minutes. The check below reads every
// structure libarchive reads, in the same order and by the same grammar, including where that
// grammar differs from what 7-Zip writes, so that it sees each count where libarchive allocates
// from it. Two outcomes are kept apart: a count or size beyond its budget refuses the package;
// a structure libarchive would not accept either ends the check, as libarchive then refuses the
// package itself before it allocates anything more.


const std::uint64_t kHeaderBudget = 16 << 20; // bytes of a decoded header database
const std::uint64_t kMaxCoderStreams = 64;    // per coder (BCJ2, the most, has 4)

// Dictionaries and models as the writers size them. 7-Zip sizes them for all the data one run
// (7zz a, u or d) compresses, not for each block it writes: in a solid run every block, those a
// program's filters set apart included, for the run's data together; in a non-solid run for its
// largest file. A dictionary larger than that comes down to the next 2^n or 3*2^(n-1) at or
// above it (LZMA, LZMA2), a model to the next power of two at or above 16 times it (PPMd), a -md
// or mem= the user gave included. An update leaves the blocks it does not rewrite as they were,
// so the package's data, all its blocks together, stands for any run that wrote a block of it.
// Data of unknown size (from a pipe, -si) keeps a preset's value whole: at most 256 MiB (-mx8 and
// -mx9) for dictionaries and models alike, which also covers the blocks of presets that 7zz d
// left sized for data it removed. liblzma's presets, which bsdtar and py7zr use whatever the
// data, stay below (64 MiB, their PPMd 16 MiB). Beyond that nothing is capped: 7zz writes up to
// the most a coder's properties hold (-md=4g above 3 GiB: 4 GiB - 1; mem=4g: 4 GiB - 1 KiB) for
// data that large, and the entry budget cannot lower that, as it bounds the entry kept while a
// block holds any number of entries. The decoders touch a dictionary's or model's pages only as
// data is decoded into them, so what is resident follows the work.
const std::uint64_t kLargestPreset = 256u << 20;

// The data of a symbolic link is its target, a path: at most 4,095 bytes on Linux (PATH_MAX
// with its terminator) and 1,023 on macOS; Windows keeps a link in reparse data of at most
// 16 KiB, a target of at most 8,192 UTF-16 units, which take at most 3 bytes each in UTF-8.
// libarchive reads a link's data whole into memory while it reads the link's header.
const std::uint64_t kLinkTargetBudget = 8192 * 3;
// The file type of an entry's mode (S_IFMT), as libarchive takes it from the high half of its
// attributes: a link's data is its target (S_IFLNK); a folder (S_IFDIR); a regular file (S_IFREG).
const std::uint32_t kFileTypeMask = 0xF000, kLinkType = 0xA000, kFolderType = 0x4000, kFileType = 0x8000;
// libarchive decodes a folder's output into a buffer of this many bytes, filled whole each time
// while the folder lasts, unless a header database read through that buffer made it larger.
const std::uint32_t kDecodeChunk = 64 << 10;
// A stream that libarchive decodes whole into one allocation of its declared size (the call and
// jump streams of BCJ2), held like an entry.
const std::uint64_t kWholeStreamBudget = Archive::kEntrySizeBudget;
// What a bzip2 decoder holds (its tables for blocks of 900 kB, the largest) and a Deflate decoder
// (its window and state).
const std::uint64_t kBzip2Tables = 3700u << 10;
const std::uint64_t kDeflateTables = 64u << 10;
// Data streams beyond one a folder that need no size in the header (libarchive reads them as
// empty); no writer makes them, and this many cost libarchive nothing worth counting.
const std::uint64_t kFreeStreams = 4096;
const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// libarchive's own limit on every count (UMAX_ENTRY); beyond it, it refuses the header.
const std::uint64_t kMaxCount = 100000000;
// libarchive's limit on the coders of a folder.
const std::uint64_t kMaxCoders = 4;

// Property ids of the header database.
enum : unsigned char
{
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
    kDummy = 0x19,
};

// Coder ids as libarchive assembles them: big-endian, earlier bytes shifted out beyond 8.
// libarchive 3.6 decodes with these and no others (not ARM64, RISC-V or Zstandard, which later
// versions know).
const std::uint64_t kCoderCopy = 0x00;
const std::uint64_t kCoderLzma = 0x030101;
const std::uint64_t kCoderLzma2 = 0x21;
const std::uint64_t kCoderPpmd = 0x030401;
const std::uint64_t kCoderDeflate = 0x040108;
const std::uint64_t kCoderBzip2 = 0x040202;
const std::uint64_t kCoderDelta = 0x03;
const std::uint64_t kCoderX86 = 0x03030103;
const std::uint64_t kCoderBcj2 = 0x0303011B;
const std::uint64_t kCoderPowerPc = 0x03030205;
const std::uint64_t kCoderIa64 = 0x03030401;
const std::uint64_t kCoderArm = 0x03030501;
const std::uint64_t kCoderArmThumb = 0x03030701;
const std::uint64_t kCoderSparc = 0x03030805;

[[noreturn]] void OverBudget() { throw std::runtime_error(kCannotOpenArchive); }

// A structure libarchive does not accept: the check can measure no further.
struct Unmeasured
{
};

[[noreturn]] void CannotMeasure() { throw Unmeasured(); }

std::uint32_t LittleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t LittleEndian64(const unsigned char* p)
{
    return LittleEndian32(p) | std::uint64_t(LittleEndian32(p + 4)) << 32;
}

void PutLittleEndian(unsigned char* p, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends a name stored as UTF-16LE units to out in UTF-8. False where a surrogate stands alone,
// which libarchive cannot convert either.
bool AppendUtf16Name(std::string& out, const unsigned char* units, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[2 * i] | char32_t(units[2 * i + 1]) << 8;
        if (c >= 0xD800 && c <= 0xDFFF) {
            const char32_t low = i + 1 < count ? units[2 * i + 2] | char32_t(units[2 * i + 3]) << 8 : 0;
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        Base::Misc::AppendUtf8(out, c);
    }
    return true;
}

// A header database read front to back, as libarchive's header_bytes hands it out: a read past
// its end is one libarchive fails as well.
class HeaderReader
{
public:
    HeaderReader(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    unsigned char Byte()
    {
        if (position >= size)
            CannotMeasure();
        return data[position++];
    }

    // 7z's variable-length number: the leading one bits of the first byte count the bytes after it.
    std::uint64_t Number()
    {
        const unsigned char first = Byte();
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> i);
            if (!(first & mask))
                return value | std::uint64_t(first & (mask - 1)) << (8 * i);
            value |= std::uint64_t(Byte()) << (8 * i);
        }
        return value;
    }

    // A number libarchive refuses beyond kMaxCount.
    std::uint64_t Count()
    {
        const std::uint64_t count = Number();
        if (count > kMaxCount)
            CannotMeasure();
        return count;
    }

    const unsigned char* Skip(std::uint64_t count)
    {
        if (count > Left())
            CannotMeasure();
        const unsigned char* at = data + position;
        position += static_cast<std::size_t>(count);
        return at;
    }

    std::uint64_t Left() const { return size - position; }
    std::size_t Position() const { return position; }
    // A little-endian number among the bytes read.
    std::uint32_t Uint32At(std::size_t at) const { return LittleEndian32(data + at); }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
};

// Items of which each takes at least `each` bytes of what follows: no more than fit.
void HoldToBytes(std::uint64_t count, std::uint64_t each, const HeaderReader& reader)
{
    if (count > reader.Left() / each)
        OverBudget();
}

// A bit vector as read_Bools reads it: count bits, the first in the top bit of the first byte.
struct Bools
{
    const unsigned char* bits = nullptr; // null: all set
    std::uint64_t count = 0;

    bool operator[](std::uint64_t i) const { return !bits || ((bits[i / 8] >> (7 - i % 8)) & 1); }

    std::uint64_t Set() const
    {
        std::uint64_t set = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            set += (*this)[i];
        return set;
    }
};

Bools ReadBools(HeaderReader& reader, std::uint64_t count)
{
    return {reader.Skip((count + 7) / 8), count};
}

// Which of count items have a CRC, and where the CRCs of those that have one stand in the bytes
// read, one after the other.
struct Digests
{
    Bools defined;
    std::size_t at = 0;
};

Digests ReadDigests(HeaderReader& reader, std::uint64_t count)
{
    if (count == 0)
        CannotMeasure();
    Digests digests{{nullptr, count}};
    if (reader.Byte() == 0)
        digests.defined = ReadBools(reader, count);
    digests.at = reader.Position();
    reader.Skip(4 * digests.defined.Set());
    return digests;
}

// Whether liblzma accepts an LZMA or LZMA2 coder's properties as libarchive hands them over, and
// the dictionary they make it reserve up front.
bool DecodeLzmaProperties(std::uint64_t id, const unsigned char* properties, std::size_t size,
                          std::uint64_t& dictionary)
{
    lzma_filter filter = {id == kCoderLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr};
    if (lzma_properties_decode(&filter, nullptr, properties, size) != LZMA_OK)
        return false;
    dictionary = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
    std::free(filter.options);
    return true;
}

// The model a PPMd coder's properties make libarchive reserve up front; none where it refuses them.
std::uint64_t Model(std::uint64_t id, const unsigned char* properties, std::size_t size)
{
    if (id != kCoderPpmd || size < 5)
        return 0;
    const unsigned order = properties[0];
    const std::uint32_t model = LittleEndian32(properties + 1);
    return order >= 2 && order <= 64 && model >= (1u << 11) && model <= 0xFFFFFFFFu - 12 * 3 ? model : 0;
}

// A coder of a folder, as libarchive keeps it.
struct Coder
{
    std::uint64_t id = 0;
    const unsigned char* properties = nullptr;
    std::size_t propertiesSize = 0;
};

// Whether libarchive's init_decompression prepares a coder, with the filter it applies after it
// (or none): the coders it knows in the pairs it supports, with properties it accepts. liblzma
// builds every filter chain libarchive makes of these.
bool CanInitialise(const Coder& coder, const Coder* filter)
{
    switch (coder.id) {
    case kCoderCopy:
    case kCoderBzip2:
    case kCoderDeflate:
    case kCoderPpmd:
        if (filter && filter->id != kCoderX86 && filter->id != kCoderBcj2)
            return false;
        return coder.id != kCoderPpmd || Model(coder.id, coder.properties, coder.propertiesSize) != 0;
    case kCoderLzma:
    case kCoderLzma2: {
        if (filter) {
            switch (filter->id) {
            case kCoderDelta:
                if (filter->propertiesSize != 1)
                    return false;
                break;
            case kCoderX86:
            case kCoderBcj2:
            case kCoderPowerPc:
            case kCoderIa64:
            case kCoderArm:
            case kCoderArmThumb:
            case kCoderSparc:
                break;
            default:
                return false;
            }
        }
        std::uint64_t dictionary = 0;
        return DecodeLzmaProperties(coder.id, coder.properties, coder.propertiesSize, dictionary);
    }
    default: // a filter or encryption as the coder, or a coder libarchive does not know
        return false;
    }
}

// Whether libarchive's setup_decode_folder sets up a folder of these coders for decoding: at most
// two coders, the second a filter of the first, or BCJ2 in one of the two forms libarchive knows,
// whose other coders decode its call and jump streams. Every coder is so prepared, so encryption,
// which libarchive refuses wherever it stands, is refused as a coder it cannot prepare.
bool CanSetUp(const Coder* coders, std::uint64_t count, std::uint64_t inputs, std::uint64_t outputs,
              std::uint64_t packedStreams, std::uint64_t firstBoundIn)
{
    std::uint64_t bcj2 = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        bcj2 += coders[i].id == kCoderBcj2;
    if ((count > 2 && bcj2 == 0) || bcj2 > 1)
        return false;
    const Coder* coder = &coders[0];
    const Coder* filter = count == 2 ? &coders[1] : nullptr;
    if (bcj2 > 0) {
        if (count == 4 && coders[3].id == kCoderBcj2 && inputs == 7 && outputs == 4 && packedStreams == 4) {
            filter = &coders[3];
            if (firstBoundIn == 5) { // as 7zr writes it
                if (!CanInitialise(coders[1], nullptr) || !CanInitialise(coders[0], nullptr))
                    return false;
                coder = &coders[2];
            } else if (coders[0].id == kCoderCopy && coders[1].id == kCoderCopy) {
                coder = &coders[2];
            } else if (coders[0].id == kCoderCopy && coders[2].id == kCoderCopy) {
                coder = &coders[1];
            } else if (coders[1].id != kCoderCopy || coders[2].id != kCoderCopy) {
                return false;
            }
        } else if (count != 2 || coders[1].id != kCoderBcj2 || packedStreams != 4 || inputs != 5 || outputs != 2) {
            return false;
        }
    }
    // Decoding starts by seeking the folder's first packed stream.
    return packedStreams > 0 && CanInitialise(*coder, filter);
}

// The largest dictionary 7-Zip writes for a run of this many bytes: the smallest 2^n or
// 3*2^(n-1) at or above it, at least 4 KiB.
std::uint64_t DictionaryFor(std::uint64_t run)
{
    std::uint64_t dictionary = 4096;
    for (; dictionary < run && dictionary < (std::uint64_t(1) << 40); dictionary *= 2)
        if (run <= dictionary + dictionary / 2)
            return dictionary + dictionary / 2;
    return dictionary;
}

// The largest PPMd model 7-Zip writes for a run of this many bytes: the smallest power of two
// at least 16 times as large, at least 64 KiB.
std::uint64_t ModelFor(std::uint64_t run)
{
    std::uint64_t model = 64 << 10;
    while (model / 16 < run && model < (std::uint64_t(1) << 40))
        model *= 2;
    return model;
}

// What the header database says of one folder.
struct Folder
{
    std::uint64_t dictionary = 0;    // the largest dictionary one of its coders reserves up front
    std::uint64_t model = 0;         // the largest PPMd model one of its coders reserves up front
    std::uint64_t packedStreams = 0;
    std::uint64_t size = 0;          // its output: the last output stream no coder takes in
    std::uint64_t largest = 0;       // its largest output stream
    std::uint64_t unpackStreams = 0; // entries' data streams in its output
    std::uint32_t outputs = 0;
    std::uint32_t mainOutput = 0;    // the index of its output stream; outputs if none
    bool crcDefined = false;
    bool copies = false;             // one coder that copies its packed stream
    // The bytes of its output libarchive decodes at a time: kDecodeChunk, or 0 where that varies
    // (a stored block comes as the package's reads deliver it; libarchive's own x86 filter holds
    // back up to 4 bytes at a time).
    std::uint32_t decodeChunk = kDecodeChunk;
    // BCJ2 as 7-Zip writes it: its call and jump streams, outputs 0 and 1, are decoded whole.
    bool bcj2SubStreams = false;
    std::uint64_t wholeStreams = 0;  // their sizes together
    std::uint64_t tables = 0;        // what its bzip2 and Deflate coders hold, at most
    // Whether libarchive can set it up for decoding.
    bool setUp = false;
    // Its digest, where it has one: the CRC of its output, and where it stands in the bytes read.
    std::uint32_t crc = 0;
    std::size_t crcAt = 0;
};

// At most what decoding a folder holds beside libarchive's own buffers (HeaderMap::decoderBytes).
// A dictionary takes no more pages than the folder's output fills, a PPMd model no more than the
// contexts 16 bytes of it for each byte of output make.
std::uint64_t DecoderBytes(const Folder& folder)
{
    const std::uint64_t output = folder.largest;
    const std::uint64_t contexts = output > ~std::uint64_t(0) / 16 ? ~std::uint64_t(0) : 16 * output;
    return std::min(folder.dictionary, output) + std::min(folder.model, contexts) + folder.tables + folder.wholeStreams;
}

struct StreamsInfo
{
    std::uint64_t packPosition = 0;
    std::uint64_t packStreams = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
    std::uint64_t unpackStreams = 0;
    // The sizes of the entries' data streams, laid out as libarchive lays them out.
    std::vector<std::uint64_t> streamSizes;
    std::size_t unpackInfoEnd = 0; // where the folders end in the bytes read
};

// Which data the writer sized a streams info's dictionaries and models for: the package's, all
// its folders together, or each folder's own (a compressed header database's folder, written
// apart from the data and decoded before the package's data is known).
enum class SizedFor
{
    Package,
    EachFolder,
};

// Reads the structures of one header database (or of the streams info in front of a
// compressed one) as libarchive's reading functions of the same names do; its read_Header is
// split up by property here.
class HeaderCheck
{
public:
    // packageHeaderOffset: where the header database starts after the start header, beyond
    // which libarchive takes no packed stream.
    HeaderCheck(const unsigned char* data, std::size_t size, std::uint64_t packageHeaderOffset)
        : reader(data, size), headerOffset(packageHeaderOffset)
    {
    }

    // The streams info in front of a compressed header database, from its id on.
    StreamsInfo ReadEncodedHeaderInfo()
    {
        if (reader.Byte() != kEncodedHeader)
            CannotMeasure();
        StreamsInfo info = ReadStreamsInfo(SizedFor::EachFolder);
        if (info.packStreams == 0 || info.folders.empty())
            CannotMeasure();
        const std::uint64_t firstPackSize = info.packSizes.front();
        const std::uint64_t end = info.packPosition + firstPackSize;
        if (end > headerOffset || end >= (std::uint64_t(1) << 63) || firstPackSize == 0 ||
            info.packPosition >= (std::uint64_t(1) << 63))
            CannotMeasure();
        return info;
    }

    // The header database proper, up to the end mark after it; gives each entry's folder.
    HeaderMap ReadHeader()
    {
        if (reader.Byte() != kHeader)
            CannotMeasure();
        unsigned char id = reader.Byte();
        if (id == kArchiveProperties) {
            // libarchive reads ids with sizes and no data after them.
            while (reader.Byte() != 0)
                reader.Number();
            id = reader.Byte();
        }
        if (id == kMainStreamsInfo) {
            main = ReadStreamsInfo(SizedFor::Package);
            id = reader.Byte();
        }
        if (id != kEnd) {
            if (id != kFilesInfo)
                CannotMeasure();
            ReadFilesInfo();
        }
        if (reader.Byte() != kEnd)
            CannotMeasure();
        map.measured = true;
        SetUpEntries();
        return std::move(map);
    }

    // The largest piece that libarchive takes from the header database at once.
    std::uint64_t LargestTaken() const { return largestTaken; }

    // How many bytes have been read, which libarchive's checksums cover.
    std::size_t Position() const { return reader.Position(); }

private:
    void ReadPackInfo(StreamsInfo& info)
    {
        info.packPosition = reader.Number();
        info.packStreams = reader.Count();
        if (info.packStreams == 0 || reader.Byte() != kSize)
            CannotMeasure();
        HoldToBytes(info.packStreams, 1, reader); // their sizes follow
        std::uint64_t position = info.packPosition;
        bool beyond = false;
        info.packSizes.resize(static_cast<std::size_t>(info.packStreams));
        for (std::uint64_t& size : info.packSizes) {
            size = reader.Number();
            position += size; // wraps as libarchive's sum does
            beyond = beyond || position > headerOffset;
        }
        const unsigned char id = reader.Byte();
        if (id != kEnd) {
            if (id != kCrc)
                CannotMeasure();
            ReadDigests(reader, info.packStreams);
            if (reader.Byte() != kEnd)
                CannotMeasure();
        }
        if (beyond)
            CannotMeasure();
    }

    Folder ReadFolder()
    {
        Folder folder;
        const std::uint64_t coders = reader.Number();
        if (coders > kMaxCoders)
            CannotMeasure();
        std::uint64_t inputs = 0, outputs = 0, lastId = 0;
        Coder read[kMaxCoders];
        for (std::uint64_t i = 0; i < coders; ++i) {
            const unsigned char flags = reader.Byte();
            if (flags & 0x80)
                CannotMeasure();
            const std::size_t idSize = flags & 0x0F;
            std::uint64_t id = 0;
            for (const unsigned char *p = reader.Skip(idSize), *end = p + idSize; p != end; ++p)
                id = id << 8 | *p;
            Coder& coder = read[i];
            coder.id = id;
            std::uint64_t in = 1, out = 1;
            if (flags & 0x10) {
                in = reader.Count();
                out = reader.Count();
                if (in > kMaxCoderStreams || out > kMaxCoderStreams)
                    OverBudget(); // libarchive walks its bind pairs once per input
            }
            if (flags & 0x20) {
                const std::uint64_t size = reader.Number();
                coder.properties = TakeWhole(size);
                coder.propertiesSize = static_cast<std::size_t>(size);
                std::uint64_t dictionary = 0;
                if ((id == kCoderLzma || id == kCoderLzma2) &&
                    DecodeLzmaProperties(id, coder.properties, coder.propertiesSize, dictionary))
                    folder.dictionary = std::max(folder.dictionary, dictionary);
                folder.model = std::max(folder.model, Model(id, coder.properties, coder.propertiesSize));
            }
            if (id == kCoderBzip2)
                folder.tables += kBzip2Tables;
            else if (id == kCoderDeflate)
                folder.tables += kDeflateTables;
            inputs += in;
            outputs += out;
            folder.copies = coders == 1 && id == kCoderCopy;
            lastId = id;
        }
        if (outputs == 0 || inputs < outputs - 1)
            CannotMeasure();
        // libarchive decodes with the first coder, filtered by the second where there are two.
        if (folder.copies || (coders == 2 && read[1].id == kCoderX86 && read[0].id != kCoderLzma2))
            folder.decodeChunk = 0;
        const std::uint64_t bindPairs = outputs - 1;
        if (reader.Left() < bindPairs)
            CannotMeasure();
        std::bitset<kMaxCoders * kMaxCoderStreams> boundIn, boundOut;
        std::uint64_t firstBoundIn = 0;
        for (std::uint64_t i = 0; i < bindPairs; ++i) {
            const std::uint64_t in = reader.Count(), out = reader.Count();
            if (i == 0)
                firstBoundIn = in;
            if (in < boundIn.size())
                boundIn.set(static_cast<std::size_t>(in));
            if (out < boundOut.size())
                boundOut.set(static_cast<std::size_t>(out));
        }
        folder.packedStreams = inputs - bindPairs;
        if (folder.packedStreams == 1) {
            // Its one packed stream is the first input no bind pair feeds.
            std::uint64_t unbound = 0;
            while (unbound < inputs && boundIn[static_cast<std::size_t>(unbound)])
                ++unbound;
            if (unbound == inputs)
                CannotMeasure();
        } else {
            for (std::uint64_t i = 0; i < folder.packedStreams; ++i)
                reader.Count();
        }
        // The one form of BCJ2 for which libarchive takes sub-stream sizes from the header.
        folder.bcj2SubStreams = coders == 4 && lastId == kCoderBcj2 && inputs == 7 && outputs == 4 &&
                                folder.packedStreams == 4 && firstBoundIn == 5;
        folder.setUp = CanSetUp(read, coders, inputs, outputs, folder.packedStreams, firstBoundIn);
        folder.outputs = static_cast<std::uint32_t>(outputs);
        folder.mainOutput = folder.outputs;
        for (std::uint32_t n = folder.outputs; n-- > 0;)
            if (!boundOut[n]) {
                folder.mainOutput = n;
                break;
            }
        return folder;
    }

    void ReadCodersInfo(StreamsInfo& info, SizedFor sizedFor)
    {
        if (reader.Byte() != kFolder)
            CannotMeasure();
        const std::uint64_t count = reader.Count();
        switch (reader.Byte()) {
        case 0:
            // Each folder takes a count of coders, a coder and an output size at least.
            HoldToBytes(count, 3, reader);
            info.folders.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i)
                info.folders.push_back(ReadFolder());
            break;
        case 1: // the folders kept in another stream: libarchive takes none
            reader.Count();
            if (count > 0)
                CannotMeasure();
            break;
        default:
            CannotMeasure();
        }
        if (reader.Byte() != kCodersUnpackSize)
            CannotMeasure();
        for (Folder& folder : info.folders) {
            for (std::uint32_t j = 0; j < folder.outputs; ++j) {
                const std::uint64_t size = reader.Number();
                folder.largest = std::max(folder.largest, size);
                if (j == folder.mainOutput)
                    folder.size = size;
                if (folder.bcj2SubStreams && j < 2 && size > kWholeStreamBudget)
                    OverBudget();
                if (folder.bcj2SubStreams && j < 2)
                    folder.wholeStreams += size;
            }
        }
        // Nothing larger than the writers choose for the data: each folder's largest output stream
        // stands for its data.
        std::uint64_t package = 0;
        for (const Folder& folder : info.folders)
            package = folder.largest > ~package ? ~std::uint64_t(0) : package + folder.largest;
        for (const Folder& folder : info.folders) {
            const std::uint64_t data = sizedFor == SizedFor::Package ? package : folder.largest;
            if (folder.dictionary > std::max(kLargestPreset, DictionaryFor(data)) ||
                folder.model > std::max(kLargestPreset, ModelFor(data)))
                OverBudget();
        }
        const unsigned char id = reader.Byte();
        if (id == kEnd)
            return;
        if (id != kCrc)
            CannotMeasure();
        const Digests digests = ReadDigests(reader, info.folders.size());
        std::size_t at = digests.at;
        for (std::size_t i = 0; i < info.folders.size(); ++i) {
            Folder& folder = info.folders[i];
            folder.crcDefined = digests.defined[i];
            if (!folder.crcDefined)
                continue;
            folder.crc = reader.Uint32At(at);
            folder.crcAt = at;
            at += 4;
        }
        if (reader.Byte() != kEnd)
            CannotMeasure();
    }

    // How the folders' output divides into entries' data streams.
    void ReadSubStreamsInfo(StreamsInfo& info)
    {
        for (Folder& folder : info.folders)
            folder.unpackStreams = 1;
        unsigned char type = reader.Byte();
        std::uint64_t total = info.folders.size();
        if (type == kNumUnpackStream) {
            total = 0;
            for (Folder& folder : info.folders) {
                folder.unpackStreams = reader.Count();
                total += folder.unpackStreams;
            }
            type = reader.Byte();
        }
        // libarchive allocates for all streams now. Every stream beyond the first of its folder
        // takes a size from the bytes that follow, where sizes are given.
        std::uint64_t extra = 0;
        for (const Folder& folder : info.folders)
            extra += folder.unpackStreams > 0 ? folder.unpackStreams - 1 : 0;
        if (total > kFreeStreams && extra > (type == kSize ? reader.Left() : 0))
            OverBudget();
        info.unpackStreams = total;
        // For each folder with streams, the sizes given for all but its last stream and then its
        // output less their sum (wrapping); without sizes, one size a folder, the rest left 0.
        info.streamSizes.assign(static_cast<std::size_t>(total), 0);
        std::size_t at = 0;
        for (const Folder& folder : info.folders) {
            if (folder.unpackStreams == 0)
                continue;
            std::uint64_t sum = 0;
            for (std::uint64_t i = 1; type == kSize && i < folder.unpackStreams; ++i)
                sum += info.streamSizes[at++] = reader.Number();
            info.streamSizes[at++] = folder.size - sum;
        }
        if (type == kSize)
            type = reader.Byte();
        std::uint64_t digests = 0;
        for (const Folder& folder : info.folders)
            if (folder.unpackStreams != 1 || !folder.crcDefined)
                digests += folder.unpackStreams;
        if (type == kCrc) {
            ReadDigests(reader, static_cast<std::uint32_t>(digests)); // libarchive counts in 32 bits
            type = reader.Byte();
        }
        if (type != kEnd)
            CannotMeasure();
    }

    StreamsInfo ReadStreamsInfo(SizedFor sizedFor)
    {
        StreamsInfo info;
        unsigned char id = reader.Byte();
        if (id == kPackInfo) {
            ReadPackInfo(info);
            id = reader.Byte();
        }
        if (id == kUnpackInfo) {
            ReadCodersInfo(info, sizedFor);
            info.unpackInfoEnd = reader.Position();
            std::uint32_t packIndex = 0; // libarchive counts in 32 bits
            for (const Folder& folder : info.folders) {
                const std::uint32_t first = packIndex;
                packIndex += static_cast<std::uint32_t>(folder.packedStreams);
                if (packIndex > info.packStreams)
                    CannotMeasure();
                // libarchive copies a stored block's output straight from the block's first packed
                // stream, however many it has. Where the block declares more output than that
                // stream holds, throwing away bytes it passed over before an entry (in the
                // listing, before a symbolic link's target) waits forever for the rest, and never
                // fails. (Without packed streams libarchive refuses the block.)
                if (folder.copies && folder.packedStreams > 0 && info.packSizes[first] < folder.size)
                    OverBudget();
            }
            id = reader.Byte();
        }
        if (id == kSubStreamsInfo) {
            ReadSubStreamsInfo(info);
            id = reader.Byte();
        }
        if (id != kEnd)
            CannotMeasure();
        return info;
    }

    void ReadTimes()
    {
        const Bools defined = reader.Byte() ? Bools{nullptr, files} : ReadBools(reader, files);
        if (reader.Byte()) // external: libarchive reads the index and then the times all the same
            reader.Count();
        reader.Skip(8 * defined.Set());
    }

    void ReadNames(std::uint64_t size)
    {
        reader.Byte(); // external
        const std::uint64_t length = size - 1; // wraps for a size of 0, as in libarchive
        if ((length & 1) || length < files * 4 || names)
            CannotMeasure();
        names = true;
        // libarchive copies the names in pieces that keep its buffer as it is.
        const unsigned char* text = reader.Skip(length);
        const unsigned char* const end = text + length;
        map.names.reserve(static_cast<std::size_t>(length / 2));
        map.nameStarts.reserve(static_cast<std::size_t>(files) + 1);
        map.named.reserve(static_cast<std::size_t>(files));
        for (std::uint64_t i = 0; i < files; ++i) {
            const unsigned char* terminator = text;
            while (end - terminator >= 2 && (terminator[0] || terminator[1]))
                terminator += 2;
            if (end - terminator < 2)
                CannotMeasure();
            const std::size_t start = map.names.size();
            map.nameStarts.push_back(static_cast<std::uint32_t>(start));
            const bool converted = AppendUtf16Name(map.names, text, static_cast<std::size_t>(terminator - text) / 2);
            if (!converted)
                map.names.resize(start);
            map.named.push_back(converted);
            text = terminator + 2;
        }
        map.nameStarts.push_back(static_cast<std::uint32_t>(map.names.size()));
    }

    // Attributes as libarchive reads them: a byte it ignores after "all defined", the bit vector
    // only after that byte. libarchive takes an entry's mode from their high half, whether or not
    // the flag that marks a Unix mode there (0x8000) is set.
    void ReadAttributes()
    {
        const bool allDefined = reader.Byte() != 0;
        reader.Byte();
        if (attributes)
            CannotMeasure();
        attributes = true;
        const Bools defined = allDefined ? Bools{nullptr, files} : ReadBools(reader, files);
        const unsigned char* values = reader.Skip(4 * defined.Set());
        modes.assign(static_cast<std::size_t>(files), 0);
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (defined[i]) {
                modes[i] = static_cast<std::uint16_t>(LittleEndian32(values) >> 16);
                values += 4;
            }
    }

    void ReadFilesInfo()
    {
        files = reader.Count();
        // Every entry takes at least a character and a terminator in UTF-16 of the names that
        // follow; an entry without a name cannot be opened by name.
        HoldToBytes(files, 4, reader);
        for (unsigned char type = reader.Byte(); type != kEnd; type = reader.Byte()) {
            const std::uint64_t size = reader.Number();
            if (size > reader.Left())
                CannotMeasure();
            switch (type) {
            case kEmptyStream:
                if (emptyStreamRead)
                    CannotMeasure();
                emptyStreamRead = true;
                emptyStream = ReadBools(reader, files);
                emptyStreams = emptyStream.Set();
                break;
            case kEmptyFile:
            case kAnti: {
                // Only after the empty streams, one bit for each; else skipped.
                bool& seen = type == kEmptyFile ? emptyFile : anti;
                if (emptyStreams == 0) {
                    SkipProperty(size);
                    break;
                }
                if (seen)
                    CannotMeasure();
                seen = true;
                const Bools bits = ReadBools(reader, emptyStreams);
                if (type == kEmptyFile)
                    emptyFiles = bits;
                break;
            }
            case kCTime:
            case kATime:
            case kMTime:
                ReadTimes();
                break;
            case kName:
                ReadNames(size);
                break;
            case kAttributes:
                ReadAttributes();
                break;
            case kDummy:
            default:
                SkipProperty(size);
                break;
            }
        }
    }

    // A property libarchive passes over whole.
    void SkipProperty(std::uint64_t size) { TakeWhole(size); }

    // Bytes that libarchive takes in one piece (coder properties, properties it passes over): read
    // through a compressed header database, a piece larger than its decoding buffer enlarges it.
    const unsigned char* TakeWhole(std::uint64_t size)
    {
        largestTaken = std::max(largestTaken, size);
        return reader.Skip(size);
    }

    // An entry's file type as libarchive sets it up from its mode (the high half of its
    // attributes): where there is none, a file for an entry with data, and for one without a
    // folder unless it is marked an empty file; an entry without data that is not marked an empty
    // file is a folder whatever its mode says.
    std::uint32_t FileType(std::uint64_t entry, bool hasStream, std::uint64_t& emptyIndex) const
    {
        std::uint32_t type = modes.empty() ? 0 : modes[static_cast<std::size_t>(entry)];
        if (type == 0 && hasStream)
            return kFileType;
        if (!hasStream) {
            const bool folder = !emptyFile || !emptyFiles[emptyIndex++];
            if (type == 0 || folder)
                return folder ? kFolderType : kFileType;
        }
        return type & kFileTypeMask;
    }

    // The entries as the end of libarchive's read_Header sets them up: in order, an entry with
    // data takes the next data stream and the next folder that has data streams left; its mode
    // comes from its attributes. Notes where libarchive's walk of them stops.
    void SetUpEntries()
    {
        std::vector<std::uint32_t>& folders = map.folders;
        folders.reserve(static_cast<std::size_t>(files));
        map.sizes.reserve(static_cast<std::size_t>(files));
        map.readWithHeader.reserve(static_cast<std::size_t>(files));
        map.kinds.reserve(static_cast<std::size_t>(files));
        if (!names) { // no names: every entry's is empty
            map.nameStarts.assign(static_cast<std::size_t>(files) + 1, 0);
            map.named.assign(static_cast<std::size_t>(files), true);
        }
        std::uint64_t streams = 0, folder = 0, indexInFolder = 0, emptyIndex = 0;
        for (std::uint64_t i = 0; i < files; ++i) {
            const bool hasStream = !emptyStreamRead || !emptyStream[i];
            if (hasStream && streams >= main.unpackStreams)
                CannotMeasure();
            const std::uint64_t size = hasStream ? main.streamSizes[static_cast<std::size_t>(streams++)] : 0;
            const std::uint32_t type = FileType(i, hasStream, emptyIndex);
            // libarchive reads a link without a target as an empty file.
            const bool link = type == kLinkType && size > 0;
            map.kinds.push_back(link ? HeaderMap::Kind::Link
                                     : type == kFolderType ? HeaderMap::Kind::Folder : HeaderMap::Kind::File);
            map.sizes.push_back(size);
            map.readWithHeader.push_back(link);
            if (!hasStream) {
                folders.push_back(HeaderMap::kNoFolder);
                continue;
            }
            if (indexInFolder == 0) {
                while (folder < main.folders.size() && main.folders[static_cast<std::size_t>(folder)].unpackStreams == 0)
                    ++folder;
                if (folder >= main.folders.size())
                    CannotMeasure();
            }
            folders.push_back(static_cast<std::uint32_t>(folder));
            if (++indexInFolder >= main.folders[static_cast<std::size_t>(folder)].unpackStreams) {
                ++folder;
                indexInFolder = 0;
            }
        }
        std::uint32_t lastWithData = HeaderMap::kNoFolder;
        for (std::size_t i = 0; i < map.Entries(); ++i) {
            if (folders[i] == HeaderMap::kNoFolder || map.sizes[i] == 0 || folders[i] == lastWithData)
                continue;
            if (lastWithData != HeaderMap::kNoFolder && folders[i] != lastWithData + 1)
                map.outOfTurn.push_back(i);
            lastWithData = folders[i];
        }
        map.decodeChunks.reserve(main.folders.size());
        map.decoderBytes.reserve(main.folders.size());
        for (const Folder& f : main.folders) {
            map.decodeChunks.push_back(f.decodeChunk);
            map.decoderBytes.push_back(DecoderBytes(f));
        }
        map.unreachableFrom = FirstUnreachable();
    }

    // The first entry whose header libarchive's walk cannot read (HeaderMap::unreachableFrom).
    // Until the walk reads a link's target it only notes the sizes of the entries it passes over.
    // The link's block is then set up and decoded from its start, the bytes noted in that block
    // thrown away, and from there on the walk decodes the output of the blocks that follow as one
    // stream, each block set up when the bytes before it are used up, to pass over every entry
    // and to read every link's target. libarchive passes over an entry by a signed count of
    // bytes: one beyond 2^63 - 1 (a size that wrapped) stops the walk, decoding or not.
    std::size_t FirstUnreachable() const
    {
        const std::vector<Folder>& blocks = main.folders;
        const auto sum = [](std::uint64_t a, std::uint64_t b) { return b > ~a ? ~std::uint64_t(0) : a + b; };
        bool decoding = false;
        std::size_t next = 0;                         // the block set up next
        std::uint64_t needed = 0, available = 0;      // from the first decoded block's start
        // Sets up blocks until their output holds `more` bytes beyond those needed so far; false
        // where a block is refused or no block is left.
        const auto decode = [&](std::uint64_t more) {
            for (needed = sum(needed, more); available < needed; ++next) {
                if (next >= blocks.size() || !blocks[next].setUp)
                    return false;
                available = sum(available, blocks[next].size);
            }
            return true;
        };
        for (std::size_t i = 0; i < map.Entries(); ++i) {
            // The header of an entry is read once the data of the one before is passed over.
            if (i > 0 && !map.readWithHeader[i - 1] &&
                (map.sizes[i - 1] > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
                 (decoding && !decode(map.sizes[i - 1]))))
                return i;
            if (!map.readWithHeader[i])
                continue;
            if (map.sizes[i] > kLinkTargetBudget)
                return i;
            if (!decoding) {
                decoding = true;
                next = map.folders[i];
                // The entries of the block before the link were all passed over; the bytes noted
                // for them are thrown away within the link's block alone.
                const std::uint64_t noted = map.NotedBefore(i);
                if (noted > blocks[next].size || !decode(noted))
                    return i;
            }
            if (!decode(map.sizes[i]))
                return i;
        }
        return HeaderMap::kNoEntry;
    }

    HeaderReader reader;
    const std::uint64_t headerOffset;
    StreamsInfo main;
    std::uint64_t files = 0;
    Bools emptyStream;
    bool emptyStreamRead = false;
    std::uint64_t emptyStreams = 0;
    bool emptyFile = false, anti = false, names = false, attributes = false;
    Bools emptyFiles; // of the entries without data, which are empty files (and not folders)
    std::vector<std::uint16_t> modes; // of each entry, from its attributes where they are given
    // What ReadHeader gives: the names as they are read, the rest as SetUpEntries sets it up.
    HeaderMap map;
    std::uint64_t largestTaken = 0; // the largest piece libarchive takes at once
};

// A package as libarchive reads it: a start header and the bytes in front of the header
// database from one place, a header database from another.
class SplicedPackage : public Source
{
public:
    SplicedPackage(const Source& package, const unsigned char* startHeader, std::uint64_t headerOffset,
                   std::vector<unsigned char> database)
        : package(package), headerOffset(headerOffset), database(std::move(database))
    {
        std::memcpy(start, startHeader, kStartHeaderSize);
        const std::uint64_t length = kStartHeaderSize + headerOffset + this->database.size();
        if (length > std::numeric_limits<unsigned>::max())
            OverBudget(); // beyond what a source can hold
        size = static_cast<unsigned>(length);
    }

    void Read(unsigned at, unsigned char* buffer, unsigned length) const override
    {
        if (at > size || length > size - at)
            throw std::out_of_range("file size exceeded");
        const std::uint64_t databaseAt = kStartHeaderSize + headerOffset;
        for (std::uint64_t end = std::uint64_t(at) + length, p = at; p < end;) {
            std::uint64_t count = 0;
            if (p < kStartHeaderSize) {
                count = std::min<std::uint64_t>(end, kStartHeaderSize) - p;
                std::memcpy(buffer, start + p, static_cast<std::size_t>(count));
            } else if (p < databaseAt) {
                count = std::min(end, databaseAt) - p;
                package.Read(static_cast<unsigned>(p), buffer, static_cast<unsigned>(count));
            } else {
                count = end - p;
                std::memcpy(buffer, database.data() + (p - databaseAt), static_cast<std::size_t>(count));
            }
            buffer += count;
            p += count;
        }
    }

    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }

    unsigned GetLength() const override { return size; }

    void Seek(unsigned to) override
    {
        if (to > size)
            throw std::out_of_range("file size exceeded");
        position = to;
    }

    unsigned GetPosition() const override { return position; }

private:
    const Source& package;
    const std::uint64_t headerOffset;
    const std::vector<unsigned char> database;
    unsigned char start[kStartHeaderSize];
    unsigned size = 0;
    unsigned position = 0;
};

// Decodes a compressed header database the way libarchive does, by libarchive itself: as the
// only entry of a package of the same bytes whose plain header database describes the compressed
// one's folders, in its own bytes, with one data stream each. libarchive decodes the first
// folder's output for the header database, and the entry's data is that output.
OwnedBytes DecodeEncodedHeader(const Source& package, const unsigned char* startHeader,
                                std::uint64_t headerOffset, const std::vector<unsigned char>& encoded,
                                const StreamsInfo& info, const OnlyEntryDecoder& decodeOnlyEntry)
{
    const Folder& folder = info.folders.front();
    if (folder.largest > kHeaderBudget)
        OverBudget();
    static const unsigned char kSubStreams[] = {kSubStreamsInfo, kEnd, kEnd};
    // One entry named "h": the external flag, then UTF-16 with a terminator.
    static const unsigned char kFiles[] = {kFilesInfo, 1, kName, 5, 0, 'h', 0, 0, 0, kEnd, kEnd};
    std::vector<unsigned char> database = {kHeader, kMainStreamsInfo};
    // The streams info starts with the packed streams and ends its folders at unpackInfoEnd.
    database.insert(database.end(), encoded.begin() + 1, encoded.begin() + static_cast<std::ptrdiff_t>(info.unpackInfoEnd));
    database.insert(database.end(), std::begin(kSubStreams), std::end(kSubStreams));
    database.insert(database.end(), std::begin(kFiles), std::end(kFiles));

    unsigned char start[kStartHeaderSize];
    std::memcpy(start, startHeader, kStartHeaderSize);
    PutLittleEndian(start + 20, database.size(), 8);
    PutLittleEndian(start + 28, lzma_crc32(database.data(), database.size(), 0), 4);
    PutLittleEndian(start + 8, lzma_crc32(start + 12, 20, 0), 4);
    SplicedPackage spliced(package, start, headerOffset, std::move(database));
    try {
        return decodeOnlyEntry(spliced, folder.size);
    } catch (const std::runtime_error&) {
        // It cannot be read, so libarchive cannot read it either; yet it reads a header as it
        // decodes and would allocate from what comes before the fault.
        OverBudget();
    }
}

} // namespace

HeaderMap CheckHeaderDatabase(const Source& package, const OnlyEntryDecoder& decodeOnlyEntry,
                              HeaderChecksums* checksums)
{
    const std::uint64_t length = package.GetLength();
    unsigned char start[kStartHeaderSize];
    if (length < kStartHeaderSize)
        OverBudget();
    package.Read(0, start, kStartHeaderSize);
    // Packages start with the signature; libarchive would also look for one inside a program.
    if (std::memcmp(start, kSignature, sizeof kSignature) != 0)
        OverBudget();
    const std::uint64_t offset = LittleEndian64(start + 12), size = LittleEndian64(start + 20);
    if (size == 0) { // no entries
        HeaderMap empty;
        empty.measured = true;
        return empty;
    }
    const std::uint64_t room = length - kStartHeaderSize;
    if (offset > room || size > room - offset || size > kHeaderBudget)
        OverBudget();
    std::vector<unsigned char> header(static_cast<std::size_t>(size));
    package.Read(static_cast<unsigned>(kStartHeaderSize + offset), header.data(), static_cast<unsigned>(size));
    // libarchive computes each checksum over the bytes it has read of what the checksum covers,
    // which need not be all the bytes the start header counts, and refuses the package where it
    // differs from the one stored. The start header's own CRC it ignores.
    const std::uint32_t nextHeaderCrc = LittleEndian32(start + 28);
    const auto checkNextHeader = [&](std::size_t read) {
        const std::uint32_t crc = lzma_crc32(header.data(), read, 0);
        if (checksums)
            checksums->nextHeader = crc;
        else if (crc != nextHeaderCrc)
            OverBudget();
    };
    try {
        if (header[0] != kEncodedHeader) {
            HeaderCheck check(header.data(), header.size(), offset);
            HeaderMap map = check.ReadHeader();
            checkNextHeader(check.Position());
            map.headerBytes = size;
            return map;
        }
        // The streams info in front of a compressed header database is checked before its block
        // is decoded, the decoded header database against the block's digest where it has one.
        HeaderCheck infoCheck(header.data(), header.size(), offset);
        const StreamsInfo info = infoCheck.ReadEncodedHeaderInfo();
        checkNextHeader(infoCheck.Position());
        const OwnedBytes decoded = DecodeEncodedHeader(package, start, offset, header, info, decodeOnlyEntry);
        const Folder& block = info.folders.front();
        HeaderCheck check(decoded.get(), static_cast<std::size_t>(block.size), offset);
        HeaderMap map = check.ReadHeader();
        map.headerBytes = size + block.size;
        if (block.crcDefined) {
            const std::uint32_t digest = lzma_crc32(decoded.get(), check.Position(), 0);
            if (checksums) {
                checksums->digestAt = block.crcAt;
                checksums->digest = digest;
                PutLittleEndian(header.data() + block.crcAt, digest, 4);
                checkNextHeader(infoCheck.Position());
            } else if (digest != block.crc) {
                OverBudget();
            }
        }
        // libarchive reads a compressed header database through the buffer it then decodes
        // entries' data into; one that enlarges the buffer, or that libarchive's own x86 filter
        // decodes, leaves how it decodes the data unknown here.
        if (check.LargestTaken() > kDecodeChunk || info.folders.front().decodeChunk == 0)
            std::fill(map.decodeChunks.begin(), map.decodeChunks.end(), 0u);
        return map;
    } catch (const Unmeasured&) {
        return HeaderMap();
    }
}

}}}} // namespace Orvelin::API::Assets::Sources
