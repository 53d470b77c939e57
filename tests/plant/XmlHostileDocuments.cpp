/*
 * Builds hostile COLLADA and LIPF test documents as plain strings by concatenating fixed markup
 * around generated repetitions. Collada and Lipf wrap the pieces that the other builders make
 * (geometries, placements, node fan-outs, padding) into whole documents with the shared XML
 * declaration in front. The builders that take (n, control) return a shape together with a control
 * of about the same length that differs only in order or in where the padding stands. The doctype
 * builders return only an internal subset, which callers pass as the doctype argument. Several
 * builders edit Collada's output by finding a fixed marker such as "<library_materials>" or
 * "</asset>", so they rely on the exact markup Collada writes.
 */
#include "XmlHostileDocuments.h"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include <cstdint>

namespace HostileXml {

namespace {

// Written first in every Collada and Lipf document, so any doctype comes after it and before the
// root element.
const char* const declaration = "<?xml version=\"1.0\"?>\n";

} // namespace

// The one material "m" uses effect "m-fx", so only placements that bind symbol "m" to "#m" draw in
// it. An empty library leaves out the whole library_nodes element, while geometries is always
// wrapped in library_geometries, even when it is empty.
std::string Collada(const std::string& scene, const std::string& geometries, const std::string& library,
                    const std::string& doctype)
{
    return declaration + doctype +
           "<COLLADA><asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset>"
           "<library_materials><material id=\"m\"><instance_effect url=\"#m-fx\"/></material></library_materials>"
           "<library_effects><effect id=\"m-fx\"><profile_COMMON><technique><phong><diffuse><color>0 1 0 1</color>"
           "</diffuse></phong></technique></profile_COMMON></effect></library_effects>"
           "<library_geometries>" + geometries + "</library_geometries>" +
           (library.empty() ? "" : "<library_nodes>" + library + "</library_nodes>") +
           "<library_visual_scenes><visual_scene id=\"s\">" + scene + "</visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n";
}

// Each triangle repeats the same three corners. Without normals every corner is a single index at
// offset 0, so two triangles give "0 1 2 0 1 2 ". With normals every corner is a pair (vertex,
// normal) over offsets 0 and 1, all pointing at normal 0, so one triangle gives "0 0 1 0 2 0 ".
std::string Geometry(const std::string& id, int triangles, bool normals)
{
    std::string text = "<geometry id=\"" + id + "\"><mesh>"
                       "<source id=\"" + id + "-p\"><float_array>0 0 0 1 0 0 0 1 0</float_array></source>";
    // The normal source holds a single normal, so normal index 0 is the only valid one.
    if (normals)
        text += "<source id=\"" + id + "-n\"><float_array>0 0 1</float_array></source>";
    text += "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>"
            "<triangles count=\"" + std::to_string(triangles) + "\" material=\"m\">"
            "<input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/>";
    if (normals)
        text += "<input semantic=\"NORMAL\" source=\"#" + id + "-n\" offset=\"1\"/>";
    text += "<p>";
    for (int t = 0; t < triangles; ++t)
        text += normals ? "0 0 1 0 2 0 " : "0 1 2 ";
    return text + "</p></triangles></mesh></geometry>";
}

// The symbol "m" matches the material attribute that Geometry writes on its triangles.
std::string Placed(const std::string& geometryId)
{
    return "<instance_geometry url=\"#" + geometryId + "\"><bind_material><technique_common>"
           "<instance_material symbol=\"m\" target=\"#m\"/></technique_common></bind_material></instance_geometry>";
}

// The nodes are written one after another, not nested. Each node refers to the next by id, so the
// number of paths from n1 to the last node is fanOut^(levels - 1). For example, FanOut(3, 2, b)
// makes n1 refer to n2 twice and n2 refer to n3 twice, which reaches b four times.
std::string FanOut(int levels, int fanOut, const std::string& bottom)
{
    std::string text;
    for (int level = 1; level <= levels; ++level)
    {
        text += "<node id=\"n" + std::to_string(level) + "\">";
        // Only the last node holds bottom and no references, which ends the chain.
        if (level == levels)
            text += bottom;
        else
            for (int i = 0; i < fanOut; ++i)
                text += "<instance_node url=\"#n" + std::to_string(level + 1) + "\"/>";
        text += "</node>";
    }
    return text;
}

// Pairs with FanOut as the library, whose first node is always "n1".
std::string ReferenceToFirst()
{
    return "<node id=\"top\"><instance_node url=\"#n1\"/></node>";
}

// With no geometries and nothing at the bottom, each of the 29 upper levels multiplies the node
// paths by ten, so only a limit on node visits can end a walk of this scene.
std::string FanOutWithoutGeometry()
{
    return Collada(ReferenceToFirst(), "", FanOut(30, 10, ""));
}

// At 1,000 triangles each, expanding every instance would give 10^8 triangles.
std::string GeometryTimesInstances()
{
    // n1 to n5 hold ten references each, n6 the geometry: 10^5 instances of it.
    return Collada(ReferenceToFirst(), Geometry("g", 1000), FanOut(6, 10, Placed("g")));
}

// Each placement binds "m" to "#m<i>", and the library defines only "m".
std::string PlacementsInManyMaterials(int placements, int empty)
{
    std::string geometry = Geometry("g", 1);
    std::string nothing;
    for (int i = 0; i < empty; ++i)
        nothing += "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                   "</triangles>";
    // The one-triangle geometry has a single triangles element, so the empty elements go after the
    // vertices and in front of the only element that draws.
    geometry.insert(geometry.find("<triangles"), nothing);
    std::string scene;
    for (int i = 0; i < placements; ++i)
        scene += "<node><instance_geometry url=\"#g\"><bind_material><technique_common><instance_material "
                 "symbol=\"m\" target=\"#m" + std::to_string(i) + "\"/></technique_common></bind_material>"
                 "</instance_geometry></node>";
    return Collada(scene, geometry);
}

// The placements sit in separate unnamed nodes, and placement i binds only symbol "s<i>".
std::string BindingsLeavingSymbolsOut(int n)
{
    const std::string triangle = Geometry("g", 1);
    // The prefix keeps the opening geometry and mesh tags, which is why the closing tags are added
    // by hand when the document is built.
    std::string geometry = triangle.substr(0, triangle.find("<triangles")); // the sources and vertices
    std::string scene;
    for (int i = 0; i < n; ++i)
    {
        const std::string symbol = "s" + std::to_string(i);
        geometry += "<triangles count=\"1\" material=\"" + symbol +
                    "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>";
        scene += "<node><instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"" +
                 symbol + "\" target=\"#m\"/></technique_common></bind_material></instance_geometry></node>";
    }
    return Collada(scene, geometry + "</mesh></geometry>");
}

// l0 is three characters and each level multiplies the length by ten, so lN expands to 3 * 10^N
// characters; levels 10 gives 3 * 10^10. Only the subset is returned, so the caller must write a
// reference such as "&l10;", and root must name the document's root element.
std::string EntityBomb(const std::string& root, int levels)
{
    std::string subset = "<!DOCTYPE " + root + " [<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= levels; ++level)
    {
        subset += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            subset += "&l" + std::to_string(level - 1) + ";";
        subset += "\">";
    }
    return subset + "]>";
}

// Extra materials are appended after material "1" inside material_list, and root goes inside
// plant.
std::string Lipf(const std::string& root, const std::string& doctype, const std::string& materials)
{
    return declaration + doctype + "<LIPF><material_list><material id=\"1\"><diffuse>0.5 0.4 0.3</diffuse></material>" +
           materials + "</material_list><plant>" + root + "</plant></LIPF>\n";
}

// All opening tags come first and then all closing tags, so depth 2 nests root > internode > node
// > internode > node.
std::string LipfChain(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<internode dir=\"0 0.1 1\" radius=\"0.05\" level=\"0\" tex_v=\"1\" matid=\"1\">"
                "<node radius=\"0.05\" tex_v=\"1\" matid=\"1\">";
        close += "</node></internode>";
    }
    return "<root radius=\"0.1\" tex_v=\"0\" matid=\"1\">" + open + close + "</root>";
}

