#include "plant/readers/collada/ColladaGeometry.h"

#include "plant/ObjectIdCounter.h"
#include "plant/readers/Companion.h"
#include "plant/readers/xml/XmlDocument.h"

#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <list>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

boost::mutex colorTextureMutex;

// A source's numbers and the way its accessor lays them out. Without an accessor the items are
// read three numbers apart from the first (two for texture coordinates).
struct Source
{
    std::vector<double> numbers;
    bool accessor = false;
    std::uint64_t stride = 1, offset = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max(); // no count: as many as fit
    std::vector<std::uint32_t> named; // where in an item the named params stand, in order
};

using SourceTable = std::map<std::string, Source>;

// How an input reads the items of its source: item i's k-th value is the number at
// offset + i * stride + slots[k]; the values beyond width (a position without Z) read 0.
class SourceView
{
public:
    static constexpr unsigned kMaxWidth = 3;

    SourceView() = default;

    // The first width values of every item of the source.
    SourceView(const Source& source, unsigned width) : numbers(&source.numbers)
    {
        assert(width <= kMaxWidth);
        if (!source.accessor)
        {
            stride = width;
            count = source.numbers.size() / width;
            this->width = width;
            for (unsigned k = 0; k < width; ++k)
                slots[k] = k;
            last = width - 1;
            return;
        }
        stride = source.stride;
        offset = source.offset;
        count = source.count;
        this->width = static_cast<unsigned>(std::min<std::size_t>(width, source.named.size()));
        for (unsigned k = 0; k < this->width; ++k)
        {
            slots[k] = source.named[k];
            last = std::max(last, slots[k]);
        }
    }

    explicit operator bool() const { return numbers != nullptr; }

    // Whether the source has an item of this index, and all its values.
    bool Contains(std::uint32_t index) const
    {
        // Below 2^64: stride, offset and last are below 2^32, and so is index.
        return index < count && (width == 0 || offset + index * stride + last < numbers->size());
    }

    void Read(std::uint32_t index, double (&values)[kMaxWidth]) const
    {
        assert(Contains(index));
        const double* item = numbers->data() + offset + index * stride;
        for (unsigned k = 0; k < kMaxWidth; ++k)
            values[k] = k < width ? item[slots[k]] : 0.0;
    }

private:
    const std::vector<double>* numbers = nullptr;
    std::uint64_t stride = 0, offset = 0, count = 0;
    std::uint32_t slots[kMaxWidth] = {};
    std::uint32_t last = 0; // the largest slot read
    unsigned width = 0;
};

// Numbers of a text read one at a time, like stream extraction of doubles: white-space separated,
// ending at the end or at the first item that is not a number. The text must outlive the cursor.
class NumberCursor
{
public:
    explicit NumberCursor(const std::string& text) : p(text.data()), end(text.data() + text.size()) {}

    bool Next(double& value)
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
            ++p;
        if (p == end)
            return false;
        const char* start = p;
        if (*start == '+' && start + 1 != end && start[1] != '-')
            ++start;
        const auto result = std::from_chars(start, end, value);
        if (result.ec != std::errc() || !std::isfinite(value))
        {
            p = end;
            return false;
        }
        p = result.ptr;
        return true;
    }

private:
    const char* p;
    const char* end;
};

// A whole-number attribute as atoi reads it, but refused (false) when missing, not a number, or
// outside 0..max.
bool ReadCount(const DOMNode* node, const char* name, std::int64_t max, std::int64_t& value)
{
    std::string text;
    if (!GetAttribute(node, name, text))
        return false;
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p == '+')
        ++p;
    const auto result = std::from_chars(p, text.c_str() + text.size(), value);
    return result.ec == std::errc() && value >= 0 && value <= max;
}

// An index read as a double and truncated, when it names an item of the source.
bool ToIndex(double value, const SourceView& source, std::uint32_t& index)
{
    if (!(value >= 0.0 && value < 4294967296.0))
        return false;
    index = static_cast<std::uint32_t>(value);
    return source.Contains(index);
}

struct CornerKey
{
    std::uint32_t position, normal, texCoord;
    bool operator==(const CornerKey& o) const
    {
        return position == o.position && normal == o.normal && texCoord == o.texCoord;
    }
};

