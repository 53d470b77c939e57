#include "plant/readers/collada/ColladaMaterials.h"

#include "plant/ObjectIdCounter.h"
#include "plant/readers/Companion.h"
#include "plant/readers/collada/ColladaNumberCursor.h"
#include "plant/readers/xml/XmlDocument.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

boost::mutex colorTextureMutex;

std::string LastComponent(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The text of an element that holds a name or an id, without the white space XML lets a document
// put around it: an indented document writes the name on a line of its own.
std::string TrimmedText(const DOMNode* node)
{
    static const char* const space = " \t\r\n";
    const std::string text = GetText(node);
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An image's name is a URI: the file it names has each percent-encoded octet as that byte ("%20" a
// space, "%C3%A9" an e with acute accent in UTF-8). A "%" that two hex digits do not follow stays
// as written, and so does "%00": no file name holds a NUL.
std::string PercentDecoded(const std::string& name)
{
    std::string decoded;
    decoded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const int high = name[i] == '%' && i + 2 < name.size() ? HexDigit(name[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(name[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
        {
            decoded += name[i];
            continue;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

const DOMNode* Find(const std::map<std::string, const DOMNode*>& index, const std::string& id)
{
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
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

MaterialResolver::MaterialResolver(CompanionImages& images, ColladaReferences& references, const DOMNode* root)
    : images(images), references(references), root(root)
{
}

bool MaterialResolver::Resolve(const std::string& materialId, MyMesh& group)
{
    Index();
    const Material& material = MaterialLook(materialId);
    Apply(*material.look, group);
    return material.found;
}

void MaterialResolver::ResolveDefault(MyMesh& group) const
{
    Apply(defaultLook, group);
}

void MaterialResolver::Apply(const Look& look, MyMesh& group)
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

// The children named element of every library named library, by id; of an id the first in
// document order counts.
void MaterialResolver::IndexLibrary(const char* library, const char* element, ById& index)
{
    std::string id;
    for (const DOMNode* parent : FindChildren(root, library))
        for (const DOMNode* c : ChildElements(parent, element))
            if (GetAttribute(c, "id", id))
                index.emplace(id, c);
}

void MaterialResolver::Index()
{
    if (indexed)
        return;
    indexed = true;
    hasMaterials = FindChild(root, "library_materials") != nullptr;
    IndexLibrary("library_materials", "material", materials);
    IndexLibrary("library_effects", "effect", effects);
    IndexLibrary("library_images", "image", imageNodes);
}

const MaterialResolver::Material& MaterialResolver::MaterialLook(const std::string& materialId)
{
    auto known = materialLooks.find(materialId);
    if (known == materialLooks.end())
        known = materialLooks.emplace(materialId, FindMaterial(materialId)).first;
    return known->second;
}

// A material's look through its effect, each effect resolved once.
MaterialResolver::Material MaterialResolver::FindMaterial(const std::string& materialId)
{
    if (!hasMaterials)
        return {&defaultLook, true};
    const DOMNode* material = Find(materials, materialId);
    if (!material)
        return {&defaultLook, false};
    std::string effectUrl, effectId;
    const DOMNode* instance = FindChild(material, "instance_effect");
    if (!instance || !GetAttribute(instance, "url", effectUrl) || effectUrl.empty() ||
        references.Get(instance, effectId) != ColladaReferences::Url::Here)
        return {&defaultLook, true};
    const DOMNode* effect = Find(effects, effectId);
    if (!effect)
        return {&defaultLook, true};
    const auto known = looks.find(effect);
    if (known != looks.end())
        return {&known->second, true};
    Look& look = looks[effect];
    ResolveEffect(effect, look);
    return {&look, true};
}

void MaterialResolver::ResolveEffect(const DOMNode* effect, Look& look)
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
// surface names the image; without a sampler of that name, some exporters name the image itself.
boost::shared_ptr<Texture> MaterialResolver::ResolveTexture(const DOMNode* profile, const DOMNode* texture)
{
    boost::shared_ptr<Texture> result;
    std::string name, sid, surfaceName;
    GetAttribute(texture, "texture", name);
    bool sampler = false;
    for (const DOMNode* p : ChildElements(profile, "newparam"))
        if (GetAttribute(p, "sid", sid) && sid == name)
            if (const DOMNode* s2d = FindChild(p, "sampler2D"))
            {
                sampler = true;
                if (const DOMNode* source = FindChild(s2d, "source"))
                    surfaceName = TrimmedText(source);
            }
    bool found = false;
    if (!sampler)
    {
        if (const DOMNode* image = Find(imageNodes, name))
        {
            found = true;
            result = ImageTexture(name, image);
        }
    }
    else if (!surfaceName.empty())
        for (const DOMNode* p : ChildElements(profile, "newparam"))
        {
            if (!GetAttribute(p, "sid", sid) || sid != surfaceName)
                continue;
            const DOMNode* surface = FindChild(p, "surface");
            const DOMNode* initFrom = surface ? FindChild(surface, "init_from") : nullptr;
            if (!initFrom)
                continue;
            const std::string imageId = TrimmedText(initFrom);
            const DOMNode* image = Find(imageNodes, imageId);
            if (!image)
                continue;
            found = true;
            // Of several surfaces of the name, the last one loaded counts.
            if (boost::shared_ptr<Texture> loaded = ImageTexture(imageId, image))
                result = loaded;
        }
    if (!found && unresolved.insert(name).second)
        std::cerr << "COLLADA Warning: Texture names no image (" << name << ")!" << std::endl;
    return result;
}

// The texture of an "image" element, loaded the first time it is asked for: every effect and
// surface that names the image shares it, and a failure is named once.
boost::shared_ptr<Texture> MaterialResolver::ImageTexture(const std::string& imageId, const DOMNode* image)
{
    auto known = textures.find(image);
    if (known == textures.end())
        known = textures.emplace(image, LoadImage(imageId, image)).first;
    return known->second;
}

// The texture of an "image" element: its file loaded, or null (reported).
boost::shared_ptr<Texture> MaterialResolver::LoadImage(const std::string& imageId, const DOMNode* image)
{
    const DOMNode* imageFrom = FindChild(image, "init_from");
    // Older documents write the name as the element's text, newer ones in a "ref" child of it.
    const std::string name = imageFrom ? TrimmedText(imageFrom) : std::string();
    if (name.empty())
    {
        std::cerr << "COLLADA Error: Texture not found! (problem with init_from tag)" << std::endl;
        return nullptr;
    }
    return LoadImage(imageId, name);
}

boost::shared_ptr<Texture> MaterialResolver::LoadImage(const std::string& imageId, const std::string& name)
{
    std::string failure;
    try
    {
        return images.Decode(name, kColourImage);
    }
    catch (const ImageBudgetExceeded&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    // A name that loads as written is taken so (a file's own name may hold "%20"); else the file its
    // percent-encoded octets name. Exporters often write absolute or "file:///" names: try the bare
    // file name beside the model once more, as written and decoded. A name tried before fails again
    // without opening anything.
    const std::string decoded = PercentDecoded(name);
    for (const std::string& retry : {decoded, LastComponent(name), LastComponent(decoded)})
        if (boost::shared_ptr<Texture> texture = images.TryDecode(retry, kColourImage))
            return texture;
    // The name as written is the one the user can find in the model, and its failure the real
    // cause (an entry that cannot be extracted, an image that does not decode); the bare name's
    // mostly says only that no such file lies beside the model.
    std::cerr << "COLLADA Error: Texture " << imageId << " not found! (" << name << ": " << failure << ")"
              << std::endl;
    return nullptr;
}

}}}} // namespace Orvelin::API::Plant::Loader
