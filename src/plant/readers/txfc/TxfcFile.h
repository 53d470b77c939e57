#pragma once
// The txfc file: full-detail meshes with materials and texture names, and the two billboard-cloud
// groups from which coarser levels are cut. All numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvelin { namespace API {
namespace Assets { class File; }
namespace Plant { namespace Loader {

class CompanionImages;

constexpr std::size_t kTxfcHeaderSize = 364;
constexpr std::uint16_t kTxfcVersion = 116;
constexpr std::uint32_t kTxfcDeclarationEnd = 0xFFFFFFFFu;
constexpr std::size_t kTxfcDeclarationWords = 16;
constexpr std::size_t kTxfcArrayRecordSize = 432;

// The three vertex layouts a txfc file may declare, at header offsets 68, 132 and 196, each ended
// by kTxfcDeclarationEnd; words after the end marker are not compared.
struct TxfcDeclaration
{
    std::size_t offset;
    std::vector<std::uint32_t> words; // including the end marker
};
const std::vector<TxfcDeclaration>& TxfcDeclarations();

// Whether the header bytes (at least kTxfcHeaderSize of them) carry version 116 and the three
// accepted declarations.
bool TxfcVersionMatches(const unsigned char* header);
bool TxfcDeclarationsMatch(const unsigned char* header);

struct TxfcHeader
{
    std::uint32_t materialOffset;
    std::uint32_t meshOffset;
    std::uint32_t cloudOffset;
    std::uint16_t version;
    float box[6];
    std::uint32_t materialGroups;
    std::uint32_t meshRecords;
    std::uint32_t arrayCounts[3];
    std::uint32_t leafTableCount;     // nA
    std::uint32_t leaflessTableCount; // nB
    float texelFactor;                // F
    float scale0;                     // S0
    float scale1;                     // S1
};

#pragma pack(push, 1)
struct TxfcMaterialRecord
{
    float diffuse[3];
    float fourth;
    float specular[3];
    float shininess;
};

struct TxfcVertex
{
    float position[3];
    float normal[3]; // its length is the vertex brightness
    float texCoord[2];
    std::uint8_t colour[4];
};

struct TxfcCloudVertex
{
    float position[3];
    float normal[3];
    float texCoord[2];
    float texCoordNormalMap[2];
    float position2[3];
    float normal2[3];
    float texCoord2[2];
    float texCoordNormalMap2[2];
    float unused[4];
    std::uint8_t colour[4];
};
#pragma pack(pop)

static_assert(sizeof(TxfcMaterialRecord) == 32, "material records are read as stored");
static_assert(sizeof(TxfcVertex) == 36, "mesh vertices are read as stored");
static_assert(sizeof(TxfcCloudVertex) == 100, "cloud vertices are read as stored");
constexpr std::size_t kTxfcAuxVertexSize = 64;

// One mesh record or group; V is the vertex layout of its section.
template <class V>
struct TxfcMeshRecord
{
    std::string textureName;
    std::string normalMapName;
    std::uint8_t pass = 0;
    std::int32_t materialGroup = 0;
    std::int32_t material = 0;
    std::vector<V> vertices;
    std::vector<std::uint32_t> indices;
};

// The auxiliary group is read past and checked; only its counts are kept.
struct TxfcAuxGroup
{
    std::string textureName;
    std::string normalMapName;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
};

struct TxfcFile
{
    TxfcHeader header;
    std::vector<std::vector<TxfcMaterialRecord>> materialGroups;
    std::vector<TxfcMeshRecord<TxfcVertex>> meshes;
    std::vector<unsigned char> arrays[3]; // 432-byte records, not interpreted
    std::vector<std::uint32_t> leafTable;     // A
    std::vector<std::uint32_t> leaflessTable; // B
    TxfcMeshRecord<TxfcCloudVertex> leaflessGroup;
    TxfcMeshRecord<TxfcCloudVertex> leafGroup;
    TxfcAuxGroup auxGroup;
};

// Reads a whole txfc file from position 0. Every texture name a record carries must open through
// images (relative to file), so that a missing texture fails the read; a name the load has
// already opened is not opened again. Every count, length and offset is
// checked against the bytes the file holds before anything is allocated: a count that does not
// fit throws std::out_of_range "file size exceeded", like a short read. Other errors:
// std::runtime_error "invalid txfc version", "invalid triangle format", "invalid txfc vertex
// indices"; a "bad cast" positive overflow for a texture name without ".".
std::unique_ptr<TxfcFile> ReadTxfcFile(Assets::File& file, CompanionImages& images);

// The normal-map name that belongs to a texture name: "_N" before its last ".".
std::string TxfcNormalMapName(const std::string& textureName);

}}}} // namespace Orvelin::API::Plant::Loader
