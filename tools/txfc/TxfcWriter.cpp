/*
 * Serialises a TxfcFile into one byte vector. A zeroed header block is filled at fixed offsets,
 * then the material, mesh and cloud sections are appended in that order. At the end, the start of
 * each section is patched into the first three header words. Output gathers the bytes and, when a
 * TxfcLayout is given, records each record, list and string start plus the final end. Values are
 * copied as raw object bytes, so they come out in host byte order and in each type's in-memory
 * layout.
 */
#include "txfc/TxfcWriter.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ArborTools {

namespace {

class Output
{
public:
    explicit Output(TxfcLayout* layout) : layout(layout) {}

    void Mark()
    {
        if (layout)
            layout->boundaries.push_back(bytes.size());
    }
    void Raw(const void* data, std::size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    template <class T>
    void Value(T value)
    {
        Raw(&value, sizeof value);
    }
    template <class T>
    void List(const std::vector<T>& items)
    {
        // Marks even when the list is empty, so every list has a boundary.
        Mark();
        if (!items.empty())
            Raw(items.data(), items.size() * sizeof(T));
    }
    void String(const std::string& text)
    {
        Mark();
        // A u32 length without the terminator comes first, then the characters, then a zero byte:
        // "abc" takes 4 + 3 + 1 = 8 bytes.
        Value(static_cast<std::uint32_t>(text.size()));
        Raw(text.data(), text.size());
        Value<std::uint8_t>(0);
    }
    // Overwrites four bytes already written; offset + 4 must not pass Size().
    void PutWord(std::size_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    void PutFloat(std::size_t offset, float value) { std::memcpy(&bytes[offset], &value, 4); }
    std::size_t Size() const { return bytes.size(); }

    std::vector<unsigned char> bytes;

private:
    TxfcLayout* layout;
};

template <class Record>
void WriteRecord(Output& out, const Record& record, bool names)
{
    if (names)
    {
        out.String(record.textureName);
        out.String(record.normalMapName);
    }
    out.Mark();
    out.Value<std::uint32_t>(0);
    out.Value<std::uint8_t>(record.pass);
    out.Value<std::int32_t>(record.materialGroup);
    out.Value<std::int32_t>(record.material);
    out.Value(static_cast<std::uint32_t>(record.vertices.size()));
    out.Value(static_cast<std::uint32_t>(record.indices.size()));
    out.Value<std::uint32_t>(0);
    out.Value<std::uint32_t>(0);
    out.List(record.vertices);
    out.List(record.indices);
}

} // namespace

std::vector<unsigned char> WriteTxfc(const TxfcFile& content, TxfcLayout* layout)
{
    Output out(layout);
    out.bytes.assign(kTxfcHeaderSize, 0);
    // The version is stored low byte first, whatever the host order.
    out.bytes[64] = kTxfcVersion & 0xFF;
    out.bytes[65] = kTxfcVersion >> 8;
    for (const TxfcDeclaration& declaration : TxfcDeclarations())
        for (std::size_t i = 0; i < declaration.words.size(); ++i)
            out.PutWord(declaration.offset + 4 * i, declaration.words[i]);
    for (int i = 0; i < 6; ++i)
        out.PutFloat(276 + 4 * i, content.header.box[i]);
    out.PutWord(300, static_cast<std::uint32_t>(content.materialGroups.size()));
    out.PutWord(304, static_cast<std::uint32_t>(content.meshes.size()));
    for (int i = 0; i < 3; ++i)
    {
        // Arrays are raw bytes whose count is stored in records, so a partial record is rejected
        // before anything is returned.
        if (content.arrays[i].size() % kTxfcArrayRecordSize != 0)
            throw std::invalid_argument("432-byte arrays hold whole records");
        out.PutWord(308 + 4 * i, static_cast<std::uint32_t>(content.arrays[i].size() / kTxfcArrayRecordSize));
    }
    out.PutWord(320, static_cast<std::uint32_t>(content.leafTable.size()));
    out.PutWord(324, static_cast<std::uint32_t>(content.leaflessTable.size()));
    out.PutFloat(336, content.header.texelFactor);
    out.PutFloat(344, content.header.scale0);
    out.PutFloat(348, content.header.scale1);

    const std::size_t materialOffset = out.Size();
    for (const std::vector<TxfcMaterialRecord>& group : content.materialGroups)
    {
        out.Mark();
        out.Value(static_cast<std::uint32_t>(group.size()));
        out.List(group);
    }
    const std::size_t meshOffset = out.Size();
    for (const TxfcMeshRecord<TxfcVertex>& record : content.meshes)
        WriteRecord(out, record, true);
    const std::size_t cloudOffset = out.Size();
    for (int i = 0; i < 3; ++i)
        out.List(content.arrays[i]);
    out.List(content.leafTable);
    out.List(content.leaflessTable);
    WriteRecord(out, content.leaflessGroup, true);
    WriteRecord(out, content.leafGroup, false);
    TxfcMeshRecord<TxfcVertex> aux;
    WriteRecord(out, aux, false);
    // The auxiliary vertices are 64 bytes each and never looked at.
    out.PutWord(out.Size() - 16, content.auxGroup.vertexCount);
    out.bytes.resize(out.Size() + std::size_t(content.auxGroup.vertexCount) * kTxfcAuxVertexSize, 0);
    out.Mark();

    out.PutWord(0, static_cast<std::uint32_t>(materialOffset));
    out.PutWord(4, static_cast<std::uint32_t>(meshOffset));
    out.PutWord(8, static_cast<std::uint32_t>(cloudOffset));
    if (layout)
    {
        layout->materialOffset = materialOffset;
        layout->meshOffset = meshOffset;
        layout->cloudOffset = cloudOffset;
    }
    return out.bytes;
}

} // namespace ArborTools