namespace {

// n copies of text.
std::string Times(int n, const std::string& text)
{
    std::string result;
    // Reserving the full length up front means the appends never reallocate. n of 0 returns an
    // empty string.
    result.reserve(text.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        result += text;
    return result;
}

std::string Padding(int n)
{
    // Each "<extra/>" is eight characters, so Padding(8 * n) adds 64n characters.
    return Times(n, "<extra/>");
}

// These pieces are fixed to the ids "g-p" and "g-v", matching Mesh's geometry "g" and
// PlacedInScene's placement of "g".
const std::string positions = "<source id=\"g-p\"><float_array>0 0 0 1 0 0 0 1 0</float_array></source>";
const std::string vertices = "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>";
const std::string vertexInput = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
const std::string positionInput = "<input semantic=\"POSITION\" source=\"#g-p\"/>";

// The default symbol "m" is the only one that Placed binds.
std::string Triangle(const std::string& symbol = "m")
{
    return "<triangles count=\"1\" material=\"" + symbol + "\">" + vertexInput + "<p>0 1 2</p></triangles>";
}

std::string Mesh(const std::string& children)
{
    return "<geometry id=\"g\"><mesh>" + children + "</mesh></geometry>";
}

std::string PlacedInScene()
{
    return "<node id=\"top\">" + Placed("g") + "</node>";
}

// The document of Collada() with text put in front of its first library of materials.
std::string WithLibraries(const std::string& libraries, const std::string& scene, const std::string& geometries)
{
    std::string text = Collada(scene, geometries);
    // The text is inserted before the first library_materials. Any ids it defines therefore stand
    // ahead of Collada's own "m" and "m-fx".
    return text.insert(text.find("<library_materials>"), libraries);
}

// An image "img" of 8n padding children and a file that is not there, before or after them.
std::string PaddedImage(int n, bool control)
{
    const std::string initFrom = "<init_from>nowhere.png</init_from>";
    // The control puts init_from first, so a reader meets the file name before the padding.
    return "<library_images><image id=\"img\">" + (control ? initFrom + Padding(8 * n) : Padding(8 * n) + initFrom) +
           "</image></library_images>";
}

} // namespace

// inputs holds n - 1 further POSITION inputs. The shape puts all n inputs in the vertices element.
// The control keeps one there and moves the other n - 1 into an extra after the triangles, so the
// two documents differ in length only by the extra's tags.
std::string VerticesOfManyInputs(int n, bool control)
{
    const std::string inputs = Times(n - 1, positionInput);
    return Collada(PlacedInScene(), Mesh(positions + "<vertices id=\"g-v\">" + positionInput +
                                         (control ? "" : inputs) + "</vertices>" + Times(n, Triangle()) +
                                         (control ? "<extra>" + inputs + "</extra>" : "")));
}

// All n VERTEX inputs share offset 0 and point at the same vertices, so the single "0 1 2" list
// still makes one triangle.
std::string VertexInputsOverManyInputs(int n, bool control)
{
    const std::string inputs = Times(n - 1, positionInput);
    return Collada(PlacedInScene(),
                   Mesh(positions + "<vertices id=\"g-v\">" + positionInput + (control ? "" : inputs) + "</vertices>" +
                        "<triangles count=\"1\" material=\"m\">" + Times(n, vertexInput) + "<p>0 1 2</p></triangles>" +
                        (control ? "<extra>" + inputs + "</extra>" : "")));
}

// The n sources hold three floats each and are referenced by nothing. Only their place relative to
// the vertices element differs from the control.
std::string SourcesBeforeVertices(int n, bool control)
{
    std::string sources;
    for (int i = 0; i < n; ++i)
        sources += "<source id=\"g-s" + std::to_string(i) + "\"><float_array>0 0 0</float_array></source>";
    return Collada(PlacedInScene(), Mesh(positions + (control ? vertices + sources : sources + vertices) +
                                         Times(n, Triangle())));
}

// The two documents hold the same text with the elements and the vertices in swapped order.
std::string ElementsBeforeVertices(int n, bool control)
{
    const std::string elements = Times(n, Triangle());
    return Collada(PlacedInScene(), Mesh(positions + (control ? vertices + elements : elements + vertices)));
}

std::string MaterialOfManyChildren(int n, bool control)
{
    const std::string effect = "<instance_effect url=\"#m-fx\"/>";
    // These elements have no index list, so they give no triangles. Only the closing Triangle()
    // draws.
    const std::string empty = "<triangles count=\"1\" material=\"m\">" + vertexInput + "</triangles>";
    std::string text = Collada(PlacedInScene(), Mesh(positions + vertices + Times(n, empty) + Triangle()));
    // Collada writes this instance_effect only once, inside material "m", so find lands on it and
    // the padding stands before or after it.
    return text.replace(text.find(effect), effect.size(), control ? effect + Padding(8 * n) : Padding(8 * n) + effect);
}

std::string EffectsTexturingOneImage(int n, bool control)
{
    // Symbol "s<i>" is bound to material "t<i>", which uses effect "t<i>-fx". Every effect
    // textures the same image "img".
    std::string materials = "<library_materials>", effects = "<library_effects>", elements, bindings;
    for (int i = 0; i < n; ++i)
    {
        const std::string id = std::to_string(i);
        materials += "<material id=\"t" + id + "\"><instance_effect url=\"#t" + id + "-fx\"/></material>";
        effects += "<effect id=\"t" + id + "-fx\"><profile_COMMON><technique><lambert><diffuse><texture "
                   "texture=\"img\"/></diffuse></lambert></technique></profile_COMMON></effect>";
        elements += Triangle("s" + id);
        bindings += "<instance_material symbol=\"s" + id + "\" target=\"#t" + id + "\"/>";
    }
    const std::string scene = "<node id=\"top\"><instance_geometry url=\"#g\"><bind_material><technique_common>" +
                              bindings + "</technique_common></bind_material></instance_geometry></node>";
    // The result holds two library_materials and two library_effects. The generated ones stand
    // ahead of Collada's, with the padded image first.
    return WithLibraries(PaddedImage(n, control) + materials + "</library_materials>" + effects + "</library_effects>",
                         scene, Mesh(positions + vertices + elements));
}

std::string SurfacesOfOneSid(int n, bool control)
{
    const std::string effect =
        "<library_effects><effect id=\"m-fx\"><profile_COMMON>" +
        Times(n, "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>") +
        "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
        "<technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique>"
        "</profile_COMMON></effect></library_effects>";
    // The first effect of an id counts: this one stands before the helper's own.
    std::string text = WithLibraries(PaddedImage(n, control), PlacedInScene(), Mesh(positions + vertices + Triangle()));
    // PaddedImage adds no effects library, so find returns Collada's, and the new effect lands
    // after the generated images and before Collada's effect "m-fx".
    return text.insert(text.find("<library_effects>"), effect);
}

std::string CollidingCornerKeys(int n, bool control)
{
    // The buckets a standard unordered map has after n insertions, as the reader's map of corner
    // keys had after n distinct corners: the growth policy is the same whatever the hash.
    const std::uint64_t corners = static_cast<std::uint64_t>(n / 3 * 3);
    std::unordered_map<std::uint64_t, int> sized;
    for (std::uint64_t i = 0; i < corners; ++i)
        sized.emplace(i, 0);
    const std::uint64_t buckets = sized.bucket_count();
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t low = 0xFFFFFFFFull;
    // The fixed hash of (position, normal, texCoord): h = (position K ^ normal) K ^ texCoord, then
    // h ^ (h >> 29). With position 0 and a normal index m, the texture coordinate index t only
    // sets the low 32 bits of h, so t can be solved for a hash that is a multiple of buckets.
    const auto hash = [](std::uint64_t p, std::uint64_t m, std::uint64_t t) {
        const std::uint64_t h = (p * K ^ m) * K ^ t;
        return h ^ (h >> 29);
    };
    std::string p;
    // m advances even for a skipped candidate, but made advances only when a corner is written.
    // Every triple has a different m, so all the triples are distinct.
    for (std::uint64_t m = 0, made = 0; made < corners; ++m)
    {
        // The control's index starts at 10^9, giving indices of about as many digits as the solved
        // ones.
        std::uint64_t t = 1000000000 + m;
        if (!control)
        {
            // With p = 0, h is a ^ t, and since t is below 2^32 it leaves the high 32 bits of a
            // untouched. The high half of h ^ (h >> 29) is therefore mixedHigh. Its low half is l
            // ^ (l >> 29) ^ ((high << 3) & low), because bits 32 to 60 of h move down into bits 3
            // to 31.
            const std::uint64_t a = m * K, high = a >> 32, mixedHigh = high ^ (high >> 29);
            // Choosing wantedLow this way makes mixedHigh * 2^32 + wantedLow divisible by buckets.
            // When the remainder is 0, the outer % turns buckets back into 0.
            const std::uint64_t wantedLow = (buckets - ((mixedHigh << 32) % buckets)) % buckets;
            const std::uint64_t x = wantedLow ^ ((high << 3) & low); // = l ^ (l >> 29)
            // l has only 32 bits, so l >> 29 takes just its top three bits, which x keeps
            // unchanged; x ^ (x >> 29) therefore recovers l. XOR with the low half of a then gives
            // t.
            t = (x ^ (x >> 29)) ^ (a & low);
            if (t == low)
                continue; // past the count
            // The full hash checks the derivation, for example in case the bucket count were too
            // large for a 32-bit wantedLow.
            if (hash(0, m, t) % buckets != 0)
                throw std::logic_error("corner key not in bucket 0");
        }
        // Each corner is written as position index 0, normal index m and texture index t, matching
        // offsets 0, 1 and 2.
        p += "0 " + std::to_string(m) + " " + std::to_string(t) + " ";
        ++made;
    }
    // With stride 0 and a count of 2^32 - 1, every index below that count reads the same three
    // floats, so the large t values are in range.
    const std::string atStrideZero = "<technique_common><accessor count=\"4294967295\" stride=\"0\"><param name=\"X\" "
                                     "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
                                     "type=\"float\"/></accessor></technique_common>";
    return Collada(PlacedInScene(),
                   Mesh(positions + "<source id=\"g-n\"><float_array>0 0 1</float_array>" + atStrideZero +
                        "</source><source id=\"g-t\"><float_array>0.5 0.5 0</float_array>" + atStrideZero +
                        "</source>" + vertices + "<triangles count=\"" + std::to_string(n / 3) + "\" material=\"m\">" +
                        vertexInput + "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>"
                        "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"2\"/><p>" + p + "</p></triangles>"));
}

std::string UnknownElements(int count, bool distinct)
{
    // Names of one length either way, so that both documents are of one size.
    const std::size_t width = std::to_string(count).size();
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        const std::string number = distinct ? std::to_string(i) : "";
        text += "<u" + std::string(width - number.size(), '0') + number + "/>";
    }
    return text;
}

