/*
 * Reads a TXF 0.91 file: text elements such as "<name> value </name>", with binary record blocks
 * inside the vertex, line and point arrays. LoadTxf reads the whole file into a classic-locale
 * string stream, checks the signature token and runs TxfReader. TxfReader scans the top level for
 * the known sections. The Textures and Colors sections fill number-keyed maps, and each Set looks
 * up its texture and colour in them and appends one mesh to level 0. TxfSection enforces the
 * opening and closing tags, and BinaryBlock checks every record count against the bytes left
 * before reading.
 */
#include "plant/readers/txf/TxfReader.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Dispatcher.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/Companion.h"
#include "plant/readers/Vertices.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

// Vertex and triangle records are copied byte for byte into structs, which matches the stored
// layout only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TXF records are read in place");

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const char kTxfSignature[] = "<?txf_version='0.91'?>";
// The terminating null is not part of the signature.
constexpr unsigned kTxfSignatureSize = sizeof kTxfSignature - 1;
// Nine 4-byte floats per vertex record.
constexpr std::uint64_t kVertexRecordSize = 36;
constexpr std::uint64_t kTriangleRecordSize = 12;
// Each line record takes two index values, so number_of_index_values / 2 records are skipped.
constexpr std::uint64_t kLineIndexRecordSize = 8;

#pragma pack(push, 1)
// Packed so that the struct matches the 36 stored bytes in this field order.
struct TxfVertexRecord
{
    float texCoord[2];
    float unused;
    float normal[3];
    float position[3];
};
#pragma pack(pop)
static_assert(sizeof(TxfVertexRecord) == kVertexRecordSize, "vertex records are read as stored");
static_assert(sizeof(Triangle) == kTriangleRecordSize, "triangle records are read as stored");

std::string NextToken(std::istream& stream)
{
    // Yields an empty string once the stream is exhausted or has failed, so a following tag check
    // throws.
    std::string token;
    stream >> token;
    return token;
}

// Bytes between the stream position and the end of the file text.
std::uint64_t Remaining(std::istream& stream, std::uint64_t size)
{
    const std::streamoff position = stream.tellg();
    // tellg gives -1 on a failed stream, which counts as nothing left.
    if (position < 0 || std::uint64_t(position) > size)
        return 0;
    return size - std::uint64_t(position);
}

// A binary block: line feed, count records of recordSize bytes, line feed. A count of zero or
// less means no records; a count the file cannot hold is refused before anything is read.
class BinaryBlock
{
public:
    BinaryBlock(std::istream& stream, std::uint64_t size) : stream(stream), size(size) {}

    template <class T>
    std::vector<T> Read(std::int64_t count)
    {
        // An empty vector skips the read, so a zero count never reads through data().
        std::vector<T> records(Check(count, sizeof(T)));
        if (!records.empty())
            stream.read(reinterpret_cast<char*>(records.data()), std::streamsize(records.size() * sizeof(T)));
        ReadTxfLineBreak(stream);
        return records;
    }

    void Skip(std::int64_t count, std::uint64_t recordSize)
    {
        const std::uint64_t records = Check(count, recordSize);
        stream.ignore(std::streamsize(records * recordSize));
        ReadTxfLineBreak(stream);
    }

private:
    std::uint64_t Check(std::int64_t count, std::uint64_t recordSize)
    {
        // The line feed before the records is consumed first, so the check sees only the bytes
        // after it.
        ReadTxfLineBreak(stream);
        // Dividing first keeps records * recordSize from overflowing. With 73 bytes left and
        // 36-byte records, 2 records pass (72 + 1 = 73), and 3 fail because 73 / 36 = 2.
        const std::uint64_t records = count > 0 ? std::uint64_t(count) : 0;
        // The closing line feed must fit as well.
        if (records > Remaining(stream, size) / recordSize || records * recordSize + 1 > Remaining(stream, size))
            throw std::runtime_error("TXF record count exceeds the file");
        return records;
    }

    std::istream& stream;
    std::uint64_t size;
};

