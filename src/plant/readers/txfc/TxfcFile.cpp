/*
 * Reads a txfc file front to back through TxfcInput, which compares every length with the bytes
 * left before it reads or allocates, so a count that does not fit throws before memory is set
 * aside. ReadTxfcFile reads and checks the 364-byte header, then seeks in turn to the material,
 * mesh and cloud offsets it names. In the cloud section it reads three raw arrays, the leaf and
 * leafless tables and three groups. The leaf and auxiliary groups carry no names of their own and
 * take those of the leafless group at the end.
 */
#include "plant/readers/txfc/TxfcFile.h"

#include "assets/File.h"
#include "plant/BadCast.h"
#include "plant/readers/Companion.h"

#include <cstring>
#include <stdexcept>

// Value<T>, Records and memcpy copy stored bytes straight into host integers and floats, so the
// host must share the file's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "txfc records are read in place");

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Smallest encodings, used to check a count against the bytes left before looping over it.
constexpr std::uint64_t kMinGroupSize = 4;                        // count of an empty group
// Matches ReadRecordFields: a word, the pass byte, then six four-byte values, 29 bytes in all.
constexpr std::uint64_t kMinRecordFields = 4 + 1 + 4 + 4 + 4 + 4 + 4 + 4; // items 3 to 10
// Two empty strings (a four-byte length plus the terminator byte each) before the fields: 39
// bytes, the least a mesh record can take.
constexpr std::uint64_t kMinNamedRecord = 2 * (4 + 1) + kMinRecordFields;

