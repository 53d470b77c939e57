#include "XmlHostileDocuments.h"

#include <cstdint>

namespace HostileXml {

namespace {

const char* const declaration = "<?xml version=\"1.0\"?>\n";

} // namespace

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

std::string Geometry(const std::string& id, int triangles, bool normals)
{
    std::string text = "<geometry id=\"" + id + "\"><mesh>"
                       "<source id=\"" + id + "-p\"><float_array>0 0 0 1 0 0 0 1 0</float_array></source>";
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

std::string Placed(const std::string& geometryId)
{
    return "<instance_geometry url=\"#" + geometryId + "\"><bind_material><technique_common>"
           "<instance_material symbol=\"m\" target=\"#m\"/></technique_common></bind_material></instance_geometry>";
}

std::string FanOut(int levels, int fanOut, const std::string& bottom)
{
    std::string text;
    for (int level = 1; level <= levels; ++level)
    {
        text += "<node id=\"n" + std::to_string(level) + "\">";
        if (level == levels)
            text += bottom;
        else
            for (int i = 0; i < fanOut; ++i)
                text += "<instance_node url=\"#n" + std::to_string(level + 1) + "\"/>";
        text += "</node>";
    }
    return text;
}

std::string ReferenceToFirst()
{
    return "<node id=\"top\"><instance_node url=\"#n1\"/></node>";
}

std::string FanOutWithoutGeometry()
{
    return Collada(ReferenceToFirst(), "", FanOut(30, 10, ""));
}

std::string GeometryTimesInstances()
{
    // n1 to n5 hold ten references each, n6 the geometry: 10^5 instances of it.
    return Collada(ReferenceToFirst(), Geometry("g", 1000), FanOut(6, 10, Placed("g")));
}

std::string PlacementsInManyMaterials(int placements, int empty)
{
    std::string geometry = Geometry("g", 1);
    std::string nothing;
    for (int i = 0; i < empty; ++i)
        nothing += "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                   "</triangles>";
    geometry.insert(geometry.find("<triangles"), nothing);
    std::string scene;
    for (int i = 0; i < placements; ++i)
        scene += "<node><instance_geometry url=\"#g\"><bind_material><technique_common><instance_material "
                 "symbol=\"m\" target=\"#m" + std::to_string(i) + "\"/></technique_common></bind_material>"
                 "</instance_geometry></node>";
    return Collada(scene, geometry);
}

std::string BindingsLeavingSymbolsOut(int n)
{
    const std::string triangle = Geometry("g", 1);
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

std::string Lipf(const std::string& root, const std::string& doctype, const std::string& materials)
{
    return declaration + doctype + "<LIPF><material_list><material id=\"1\"><diffuse>0.5 0.4 0.3</diffuse></material>" +
           materials + "</material_list><plant>" + root + "</plant></LIPF>\n";
}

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
    const std::string text = Collada("<node id=\"top\">" + Placed("g") + "</node>", Geometry("g", 1), "", doctype);
    const std::size_t at = text.find("</asset>");
    return text.substr(0, at) + inside + text.substr(at);
}

std::string LipfWith(const std::string& inside, const std::string& doctype)
{
    const std::string text = Lipf(LipfChain(1), doctype);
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

std::string DeclaredEntities(const std::string& root, int count)
{
    std::string subset = "<!DOCTYPE " + root + " [";
    for (int i = 0; i < count; ++i)
        subset += "<!ENTITY e" + std::to_string(i) + " \"\">";
    return subset + "]>";
}

} // namespace HostileXml