template <class T>
T ReadTxfValue(std::istream& stream)
{
    // Value-initialised, so a failed extraction yields zero. The failed stream then makes the next
    // tag check throw.
    T value{};
    stream >> value;
    return value;
}

// An element holding count values of type T.
template <class T, std::size_t count>
std::array<T, count> ReadTxfValues(const std::string& name, std::istream& stream, const std::string& token = "")
{
    // token is an opening tag the caller has already read; when it is empty, the section reads the
    // tag itself.
    const TxfSection section(stream, name, token);
    std::array<T, count> values{};
    for (T& value : values)
        value = ReadTxfValue<T>(stream);
    section.ExpectEnd();
    return values;
}

// The element "header" holding the given int elements, in order.
std::vector<int> ReadTxfHeader(std::istream& stream, std::initializer_list<const char*> names)
{
    // Each name is read as its own int element inside the header.
    const TxfSection header(stream, "header", "");
    std::vector<int> values;
    for (const char* name : names)
        values.push_back(ReadTxfInt(name, stream));
    header.ExpectEnd();
    return values;
}

class TxfReader
{
public:
    TxfReader(std::istream& stream, std::uint64_t size, CompanionImages& images, LodLevel& level)
        : stream(stream), block(stream, size), images(images), level(level)
    {
    }

    void Run()
    {
        // Tokens outside the four known sections are skipped. The loop ends when no token can be
        // read.
        for (std::string token; stream >> token; token.clear())
        {
            if (token == "<Textures>")
                ReadTextures(token);
            else if (token == "<Colors>")
                ReadColours(token);
            else if (token == "<Infos>")
                ReadInfos(token);
            else if (token == "<Set>")
                ReadSet(token);
        }
    }

private:
    void ReadTextures(const std::string& opening)
    {
        const TxfSection section(stream, "Textures", opening);
        // token holds the next tex_number opening, read ahead so that the closing tag can be
        // recognised first. At end of stream the empty token makes ReadTxfInt throw.
        for (std::string token = NextToken(stream); !section.IsEnd(token);)
        {
            const int number = ReadTxfInt("tex_number", stream, token);
            const std::string name = ReadTxfString("tex_name", stream);
            // emplace keeps the first texture for a repeated number, but the image named by the
            // later entry is still decoded.
            textures.emplace(number, images.Decode(name, kColourImage));
            token = NextToken(stream);
        }
    }

    void ReadColours(const std::string& opening)
    {
        const TxfSection section(stream, "Colors", opening);
        for (std::string token = NextToken(stream); !section.IsEnd(token);)
        {
            const int number = ReadTxfInt("col_number", stream, token);
            ReadTxfString("col_name", stream);
            // Only the first three diffuse and specular values are kept. The ambient and emission
            // elements are checked for form and dropped.
            const std::array<float, 4> diffuse = ReadTxfValues<float, 4>("diff", stream);
            ReadTxfValues<float, 4>("ambi", stream);
            const std::array<float, 4> specular = ReadTxfValues<float, 4>("spec", stream);
            ReadTxfValues<float, 4>("emis", stream);
            std::unique_ptr<SurfaceData> data(new SurfaceData);
            std::copy(diffuse.begin(), diffuse.begin() + 3, data->diffuse);
            std::copy(specular.begin(), specular.begin() + 3, data->specular);
            data->shininess = ReadTxfFloat("shin", stream);
            data->specular4 = 0.0f;
            data->id = ObjectIdCounter::Next();
            colours.emplace(number, boost::shared_ptr<Surface>(new Surface(std::move(data))));
            token = NextToken(stream);
        }
    }

    void ReadInfos(const std::string& opening)
    {
        const TxfSection section(stream, "Infos", opening);
        // Every Infos value is read only to check the structure; none is kept.
        for (const char* name : {"number_of_sets", "layer", "initial_set", "linear_flag"})
            ReadTxfInt(name, stream);
        ReadTxfFloat("object_area", stream);
        for (const char* name : {"p_min", "p_max", "p_center"})
            ReadTxfValues<float, 3>(name, stream);
        section.ExpectEnd();
    }