std::string ElementsNamed(const std::vector<std::string>& names, int count)
{
    std::string text;
    // Names are used in turn by i modulo the list size, so three names and count 7 give a b c a b
    // c a.
    for (int i = 0; i < count; ++i)
        text += "<" + names[static_cast<std::size_t>(i) % names.size()] + "/>";
    return text;
}

std::vector<std::string> NamesInOneChain(int count)
{
    // The toolkit's string hash: h = c0, then h = h * 38 + (h >> 24) + c for each further code unit.
    const auto chain = [](const std::string& name) {
        std::uint64_t h = static_cast<unsigned char>(name[0]);
        for (std::size_t i = 1; i < name.size(); ++i)
            h = h * 38 + (h >> 24) + static_cast<unsigned char>(name[i]);
        return h % 257;
    };
    std::vector<std::string> names;
    for (std::uint64_t n = 0; names.size() < static_cast<std::size_t>(count); ++n)
    {
        // m's base-26 digits are appended lowest first, so 1 gives "nb" and 26 gives "nab". The
        // last digit is never 'a', so no two names repeat, and a larger m never gives a shorter
        // name.
        std::string name = "n";
        for (std::uint64_t rest = n; rest; rest /= 26)
            name += static_cast<char>('a' + rest % 26);
        if (chain(name) == 0)
            names.push_back(name);
    }
    return names;
}