// memcpy lets the offset be unaligned.
std::uint32_t Word(const unsigned char* bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

float Float(const unsigned char* bytes, std::size_t offset)
{
    float value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// Sequential reads that never ask the File for more than it holds: every size is compared with
// what is left before memory is set aside for it.
class TxfcInput
{
public:
    // The length is taken once; every later check compares against it.
    explicit TxfcInput(Assets::File& file) : file(file), length(file.GetLength()) {}

    void Seek(std::uint32_t position)
    {
        // A position equal to the length is allowed, leaving nothing to read.
        if (position > length)
            Short();
        file.Seek(position);
    }

    void Require(std::uint64_t bytes) const
    {
        const std::uint64_t position = file.GetPosition();
        // Written as a subtraction so position + bytes cannot wrap; the first test keeps length -
        // position from wrapping.
        if (position > length || bytes > length - position)
            Short();
    }

    void Bytes(void* destination, std::uint64_t size)
    {
        Require(size);
        // A zero size reads nothing, so an empty string or vector never hands its buffer to Read.
        if (size > 0)
            file.Read(static_cast<unsigned char*>(destination), static_cast<unsigned>(size));
    }

    void Skip(std::uint64_t size)
    {
        Require(size);
        file.Seek(static_cast<unsigned>(file.GetPosition() + size));
    }

    template <class T>
    T Value()
    {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }

    template <class T>
    void Records(std::vector<T>& out, std::uint64_t count)
    {
        // Checked before resize, so a huge count fails without allocating; for example, 1000 mesh
        // vertices need 36000 bytes left.
        Require(count * sizeof(T));
        out.resize(count);
        Bytes(out.data(), count * sizeof(T));
    }

    // Length, text, and a terminator byte that is dropped whatever its value.
    std::string String()
    {
        const std::uint32_t size = Value<std::uint32_t>();
        // The text and its terminator byte are checked together before the string is allocated.
        Require(std::uint64_t(size) + 1);
        std::string text(size, '\0');
        Bytes(&text[0], size);
        // The terminator is consumed even for an empty string.
        Value<std::uint8_t>();
        return text;
    }

    [[noreturn]] static void Short() { throw std::out_of_range("file size exceeded"); }

private:
    Assets::File& file;
    const std::uint64_t length;
};

struct RecordCounts
{
    std::uint32_t vertices;
    std::uint32_t indices;
};

// Items 3 to 10 of a record; returns its vertex and index counts.
template <class Record>
RecordCounts ReadRecordFields(TxfcInput& in, Record& record)
{
    // The leading word is read and dropped.
    in.Value<std::uint32_t>();
    record.pass = in.Value<std::uint8_t>();
    record.materialGroup = in.Value<std::int32_t>();
    record.material = in.Value<std::int32_t>();
    RecordCounts counts;
    counts.vertices = in.Value<std::uint32_t>();
    counts.indices = in.Value<std::uint32_t>();
    // The two trailing words are read and dropped.
    in.Value<std::uint32_t>();
    in.Value<std::uint32_t>();
    return counts;
}

// The two names; the texture must open next to the txfc file.
template <class Record>
void ReadNames(TxfcInput& in, CompanionImages& images, Record& record)
{
    record.textureName = in.String();
    // Only the texture name must open; the normal-map name is stored unchecked.
    images.RequireOpens(record.textureName);
    record.normalMapName = in.String();
}

void CheckIndices(const std::vector<std::uint32_t>& indices, std::uint32_t vertexCount)
{
    // Every index must be below the record's vertex count; an empty index list passes.
    for (std::uint32_t index : indices)
        if (index >= vertexCount)
            throw std::runtime_error("invalid txfc vertex indices");
}

template <class V>
void ReadMeshRecord(TxfcInput& in, CompanionImages& images, TxfcMeshRecord<V>& record, bool names)
{
    // The leaf group is read with names false and takes its names afterwards in ReadTxfcFile.
    if (names)
        ReadNames(in, images, record);
    const RecordCounts counts = ReadRecordFields(in, record);
    in.Records(record.vertices, counts.vertices);
    in.Records(record.indices, counts.indices);
    CheckIndices(record.indices, counts.vertices);
}

void ReadAuxGroup(TxfcInput& in, TxfcAuxGroup& group)
{
    // A throwaway record, so the same template fills pass and material, which are then lost.
    TxfcMeshRecord<TxfcVertex> fields; // pass and material of the group are not kept
    const RecordCounts counts = ReadRecordFields(in, fields);
    // Auxiliary vertices are 64 bytes each and skipped unread, but Skip still throws if they run
    // past the file.
    in.Skip(std::uint64_t(counts.vertices) * kTxfcAuxVertexSize);
    std::vector<std::uint32_t> indices;
    // The indices are read only to be checked, then dropped.
    in.Records(indices, counts.indices);
    CheckIndices(indices, counts.vertices);
    group.vertexCount = counts.vertices;
    group.indexCount = counts.indices;
}

TxfcHeader ParseHeader(const unsigned char* bytes)
{
    TxfcHeader header;
    header.materialOffset = Word(bytes, 0);
    header.meshOffset = Word(bytes, 4);
    header.cloudOffset = Word(bytes, 8);
    // The version is assembled low byte first from bytes 64 and 65; the last field read ends at
    // byte 352, within the 364-byte header.
    header.version = static_cast<std::uint16_t>(bytes[64] | (bytes[65] << 8));
    for (int i = 0; i < 6; ++i)
        header.box[i] = Float(bytes, 276 + 4 * i);
    header.materialGroups = Word(bytes, 300);
    header.meshRecords = Word(bytes, 304);
    for (int i = 0; i < 3; ++i)
        header.arrayCounts[i] = Word(bytes, 308 + 4 * i);
    header.leafTableCount = Word(bytes, 320);
    header.leaflessTableCount = Word(bytes, 324);
    header.texelFactor = Float(bytes, 336);
    header.scale0 = Float(bytes, 344);
    header.scale1 = Float(bytes, 348);
    return header;
}

} // namespace

const std::vector<TxfcDeclaration>& TxfcDeclarations()
{
    // Built once on first call; each list is compared word for word, end marker included.
    static const std::vector<TxfcDeclaration> declarations = {
        {68, {0x20020000, 0x20020000, 0x20010000, 0x20040000, kTxfcDeclarationEnd}},
        {132,
         {0x20020000, 0x20020000, 0x20030000, 0x20020000, 0x20020000, 0x20030000, 0x20020000, 0x20000000, 0x20040000,
          kTxfcDeclarationEnd}},
        {196, {0x20020000, 0x20020000, 0x20030000, 0x20030000, 0x20000000, 0x20040000, kTxfcDeclarationEnd}},
    };
    return declarations;
}

bool TxfcVersionMatches(const unsigned char* header)
{
    // Version 116 means byte 64 must be 116 and byte 65 must be 0.
    return header[64] == (kTxfcVersion & 0xFF) && header[65] == (kTxfcVersion >> 8);
}

bool TxfcDeclarationsMatch(const unsigned char* header)
{
    // All three declarations must match; the first differing word returns false.
    for (const TxfcDeclaration& declaration : TxfcDeclarations())
        for (std::size_t i = 0; i < declaration.words.size(); ++i)
            if (Word(header, declaration.offset + 4 * i) != declaration.words[i])
                return false;
    return true;
}

std::string TxfcNormalMapName(const std::string& textureName)
{
    // A name without "." has no place for the suffix; the range-checked position says so.
    const std::int32_t dot = CheckedCast<std::int32_t>(textureName.rfind('.'));
    std::string name = textureName;
    name.insert(static_cast<std::size_t>(dot), "_N");
    return name;
}

std::unique_ptr<TxfcFile> ReadTxfcFile(Assets::File& file, CompanionImages& images)
{
    TxfcInput in(file);
    std::unique_ptr<TxfcFile> txfc(new TxfcFile);

    unsigned char headerBytes[kTxfcHeaderSize];
    // A file shorter than the header throws out_of_range here.
    in.Bytes(headerBytes, sizeof headerBytes);
    if (!TxfcVersionMatches(headerBytes))
        throw std::runtime_error("invalid txfc version");
    if (!TxfcDeclarationsMatch(headerBytes))
        throw std::runtime_error("invalid triangle format");
    // The reference points into txfc, which owns the header, and supplies the offsets below.
    const TxfcHeader& header = txfc->header = ParseHeader(headerBytes);

    in.Seek(header.materialOffset);
    // Every group takes at least its four-byte count, so this rejects an impossible group count
    // before resize.
    in.Require(header.materialGroups * kMinGroupSize);
    txfc->materialGroups.resize(header.materialGroups);
    for (std::vector<TxfcMaterialRecord>& group : txfc->materialGroups)
        in.Records(group, in.Value<std::uint32_t>());

    in.Seek(header.meshOffset);
    in.Require(header.meshRecords * kMinNamedRecord);
    txfc->meshes.resize(header.meshRecords);
    for (TxfcMeshRecord<TxfcVertex>& record : txfc->meshes)
    {
        ReadMeshRecord(in, images, record, true);
        // The normal-map name read from the file is replaced by the one derived from the texture
        // name.
        record.normalMapName = TxfcNormalMapName(record.textureName);
    }

    in.Seek(header.cloudOffset);
    for (int i = 0; i < 3; ++i)
        in.Records(txfc->arrays[i], std::uint64_t(header.arrayCounts[i]) * kTxfcArrayRecordSize);
    in.Records(txfc->leafTable, header.leafTableCount);
    in.Records(txfc->leaflessTable, header.leaflessTableCount);
    // The order is fixed by the file: leafless group with names, leaf group without, then the
    // auxiliary group.
    ReadMeshRecord(in, images, txfc->leaflessGroup, true);
    ReadMeshRecord(in, images, txfc->leafGroup, false);
    ReadAuxGroup(in, txfc->auxGroup);

    // The leaf group's pass is forced to 1 whatever the file stored.
    txfc->leafGroup.pass = 1;
    txfc->leafGroup.textureName = txfc->auxGroup.textureName = txfc->leaflessGroup.textureName;
    txfc->leafGroup.normalMapName = txfc->auxGroup.normalMapName = txfc->leaflessGroup.normalMapName;
    return txfc;
}

}}}} // namespace Orvelin::API::Plant::Loader