    void ReadSet(const std::string& opening)
    {
        const TxfSection section(stream, "Set", opening);
        ReadTxfInt("set_number", stream);
        // The mesh id is drawn before the header is read.
        const std::int32_t id = ObjectIdCounter::Next();

        const TxfSection header(stream, "header", "");
        const std::array<unsigned, 2> combo = ReadTxfValues<unsigned, 2>("tc_combo", stream);
        for (const char* name : {"importance", "set_area", "translucence"})
            ReadTxfFloat(name, stream);
        for (const char* name : {"p_min", "p_max", "p_center"})
            ReadTxfValues<float, 3>(name, stream);
        header.ExpectEnd();
        // tc_combo holds the texture number, then the colour number. Both must already be defined,
        // so a Set has to follow the Textures and Colors it uses.
        boost::shared_ptr<Texture> texture = Find(textures, combo[0], "undefined texture number: ");
        boost::shared_ptr<Surface> surface = Find(colours, combo[1], "undefined colour number: ");

        const TxfSection references(stream, "references", "");
        // Only the reference count is read; it is not used.
        ReadTxfHeader(stream, {"number_of_references"});
        references.ExpectEnd();

        std::vector<MeshVertex> vertices;
        std::vector<Triangle> triangles;
        ReadVertexArray(vertices, triangles);
        ReadLineArray();
        ReadPointArray();

        level.push_back(boost::shared_ptr<Mesh>(new Mesh(std::make_unique<MeshData>(
            std::move(vertices), std::vector<MorphVertex>(), std::move(triangles), id, 0, nullptr, std::move(surface),
            std::move(texture), nullptr, nullptr))));
        section.ExpectEnd();
    }

    void ReadVertexArray(std::vector<MeshVertex>& vertices, std::vector<Triangle>& triangles)
    {
        const TxfSection array(stream, "vertex_array", "");
        const int count = ReadTxfHeader(stream, {"number_of_vertices"})[0];
        const TxfSection data(stream, "data", "");
        const std::vector<TxfVertexRecord> records = block.Read<TxfVertexRecord>(count);
        data.ExpectEnd();
        vertices.reserve(records.size());
        for (const TxfVertexRecord& record : records)
            vertices.push_back(MakeVertex(record.position, record.normal, record.texCoord));
        const TxfSection index(stream, "index", "");
        const int values = ReadTxfInt("number_of_index_values", stream);
        // Integer division: 9 index values give 3 triangles.
        triangles = block.Read<Triangle>(values / 3);
        index.ExpectEnd();
        array.ExpectEnd();
    }

    void ReadLineArray()
    {
        const TxfSection array(stream, "line_array", "");
        const int count = ReadTxfHeader(stream, {"number_of_line_vertices"})[0];
        const TxfSection data(stream, "data", "");
        block.Skip(count, kVertexRecordSize);
        data.ExpectEnd();
        const TxfSection index(stream, "index", "");
        const int values = ReadTxfInt("number_of_index_values", stream);
        block.Skip(values / 2, kLineIndexRecordSize);
        index.ExpectEnd();
        array.ExpectEnd();
    }

    void ReadPointArray()
    {
        const TxfSection array(stream, "point_array", "");
        const std::vector<int> counts =
            ReadTxfHeader(stream, {"number_of_subpoints", "number_of_regpoints", "number_of_suppoints"});
        const TxfSection data(stream, "data", "");
        // Summed in 64 bits so that three large int counts cannot overflow before BinaryBlock
        // checks them.
        block.Skip(std::int64_t(counts[0]) + counts[1] + counts[2], kVertexRecordSize);
        data.ExpectEnd();
        array.ExpectEnd();
    }

    template <class T>
    static boost::shared_ptr<T> Find(const std::map<int, boost::shared_ptr<T>>& map, unsigned number,
                                     const char* message)
    {
        const auto found = map.find(static_cast<int>(number));
        if (found == map.end())
            throw std::runtime_error(message + std::to_string(static_cast<int>(number)));
        return found->second;
    }