std::string AttributesOnOneElement(int count, bool onOneElement)
{
    // The shape writes " a<i>=\"\"" and the control writes "<u a=\"<i>\"/>", which differ by only
    // a few characters per item.
    std::string text = onOneElement ? "<u" : "";
    for (int i = 0; i < count; ++i)
        text += onOneElement ? " a" + std::to_string(i) + "=\"\"" : "<u a=\"" + std::to_string(i) + "\"/>";
    return text + (onOneElement ? "/>" : "");
}

std::string DistinctAttributeNames(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<u a" + std::to_string(i) + "=\"\"/>";
    return text;
}

std::string ColladaWith(const std::string& inside, const std::string& doctype)
{
    // Collada writes "</asset>" once, so inside becomes the asset's last content.
    const std::string text = Collada("<node id=\"top\">" + Placed("g") + "</node>", Geometry("g", 1), "", doctype);
    const std::size_t at = text.find("</asset>");
    return text.substr(0, at) + inside + text.substr(at);
}

std::string LipfWith(const std::string& inside, const std::string& doctype)
{
    const std::string text = Lipf(LipfChain(1), doctype);
    // 7 is the length of "<plant>", so inside goes right after the opening tag and before the
    // root.
    const std::size_t at = text.find("<plant>") + 7;
    return text.substr(0, at) + inside + text.substr(at);
}