struct CornerKeyHash
{
    std::size_t operator()(const CornerKey& k) const
    {
        std::uint64_t h = k.position;
        h = h * 0x9E3779B97F4A7C15ull ^ k.normal;
        h = h * 0x9E3779B97F4A7C15ull ^ k.texCoord;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

const DOMNode* Root(const DOMNode* node)
{
    const xercesc::DOMDocument* document = node->getOwnerDocument();
    return document ? document->getDocumentElement() : node;
}

std::string LastComponent(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Resolves materials through the document's material, effect and image libraries (every library
// of each kind, in document order). Each library is indexed once and each effect resolved once,
// however many materials use it, so the work never grows with the product of the libraries' sizes.
class MaterialResolver
{
public:
    MaterialResolver(CompanionImages& images, ColladaReferences& references, const DOMNode* root)
        : images(images), references(references), root(root)
    {
    }

    // The surface and texture of a material used for the first time.
    void Resolve(const std::string& materialId, MyMesh& group)
    {
        Index();
        Apply(MaterialLook(materialId), group);
    }

    // The surface and texture of the default material, which primitives without a bound material
    // take: those of a material missing from the library.
    void ResolveDefault(MyMesh& group) const { Apply(defaultLook, group); }

private:
    // Diffuse colour and texture of an effect; white and none by default.
    struct Look
    {
        float diffuse[3] = {1.0f, 1.0f, 1.0f};
        boost::shared_ptr<Texture> texture;
    };

    static void Apply(const Look& look, MyMesh& group)
    {
        auto surface = std::make_unique<SurfaceData>();
        for (int i = 0; i < 3; ++i)
            surface->diffuse[i] = look.diffuse[i];
        surface->shininess = 1.0f;
        surface->id = ObjectIdCounter::Next();
        group.surface.reset(new Surface(std::move(surface)));
        group.texture = look.texture;
        if (!group.texture)
            group.texture = CreateColorTexture(look.diffuse[0], look.diffuse[1], look.diffuse[2]);
    }

    using ById = std::map<std::string, const DOMNode*>;

    // The children named element of every library named library, by id; of an id the first in
    // document order counts.
    void IndexLibrary(const char* library, const char* element, ById& index)
    {
        std::string id;
        for (const DOMNode* parent : FindChildren(root, library))
            for (const DOMNode* c = parent->getFirstChild(); c; c = c->getNextSibling())
                if (TextEquals(c->getNodeName(), element) && GetAttribute(c, "id", id))
                    index.emplace(id, c);
    }

    void Index()
    {
        if (indexed)
            return;
        indexed = true;
        hasMaterials = FindChild(root, "library_materials") != nullptr;
        IndexLibrary("library_materials", "material", materials);
        IndexLibrary("library_effects", "effect", effects);
        IndexLibrary("library_images", "image", imageNodes);
    }

    static const DOMNode* Find(const ById& index, const std::string& id)
    {
        const auto found = index.find(id);
        return found == index.end() ? nullptr : found->second;
    }

    const Look& MaterialLook(const std::string& materialId)
    {
        if (!hasMaterials)
            return defaultLook;
        const DOMNode* material = Find(materials, materialId);
        if (!material)
        {
            std::cerr << "COLLADA Error: Material not found!" << std::endl;
            return defaultLook;
        }
        std::string effectUrl, effectId;
        const DOMNode* instance = FindChild(material, "instance_effect");
        if (!instance || !GetAttribute(instance, "url", effectUrl) || effectUrl.empty() ||
            references.Get(instance, effectId) != ColladaReferences::Url::Here)
            return defaultLook;
        const DOMNode* effect = Find(effects, effectId);
        if (!effect)
            return defaultLook;
        const auto known = looks.find(effect);
        if (known != looks.end())
            return known->second;
        Look& look = looks[effect];
        ResolveEffect(effect, look);
        return look;
    }

    void ResolveEffect(const DOMNode* effect, Look& look)
    {
        const DOMNode* profile = FindChild(effect, "profile_COMMON");
        const DOMNode* technique = profile ? FindChild(profile, "technique") : nullptr;
        if (!technique)
            return;
        const DOMNode* shading = FindChild(technique, "phong");
        if (!shading)
            shading = FindChild(technique, "lambert");
        if (!shading)
            shading = FindChild(technique, "blinn");
        const DOMNode* diffuse = shading ? FindChild(shading, "diffuse") : nullptr;
        if (!diffuse)
            return;
        if (const DOMNode* texture = FindChild(diffuse, "texture"))
        {
            look.texture = ResolveTexture(profile, texture);
            return;
        }
        if (const DOMNode* color = FindChild(diffuse, "color"))
        {
            std::vector<double> rgba = ReadColladaNumbers(GetText(color));
            if (rgba.size() == 3)
                rgba.push_back(1.0);
            if (rgba.size() == 4)
                for (int i = 0; i < 3; ++i)
                    look.diffuse[i] = static_cast<float>(rgba[i] * rgba[3]);
        }
    }

    // The image a "texture" element names, loaded; null when there is none (reported once per name)
    // or it cannot be loaded (reported). The name is that of a sampler "newparam", whose source
    // surface names the image; without a sampler of that name, some exporters name the image
    // itself.
    boost::shared_ptr<Texture> ResolveTexture(const DOMNode* profile, const DOMNode* texture)
    {
        boost::shared_ptr<Texture> result;
        std::string name, sid, surfaceName;
        GetAttribute(texture, "texture", name);
        bool sampler = false;
        for (const DOMNode* p = profile->getFirstChild(); p; p = p->getNextSibling())
            if (TextEquals(p->getNodeName(), "newparam") && GetAttribute(p, "sid", sid) && sid == name)
                if (const DOMNode* s2d = FindChild(p, "sampler2D"))
                {
                    sampler = true;
                    if (const DOMNode* source = FindChild(s2d, "source"))
                        surfaceName = GetText(source);
                }
        bool found = false;
        if (!sampler)
        {
            if (const DOMNode* image = Find(imageNodes, name))
            {
                found = true;
                result = LoadImage(name, image);
            }
        }
        else if (!surfaceName.empty())
            for (const DOMNode* p = profile->getFirstChild(); p; p = p->getNextSibling())
            {
                if (!TextEquals(p->getNodeName(), "newparam") || !GetAttribute(p, "sid", sid) || sid != surfaceName)
                    continue;
                const DOMNode* surface = FindChild(p, "surface");
                const DOMNode* initFrom = surface ? FindChild(surface, "init_from") : nullptr;
                if (!initFrom)
                    continue;
                const std::string imageId = GetText(initFrom);
                const DOMNode* image = Find(imageNodes, imageId);
                if (!image)
                    continue;
                found = true;
                // Of several surfaces of the name, the last one loaded counts.
                if (boost::shared_ptr<Texture> loaded = LoadImage(imageId, image))
                    result = loaded;
            }
        if (!found && unresolved.insert(name).second)
            std::cerr << "COLLADA Warning: Texture names no image (" << name << ")!" << std::endl;
        return result;
    }

    // The texture of an "image" element: its file loaded, or null (reported).
    boost::shared_ptr<Texture> LoadImage(const std::string& imageId, const DOMNode* image)
    {
        const DOMNode* imageFrom = FindChild(image, "init_from");
        const std::string name = imageFrom ? GetText(imageFrom) : std::string();
        if (name.empty())
        {
            std::cerr << "COLLADA Error: Texture not found! (problem with init_from tag)" << std::endl;
            return nullptr;
        }
        return LoadImage(imageId, name);
    }

    boost::shared_ptr<Texture> LoadImage(const std::string& imageId, const std::string& name)
    {
        if (boost::shared_ptr<Texture> texture = images.TryDecode(name, kColourImage))
            return texture;
        // Exporters often write absolute or "file:///" names: try the bare file name beside the
        // model once more.
        try
        {
            return images.Decode(LastComponent(name), kColourImage);
        }
        catch (const ImageBudgetExceeded&)
        {
            throw;
        }
        catch (const std::exception& error)
        {
            std::cerr << "COLLADA Error: Texture " << imageId << " not found! (" << error.what() << ")" << std::endl;
        }
        return nullptr;
    }

    CompanionImages& images;
    ColladaReferences& references;
    const DOMNode* root;
    bool indexed = false;
    bool hasMaterials = false;
    ById materials, effects, imageNodes;
    std::map<const DOMNode*, Look> looks;
    std::set<std::string> unresolved; // texture names reported as naming no image
    const Look defaultLook{};
};

// Normals go through the inverse-transpose of the upper 3 x 3 block; its cofactor matrix has the
// same direction up to the sign of the determinant, and normals are renormalised anyway.
ColladaMatrix NormalMatrix(const ColladaMatrix& t)
{
    ColladaMatrix n;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            n(r, c) = t(r1, c1) * t(r2, c2) - t(r1, c2) * t(r2, c1);
        }
    const double det = t(0, 0) * n(0, 0) + t(0, 1) * n(0, 1) + t(0, 2) * n(0, 2);
    if (det < 0.0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                n(r, c) = -n(r, c);
    return n;
}

void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

struct PrimitiveInputs
{
    SourceView positions, normals, texCoords;
    std::int64_t positionOffset = 0, normalOffset = 1, texCoordOffset = 2;
    // Indices per corner: every input has its own index, whatever its semantic, so this is one more
    // than the largest offset of all inputs, also of those not read.
    std::int64_t stride = 0;
};

// The first width values of each item of the source a reference names; none where no source has
// that id.
SourceView FindSource(const SourceTable& sources, const std::string& reference, unsigned width)
{
    const auto s = sources.find(reference);
    return s == sources.end() ? SourceView() : SourceView(s->second, width);
}

std::string Reference(const std::string& url)
{
    return url.empty() ? url : url.substr(1);
}

// A source's accessor ("technique_common/accessor"): its stride, offset and count, and where in an
// item its named params stand (a param without a name is passed over, but takes its place). False
// (reported) where stride, offset or count is not a whole number that fits 32 bits.
bool ReadAccessor(const DOMNode* sourceNode, const std::string& id, Source& source)
{
    const DOMNode* common = FindChild(sourceNode, "technique_common");
    const DOMNode* accessor = common ? FindChild(common, "accessor") : nullptr;
    if (!accessor)
        return true;
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::int64_t stride = 1, offset = 0, count = kMax;
    std::string text;
    const auto read = [&](const char* name, std::int64_t& value) {
        return !GetAttribute(accessor, name, text) || ReadCount(accessor, name, kMax, value);
    };
    if (!read("stride", stride) || !read("offset", offset) || !read("count", count))
    {
        std::cerr << "COLLADA Error: invalid accessor (" << id << ")!" << std::endl;
        return false;
    }
    source.accessor = true;
    source.stride = static_cast<std::uint64_t>(stride);
    source.offset = static_cast<std::uint64_t>(offset);
    if (GetAttribute(accessor, "count", text))
        source.count = static_cast<std::uint64_t>(count);
    std::uint32_t slot = 0;
    for (const DOMNode* param = accessor->getFirstChild(); param && slot < kMax; param = param->getNextSibling())
    {
        if (!TextEquals(param->getNodeName(), "param"))
            continue;
        if (GetAttribute(param, "name", text) && !text.empty() && source.named.size() < SourceView::kMaxWidth)
            source.named.push_back(slot);
        ++slot;
    }
    return true;
}

// The inputs of a primitive element; false (reported) when an offset is negative or not a number.
bool ReadInputs(const DOMNode* mesh, const DOMNode* primitive, const SourceTable& sources, PrimitiveInputs& in)
{
    constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
    for (const DOMNode* input = primitive->getFirstChild(); input; input = input->getNextSibling())
    {
        std::string semantic, source, offsetText;
        if (!TextEquals(input->getNodeName(), "input") || !GetAttribute(input, "offset", offsetText))
            continue;
        std::int64_t offset = 0;
        if (!ReadCount(input, "offset", kMaxOffset, offset))
        {
            std::cerr << "COLLADA Error: invalid input offset (" << offsetText << ")!" << std::endl;
            return false;
        }
        in.stride = std::max(in.stride, offset + 1);
        if (!GetAttribute(input, "semantic", semantic) || !GetAttribute(input, "source", source))
            continue;
        const std::string reference = Reference(source);
        if (semantic == "VERTEX")
        {
            const DOMNode* vertices = FindChild(mesh, "vertices");
            std::string id;
            if (!vertices || !GetAttribute(vertices, "id", id) || id != reference)
                continue;
            for (const DOMNode* v = vertices->getFirstChild(); v; v = v->getNextSibling())
            {
                std::string vSemantic, vSource;
                if (!TextEquals(v->getNodeName(), "input") || !GetAttribute(v, "semantic", vSemantic) ||
                    !GetAttribute(v, "source", vSource))
                    continue;
                if (vSemantic == "POSITION")
                {
                    in.positions = FindSource(sources, Reference(vSource), 3);
                    in.positionOffset = offset;
                }
                else if (vSemantic == "NORMAL")
                {
                    in.normals = FindSource(sources, Reference(vSource), 3);
                    in.normalOffset = offset;
                }
            }
        }
        else if (semantic == "NORMAL")
        {
            in.normals = FindSource(sources, reference, 3);
            in.normalOffset = offset;
        }
        else if (semantic == "TEXCOORD")
        {
            in.texCoords = FindSource(sources, reference, 2);
            in.texCoordOffset = offset;
        }
        else
            std::cerr << "COLLADA Warning: Unknown Semantic (" << semantic << ")!" << std::endl;
    }
    return true;
}

enum class PrimitiveResult { Done, Skipped, EndMesh };

// One primitive element's geometry, read once for every placement that draws it: its inputs, and
// its triangles as corners of the vertices that one placement adds. Each placement then only
// transforms and appends, so its work is bounded by what it adds.
struct PrimitiveGeometry
{
    PrimitiveInputs in;                 // views into the mesh's sources
    std::vector<CornerKey> vertices;    // index triples of the new vertices, in first-use order
    std::vector<std::uint32_t> corners; // three per triangle, into vertices
};

// A "triangles" or "polylist" element of a mesh, read when the first placement needs it.
struct PrimitiveElement
{
    PrimitiveElement(const DOMNode* node, std::size_t symbol) : node(node), symbol(symbol) {}

    const DOMNode* node;
    std::size_t symbol; // into the mesh's symbols; one past them for an element that names none
    bool countRead = false;
    bool countValid = false;
    std::int64_t count = 0;
    bool read = false;
    PrimitiveResult result = PrimitiveResult::Skipped;
    PrimitiveGeometry geometry;
};

// A "mesh" element, read as far as its placements need it: its sources at once, each primitive
// element once, when the first placement that binds its material needs it. Messages about the
// mesh's content so come once, whatever the number of placements.
struct PreparedMesh
{
    explicit PreparedMesh(const DOMNode* node) : node(node) {}
    PreparedMesh(const PreparedMesh&) = delete; // the primitives point into sources
    PreparedMesh& operator=(const PreparedMesh&) = delete;

    const DOMNode* node;
    SourceTable sources;
    std::vector<PrimitiveElement> elements;
    std::vector<std::string> symbols; // the material symbols its elements name, each once
    // The elements a placement may still draw, in document order: those not read yet and those
    // read whole. An element whose count is broken, one that gave nothing, and one that only makes
    // a group its symbol's first element makes anyway are left out once read, so that placements
    // in many materials do not walk them again.
    std::vector<std::size_t> live;
    std::uint64_t vertices = 0;  // of the elements read, added per placement at least once
    std::uint64_t triangles = 0;
};

// A primitive drawn with the material of a placement's bindings.
struct BoundPrimitive
{
    std::shared_ptr<MyMesh> group;
    const PrimitiveGeometry* geometry;
};

// The primitives of one geometry under the placements that bind it alike.
struct PlacedMesh
{
    std::vector<BoundPrimitive> primitives;
    std::vector<const ColladaMatrix*> transforms;
    std::uint64_t vertices = 0; // added per placement
    std::uint64_t triangles = 0;
};

// The vertices and triangles the groups hold plus what is about to be added, against the budgets;
// checked before the memory is taken.
class OutputBudget
{
public:
    explicit OutputBudget(const MaterialGroupTable& groups)
    {
        for (const auto& entry : groups)
        {
            vertices += entry.second->vertices.size();
            triangles += entry.second->triangles.size();
        }
    }

    // Throws when adding count times the given amounts would pass a budget.
    void Check(std::uint64_t moreVertices, std::uint64_t moreTriangles, std::uint64_t count) const
    {
        if (Exceeds(vertices, moreVertices, count, kMaxColladaVertices))
            throw std::runtime_error("COLLADA Error: the instances expand to more than " +
                                     std::to_string(kMaxColladaVertices) + " vertices!");
        if (Exceeds(triangles, moreTriangles, count, kMaxColladaTriangles))
            throw std::runtime_error("COLLADA Error: the instances expand to more than " +
                                     std::to_string(kMaxColladaTriangles) + " triangles!");
    }

    void Add(std::uint64_t moreVertices, std::uint64_t moreTriangles, std::uint64_t count)
    {
        Check(moreVertices, moreTriangles, count);
        vertices += moreVertices * count;
        triangles += moreTriangles * count;
    }

private:
    // Whether have + more * count passes max, without overflowing.
    static bool Exceeds(std::uint64_t have, std::uint64_t more, std::uint64_t count, std::uint64_t max)
    {
        return have > max || (count != 0 && more > (max - have) / count);
    }

    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

// Reads one "mesh" element into a PreparedMesh and draws its primitives with the materials a
// placement's bindings give them, reporting what is broken.
class MeshReader
{
public:
    MeshReader(MaterialResolver& materials, MaterialGroupTable& groups, const OutputBudget& budget,
               ColladaSkippedElements& skipped, PreparedMesh& mesh)
        : materials(materials), groups(groups), budget(budget), skipped(skipped), mesh(mesh)
    {
    }

    // Reads the sources and finds the primitive elements; counts the elements that are not read.
    void Prepare()
    {
        ReadSources();
        std::map<std::string, std::size_t> symbols;
        for (const DOMNode* element = mesh.node->getFirstChild(); element; element = element->getNextSibling())
        {
            if (!TextEquals(element->getNodeName(), "triangles") && !TextEquals(element->getNodeName(), "polylist"))
            {
                skipped.Count(element, ColladaSkippedElements::Place::Mesh);
                continue;
            }
            // COLLADA leaves a primitive that names no material to the application.
            std::string symbol;
            std::size_t number = kNoSymbol;
            if (GetAttribute(element, "material", symbol) && !symbol.empty())
            {
                number = symbols.emplace(symbol, symbols.size()).first->second;
                if (number == mesh.symbols.size())
                    mesh.symbols.push_back(symbol);
            }
            mesh.elements.emplace_back(element, number);
        }
        for (PrimitiveElement& element : mesh.elements)
            if (element.symbol == kNoSymbol)
                element.symbol = mesh.symbols.size();
        mesh.live.resize(mesh.elements.size());
        for (std::size_t i = 0; i < mesh.live.size(); ++i)
            mesh.live[i] = i;
    }

    // The primitives of the mesh with the materials that bindings give them, in document order,
    // into placed. Its work is a few steps an element: each symbol is looked up once.
    void Bind(const std::string& geometryId, const MaterialBindings& bindings, PlacedMesh& placed)
    {
        if (BindLive(geometryId, bindings, placed))
            Prune();
    }

private:
    static constexpr std::size_t kNoSymbol = static_cast<std::size_t>(-1);

    // What one placement's bindings make of a material symbol.
    struct SymbolChoice
    {
        bool looked = false;
        bool bound = false;  // false: the bindings leave the symbol out
        bool unbound = false; // the default material's
        std::string materialId;
        std::shared_ptr<MyMesh> group; // once it is in the table
    };

    // Answers whether it looked at an element for the first time.
    bool BindLive(const std::string& geometryId, const MaterialBindings& bindings, PlacedMesh& placed)
    {
        std::vector<SymbolChoice> choices(mesh.symbols.size() + 1);
        bool first = false;
        for (const std::size_t live : mesh.live)
        {
            PrimitiveElement& element = mesh.elements[live];
            if (!element.countRead)
            {
                first = true;
                element.countRead = true;
                element.countValid =
                    ReadCount(element.node, "count", std::numeric_limits<std::uint32_t>::max(), element.count);
                if (!element.countValid)
                    std::cerr << "COLLADA Error: invalid primitive count!" << std::endl;
            }
            if (!element.countValid)
                continue;
            SymbolChoice& choice = choices[element.symbol];
            if (!choice.looked)
            {
                choice.looked = true;
                const std::string* symbol = element.symbol < mesh.symbols.size() ? &mesh.symbols[element.symbol] : nullptr;
                choice.bound = MaterialOf(symbol, geometryId, bindings, choice.materialId, choice.unbound);
            }
            if (!choice.bound)
                continue;
            // An element read before, for other bindings, that gave nothing still gives nothing.
            if (element.read && element.result != PrimitiveResult::Done)
            {
                if (element.result == PrimitiveResult::EndMesh)
                    return first;
                continue;
            }
            // A new group joins the table with its first element read whole; until then each
            // element of its material makes one.
            std::shared_ptr<MyMesh> made;
            if (!choice.group)
            {
                const auto existing = groups.find(choice.materialId);
                if (existing != groups.end())
                    choice.group = existing->second;
                else
                {
                    made = std::make_shared<MyMesh>();
                    if (choice.unbound)
                        materials.ResolveDefault(*made);
                    else
                        materials.Resolve(choice.materialId, *made);
                }
            }
            if (!element.read)
            {
                first = true;
                element.read = true;
                element.result = ReadPrimitive(element.node, element.count, element.geometry);
            }
            if (element.result == PrimitiveResult::EndMesh)
                return first;
            if (element.result != PrimitiveResult::Done)
                continue;
            if (!choice.group)
                choice.group = groups.emplace(choice.materialId, std::move(made)).first->second;
            if (element.geometry.corners.empty())
                continue;
            placed.vertices += element.geometry.vertices.size();
            placed.triangles += element.geometry.corners.size() / 3;
            placed.primitives.push_back(BoundPrimitive{choice.group, &element.geometry});
        }
        return first;
    }

    // Leaves out of the live elements those that no later placement draws or needs.
    void Prune()
    {
        std::vector<bool> grouped(mesh.symbols.size() + 1); // a symbol with an element read whole
        std::size_t kept = 0;
        for (const std::size_t live : mesh.live)
        {
            const PrimitiveElement& element = mesh.elements[live];
            bool keep = !element.read;
            if (element.read && element.result == PrimitiveResult::EndMesh)
            {
                mesh.live[kept++] = live; // ends every placement's walk: nothing after it counts
                break;
            }
            if (element.read && element.result == PrimitiveResult::Done)
            {
                keep = !element.geometry.corners.empty() || !grouped[element.symbol];
                grouped[element.symbol] = true;
            }
            if (keep && (!element.countRead || element.countValid))
                mesh.live[kept++] = live;
        }
        mesh.live.resize(kept);
    }

    // The group key of a material symbol: the bound material's id, or, with unbound set, the
    // default material's when there is no symbol or the placement binds none (COLLADA leaves such
    // primitives to the application). False (reported) for a symbol that the placement's bindings
    // leave out.
    static bool MaterialOf(const std::string* symbol, const std::string& geometryId, const MaterialBindings& bindings,
                           std::string& materialId, bool& unbound)
    {
        unbound = !symbol || bindings.empty();
        if (unbound)
        {
            materialId = kDefaultMaterialId;
            return true;
        }
        const auto binding = bindings.find(*symbol);
        if (binding == bindings.end())
        {
            std::cerr << "COLLADA Error: Material Binding not found (" << *symbol << geometryId << ")!" << std::endl;
            return false;
        }
        materialId = Reference(binding->second);
        return true;
    }

    // Every source is read once, whatever number of placements the mesh has.
    void ReadSources()
    {
        for (const DOMNode* s = mesh.node->getFirstChild(); s; s = s->getNextSibling())
        {
            std::string id;
            const DOMNode* floats = TextEquals(s->getNodeName(), "source") ? FindChild(s, "float_array") : nullptr;
            if (!floats || !GetAttribute(s, "id", id) || mesh.sources.count(id))
                continue;
            Source source;
            source.numbers = ReadColladaNumbers(GetText(floats));
            if (!source.numbers.empty() && ReadAccessor(s, id, source))
                mesh.sources.emplace(id, std::move(source));
        }
    }

    PrimitiveResult ReadPrimitive(const DOMNode* element, std::int64_t count, PrimitiveGeometry& primitive)
    {
        PrimitiveInputs& in = primitive.in;
        if (!ReadInputs(mesh.node, element, mesh.sources, in))
            return PrimitiveResult::Skipped;
        if (!in.positions)
        {
            std::cerr << "COLLADA Error: Vertices Source not found!" << std::endl;
            return PrimitiveResult::EndMesh;
        }

        std::vector<std::uint32_t> sizes;
        if (const DOMNode* vcount = FindChild(element, "vcount"))
        {
            const std::string sizeText = GetText(vcount);
            NumberCursor numbers(sizeText);
            double value;
            while (numbers.Next(value) && value >= 0.0 && value < 4294967296.0)
                sizes.push_back(static_cast<std::uint32_t>(value));
            if (static_cast<std::int64_t>(sizes.size()) != count)
            {
                std::cerr << "COLLADA Error: unexpected vcount size!" << std::endl;
                return PrimitiveResult::EndMesh;
            }
        }
        else if (TextEquals(element->getNodeName(), "polylist"))
        {
            std::cerr << "COLLADA Error: polylist primitive missing vcount tag!" << std::endl;
            return PrimitiveResult::EndMesh;
        }

        const DOMNode* p = FindChild(element, "p");
        if (!p)
        {
            std::cerr << "COLLADA Error: No Triangle vertex index list found!" << std::endl;
            return PrimitiveResult::Skipped;
        }
        const std::string indexText = GetText(p);
        NumberCursor indices(indexText);

        const std::int64_t stride = in.stride;
        assert(in.positionOffset < stride && (!in.normals || in.normalOffset < stride) &&
               (!in.texCoords || in.texCoordOffset < stride));

        shared.clear();
        std::vector<double> values;     // the numbers of one corner
        std::vector<CornerKey> polygon; // the corners of one polygon
        for (std::int64_t k = 0; k < count; ++k)
        {
            const std::uint64_t n = sizes.empty() ? 3 : sizes[static_cast<std::size_t>(k)];
            polygon.clear();
            // Corners are read one at a time, so a polygon size larger than the index list only
            // reads what is there.
            for (std::uint64_t c = 0; c < n; ++c)
            {
                values.clear();
                double value;
                for (std::int64_t i = 0; i < stride; ++i)
                {
                    if (!indices.Next(value))
                    {
                        std::cerr << "COLLADA Error: face vertex index list read error!" << std::endl;
                        return PrimitiveResult::Done;
                    }
                    values.push_back(value);
                }
                CornerKey key;
                if (!Corner(in, values.data(), key))
                {
                    std::cerr << "COLLADA Error: face vertex index out of range!" << std::endl;
                    return PrimitiveResult::Done;
                }
                polygon.push_back(key);
            }
            // A polygon of more than three corners is cut into a fan from its first corner.
            for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
            {
                budget.Check(mesh.vertices + 3, mesh.triangles + 1, 1);
                for (const CornerKey& key : {polygon[0], polygon[i], polygon[i + 1]})
                    primitive.corners.push_back(VertexFor(primitive, key));
                ++mesh.triangles;
            }
        }
        return PrimitiveResult::Done;
    }

    // The corner's indices: false when one does not name an item of its source.
    static bool Corner(const PrimitiveInputs& in, const double* values, CornerKey& key)
    {
        key = CornerKey{0, 0, 0};
        if (!ToIndex(values[in.positionOffset], in.positions, key.position))
            return false;
        if (in.normals && !ToIndex(values[in.normalOffset], in.normals, key.normal))
            return false;
        if (in.texCoords && !ToIndex(values[in.texCoordOffset], in.texCoords, key.texCoord))
            return false;
        return true;
    }

    // With normals, corners of one element that name the same triple share a vertex; without,
    // every corner is a vertex of its own (it takes its triangle's face normal).
    std::uint32_t VertexFor(PrimitiveGeometry& primitive, const CornerKey& key)
    {
        if (primitive.in.normals)
        {
            const auto found = shared.find(key);
            if (found != shared.end())
                return found->second;
        }
        const auto index = static_cast<std::uint32_t>(primitive.vertices.size());
        primitive.vertices.push_back(key);
        ++mesh.vertices;
        if (primitive.in.normals)
            shared.emplace(key, index);
        return index;
    }

    MaterialResolver& materials;
    MaterialGroupTable& groups;
    const OutputBudget& budget;
    ColladaSkippedElements& skipped;
    PreparedMesh& mesh;
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> shared; // of the element being read
};

// Appends one placement of a geometry's primitives to their groups.
class InstanceBuilder
{
public:
    InstanceBuilder(const ColladaMatrix& transform, bool upAxisY, double scale)
        : transform(transform), normalMatrix(NormalMatrix(transform)), upAxisY(upAxisY), scale(scale)
    {
    }

    void Build(const BoundPrimitive& bound) const
    {
        MyMesh& group = *bound.group;
        const PrimitiveGeometry& primitive = *bound.geometry;
        // The budgets keep every group's vertex count far inside the 32-bit indices.
        const auto base = static_cast<std::uint32_t>(group.vertices.size());
        for (const CornerKey& key : primitive.vertices)
            group.vertices.push_back(MakeVertex(primitive.in, key));
        for (std::size_t t = 0; t + 2 < primitive.corners.size(); t += 3)
        {
            Plant::Triangle triangle;
            for (std::size_t i = 0; i < 3; ++i)
                triangle.index[i] = base + primitive.corners[t + i];
            if (!primitive.in.normals)
                SetFaceNormal(group, triangle);
            group.triangles.push_back(triangle);
        }
    }

    MeshVertex MakeVertex(const PrimitiveInputs& in, const CornerKey& key) const
    {
        MeshVertex vertex{};
        double p[SourceView::kMaxWidth];
        in.positions.Read(key.position, p);
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = transform(r, 0) * p[0] + transform(r, 1) * p[1] + transform(r, 2) * p[2] + transform(r, 3);
        StoreAxes(q, scale, vertex.position);
        if (in.texCoords)
        {
            // COLLADA's t runs up the image, ours down its rows.
            double t[SourceView::kMaxWidth];
            in.texCoords.Read(key.texCoord, t);
            vertex.texCoord[0] = static_cast<float>(t[0]);
            vertex.texCoord[1] = static_cast<float>(1.0 - t[1]);
        }
        if (in.normals)
        {
            double n[SourceView::kMaxWidth];
            in.normals.Read(key.normal, n);
            double m[3];
            for (int r = 0; r < 3; ++r)
                m[r] = normalMatrix(r, 0) * n[0] + normalMatrix(r, 1) * n[1] + normalMatrix(r, 2) * n[2];
            StoreAxes(m, 1.0, vertex.normal);
            Normalise(vertex.normal);
        }
        for (auto& byte : vertex.colour)
            byte = 255;
        return vertex;
    }

    // The triangle's own normal, from its stored (placed) corners, for its three vertices.
    static void SetFaceNormal(MyMesh& group, const Plant::Triangle& triangle)
    {
        const MeshVertex& a = group.vertices[triangle.index[0]];
        const MeshVertex& b = group.vertices[triangle.index[1]];
        const MeshVertex& c = group.vertices[triangle.index[2]];
        float u[3], v[3], n[3];
        for (int i = 0; i < 3; ++i)
        {
            u[i] = b.position[i] - a.position[i];
            v[i] = c.position[i] - a.position[i];
        }
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        Normalise(n);
        for (int k = 0; k < 3; ++k)
            std::copy(n, n + 3, group.vertices[triangle.index[k]].normal);
    }

    // A document that is Y-up is turned Z-up: (x, y, z) -> (x, -z, y).
    void StoreAxes(const double v[3], double factor, float out[3]) const
    {
        if (upAxisY)
        {
            out[0] = static_cast<float>(v[0] * factor);
            out[1] = static_cast<float>(-(v[2] * factor));
            out[2] = static_cast<float>(v[1] * factor);
        }
        else
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<float>(v[i] * factor);
    }

    const ColladaMatrix& transform;
    const ColladaMatrix normalMatrix;
    const bool upAxisY;
    const double scale;
};

// Each geometry's placements, split by their bindings, in order of their first placement: each
// binding gets the geometry's primitives with its own materials. Placements that bind alike share
// them, so a document whose placements all bind alike builds one PlacedMesh per geometry.
void PlaceMesh(std::list<PlacedMesh>& placed, MeshReader& reader, OutputBudget& budget,
               const MaterialBindingTable& bindings, const std::string& geometryId,
               const std::vector<ColladaPlacement>& placements)
{
    std::vector<std::pair<std::size_t, std::vector<const ColladaMatrix*>>> byBindings;
    std::map<std::size_t, std::size_t> order; // bindings -> their entry in byBindings
    for (const ColladaPlacement& placement : placements)
    {
        const auto entry = order.emplace(placement.bindings, byBindings.size());
        if (entry.second)
            byBindings.emplace_back(placement.bindings, std::vector<const ColladaMatrix*>());
        byBindings[entry.first->second].second.push_back(&placement.transform);
    }
    for (auto& entry : byBindings)
    {
        PlacedMesh& part = placed.emplace_back();
        part.transforms = std::move(entry.second);
        reader.Bind(geometryId, bindings[entry.first], part);
        // What all its placements will add, before any vertex is made.
        budget.Add(part.vertices, part.triangles, part.transforms.size());
    }
}

// Builds every placed mesh under each of its transforms, in order, into lists sized once for all.
void BuildMeshes(const std::list<PlacedMesh>& placed, bool upAxisY, double scale)
{
    std::map<MyMesh*, std::pair<std::size_t, std::size_t>> growth;
    for (const PlacedMesh& entry : placed)
        for (const BoundPrimitive& primitive : entry.primitives)
        {
            auto& more = growth[primitive.group.get()];
            more.first += primitive.geometry->vertices.size() * entry.transforms.size();
            more.second += primitive.geometry->corners.size() / 3 * entry.transforms.size();
        }
    for (const auto& more : growth)
    {
        more.first->vertices.reserve(more.first->vertices.size() + more.second.first);
        more.first->triangles.reserve(more.first->triangles.size() + more.second.second);
    }
    for (const PlacedMesh& entry : placed)
        for (const ColladaMatrix* transform : entry.transforms)
        {
            const InstanceBuilder builder(*transform, upAxisY, scale);
            for (const BoundPrimitive& primitive : entry.primitives)
                builder.Build(primitive);
        }
}

} // namespace

boost::shared_ptr<Texture> CreateColorTexture(float red, float green, float blue)
{
    boost::mutex::scoped_lock lock(colorTextureMutex);
    const auto toByte = [](float v) -> std::uint8_t {
        const float scaled = v * 255.0f;
        if (!(scaled > 0.0f))
            return 0;
        return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
    };
    std::vector<PixelRgba> pixel{{toByte(red), toByte(green), toByte(blue), 255}};
    return boost::shared_ptr<Texture>(new Texture(std::make_unique<TextureData>(
        std::move(pixel), MipmapSize{1, 1}, ObjectIdCounter::Next(), 0.0f, 0.0f, false, 1.0f)));
}

void BuildColladaMesh(CompanionImages& images, ColladaReferences& references, MaterialGroupTable& groups,
                      bool upAxisY, const DOMNode* mesh, const MaterialBindings& bindings,
                      const ColladaMatrix& transform, const std::string& geometryId, double scale,
                      ColladaSkippedElements& skipped)
{
    MaterialResolver materials(images, references, Root(mesh));
    OutputBudget budget(groups);
    PreparedMesh prepared(mesh);
    MeshReader reader(materials, groups, budget, skipped, prepared);
    reader.Prepare();
    std::list<PlacedMesh> placed;
    PlacedMesh& part = placed.emplace_back();
    part.transforms.push_back(&transform);
    reader.Bind(geometryId, bindings, part);
    budget.Add(part.vertices, part.triangles, 1);
    BuildMeshes(placed, upAxisY, scale);
}

void BuildColladaGeometries(CompanionImages& images, MaterialBindingTable& bindings, ColladaReferences& references,
                            MaterialGroupTable& groups, bool upAxisY, const DOMNode* element,
                            const InstanceTable& instances, double scale, ColladaSkippedElements& skipped)
{
    const DOMNode* root = Root(element);
    MaterialResolver materials(images, references, root);
    OutputBudget budget(groups);
    std::list<PreparedMesh> meshes;
    std::list<PlacedMesh> placed;
    std::list<std::vector<ColladaPlacement>> unplaced; // the one placement of each geometry, where the scene has none
    std::set<std::string> built; // of the geometry ids placed: the first geometry of each is built
    for (const DOMNode* library : FindChildren(root, "library_geometries"))
        for (const DOMNode* geometry = library->getFirstChild(); geometry; geometry = geometry->getNextSibling())
        {
            if (!TextEquals(geometry->getNodeName(), "geometry"))
                continue;
            const DOMNode* mesh = FindChild(geometry, "mesh");
            std::string id;
            GetAttribute(geometry, "id", id);
            const std::vector<ColladaPlacement>* placements = nullptr;
            if (instances.empty())
                placements = &unplaced.emplace_back(1, ColladaPlacement{ColladaMatrix(), bindings.Unplaced(id)});
            else
            {
                const auto found = instances.find(id);
                if (found == instances.end() || !built.insert(id).second)
                {
                    if (mesh)
                        std::cerr << "COLLADA Warning: Unused geometry found (" << id << ")!" << std::endl;
                    continue;
                }
                placements = &found->second;
            }
            if (!mesh)
            {
                // What a placed geometry holds instead of a mesh is named, not built.
                for (const DOMNode* c = geometry->getFirstChild(); c; c = c->getNextSibling())
                    skipped.Count(c, ColladaSkippedElements::Place::Geometry);
                continue;
            }
            PreparedMesh& prepared = meshes.emplace_back(mesh);
            MeshReader reader(materials, groups, budget, skipped, prepared);
            reader.Prepare();
            PlaceMesh(placed, reader, budget, bindings, id, *placements);
        }
    BuildMeshes(placed, upAxisY, scale);
}

}}}} // namespace Orvelin::API::Plant::Loader