    std::istream& stream;
    BinaryBlock block;
    CompanionImages& images;
    LodLevel& level;
    std::map<int, boost::shared_ptr<Texture>> textures;
    std::map<int, boost::shared_ptr<Surface>> colours;
};

} // namespace

TxfSection::TxfSection(std::istream& stream, const std::string& name, const std::string& token)
    : stream(stream), name(name)
{
    // Lets a caller pass a tag it has already read instead of reading a new one.
    const std::string opening = token.empty() ? NextToken(stream) : token;
    if (opening != "<" + name + ">")
        throw std::runtime_error("invalid token: " + opening);
}

bool TxfSection::IsEnd(const std::string& token) const
{
    return token == "</" + name + ">";
}

void TxfSection::ExpectEnd(const std::string& token) const
{
    const std::string end = token.empty() ? NextToken(stream) : token;
    if (!IsEnd(end))
        throw std::runtime_error("end token expected, found: " + end);
}

int ReadTxfInt(const std::string& name, std::istream& stream, const std::string& token)
{
    return ReadTxfValues<int, 1>(name, stream, token)[0];
}

std::string ReadTxfString(const std::string& name, std::istream& stream, const std::string& token)
{
    return ReadTxfValues<std::string, 1>(name, stream, token)[0];
}

float ReadTxfFloat(const std::string& name, std::istream& stream, const std::string& token)
{
    return ReadTxfValues<float, 1>(name, stream, token)[0];
}

void ReadTxfLineBreak(std::istream& stream)
{
    // Exactly one 0x0a byte is required; a carriage return in its place throws.
    if (stream.get() != '\n')
        throw std::runtime_error("line break 0x0a expected");
}

bool IsTxfFile(Assets::File& file)
{
    // A file shorter than the signature is rejected before anything is read.
    if (file.GetLength() < kTxfSignatureSize)
        return false;
    unsigned char bytes[kTxfSignatureSize];
    file.Read(bytes, kTxfSignatureSize);
    // The rewind leaves the file at 0 for the reader that follows.
    file.Seek(0);
    return std::memcmp(bytes, kTxfSignature, kTxfSignatureSize) == 0;
}

void LoadTxf(ModelVariant& levels, Assets::File& file, Assets::Loader& loader, bool* hasBillboardCloudLod)
{
    ImageShare share;
    // Uses a fresh share and an empty entry name, so images are not shared with any other load.
    CompanionImages images(share, loader, file, std::string());
    LoadTxf(levels, file, images, hasBillboardCloudLod);
}

void LoadTxf(ModelVariant& levels, Assets::File& file, CompanionImages& images, bool* hasBillboardCloudLod)
{
    *hasBillboardCloudLod = false;
    std::string text(file.GetLength(), '\0');
    if (!text.empty())
        file.Read(reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned>(text.size()));
    // The size is kept before the text is moved into the stream, because BinaryBlock measures the
    // remaining bytes against it.
    const std::uint64_t size = text.size();
    std::istringstream stream(std::move(text));
    stream.imbue(std::locale::classic()); // numbers are C-locale text whatever the process locale

    // Compared as a whole token, so the signature must be followed by white space or the end of
    // the file.
    if (NextToken(stream) != kTxfSignature)
        throw std::invalid_argument("invalid file format, TXF 0.91 expected");
    levels.resize(1);
    // The meshes go into level 0, in the order the Sets appear.
    TxfReader(stream, size, images, levels[0]).Run();
}

namespace Txf {

bool Accepts(Assets::File& file)
{
    return IsTxfFile(file);
}

void Read(const ReaderCall& call)
{
    // Shares the images of the whole load through call.images.
    CompanionImages images(call.images, call.loader, call.file, std::string());
    LoadTxf(call.variant, call.file, images, call.hasBillboardCloudLod);
}

} // namespace Txf

}}}} // namespace Orvelin::API::Plant::Loader