std::string BigEntity(const std::string& root, std::size_t length)
{
    return "<!DOCTYPE " + root + " [<!ENTITY big \"" + std::string(length, 'x') + "\">]>";
}

std::string References(const std::string& entity, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "&" + entity + ";";
    return text;
}

std::string ParameterEntityBomb(const std::string& root, int levels)
{
    // "&#37;" is stored as '%' in the entity's value. pN's value therefore holds ten
    // parameter-entity references that expand only when used, and the closing "%p<levels>;" starts
    // the expansion of 10^levels comments.
    std::string subset = "<!DOCTYPE " + root + " [<!ENTITY % p0 \"<!-- lol -->\">";
    for (int level = 1; level <= levels; ++level)
    {
        subset += "<!ENTITY % p" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            subset += "&#37;p" + std::to_string(level - 1) + ";";
        subset += "\">";
    }
    return subset + "%p" + std::to_string(levels) + ";]>";
}

std::string RepeatedParameterEntity(const std::string& root, std::size_t length, int count)
{
    // Each "%s;" puts length spaces between the declarations, so 4000 spaces referenced 300000
    // times come to 1.2 * 10^9 characters.
    std::string subset = "<!DOCTYPE " + root + " [<!ENTITY % s \"" + std::string(length, ' ') + "\">";
    for (int i = 0; i < count; ++i)
        subset += "%s;";
    return subset + "]>";
}

std::string DefaultAttributeValue(const std::string& root, std::size_t length)
{
    return "<!DOCTYPE " + root + " [<!ATTLIST u x CDATA \"" + std::string(length, 'v') + "\">]>";
}

std::string DeclaredAttributes(const std::string& root, int count)
{
    std::string subset = "<!DOCTYPE " + root + " [";
    for (int i = 0; i < count; ++i)
        subset += "<!ATTLIST u a" + std::to_string(i) + " CDATA #IMPLIED>";
    return subset + "]>";
}

std::string RedeclaredAttributeLists(const std::string& root, int defaults, int redeclarations)
{
    // All defaults live in the first list, and each later list repeats only a0.
    std::string subset = "<!DOCTYPE " + root + " [<!ATTLIST u";
    for (int i = 0; i < defaults; ++i)
        subset += " a" + std::to_string(i) + " CDATA \"v\"";
    subset += ">";
    for (int i = 0; i < redeclarations; ++i)
        subset += "<!ATTLIST u a0 CDATA \"v\">";
    return subset + "]>";
}

std::string OneAttributeLists(const std::string& root, int elements, int lists)
{
    std::string subset = "<!DOCTYPE " + root + " [";
    // elements * lists declarations with one attribute each; 64 by 256 gives 16384 lists.
    for (int e = 0; e < elements; ++e)
        for (int i = 0; i < lists; ++i)
            subset += "<!ATTLIST e" + std::to_string(e) + " a" + std::to_string(i) + " CDATA \"v\">";
    return subset + "]>";
}

std::string Comment(std::size_t length)
{
    // "<!--" and "-->" take seven characters, so the result is exactly length long. Below seven,
    // the size_t subtraction would wrap around.
    if (length < 7)
        throw std::logic_error("a comment takes at least 7 characters");
    return "<!--" + std::string(length - 7, ' ') + "-->";
}

std::string DeclaredEntities(const std::string& root, int count)
{
    std::string subset = "<!DOCTYPE " + root + " [";
    for (int i = 0; i < count; ++i)
        subset += "<!ENTITY e" + std::to_string(i) + " \"\">";
    return subset + "]>";
}

} // namespace HostileXml
