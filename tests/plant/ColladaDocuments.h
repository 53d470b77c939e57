/*
 * Naming builds one document by string concatenation: for each name i it adds an image, a material
 * m<i>, an effect m<i>-fx that samples that image, and a placing of the single shared geometry g
 * bound to that material. The geometry is one triangle with corners (1,0,0), (0,0,0) and (0,1,0),
 * in metres with Z up. Every placing sits under one scene node, so the number of names sets the
 * number of placed triangles and materials.
 */
#pragma once
// COLLADA documents for the reader tests and benchmarks, written as text.
#include <string>
#include <vector>

namespace ColladaDocument {

// A COLLADA document of one triangle placed once for each name, each placing bound to a material
// whose effect takes that name's image.
inline std::string Naming(const std::vector<std::string>& names)
{
    // Each kind is collected in its own string because each kind is written in its own library
    // section, in the fixed order of the final return.
    std::string images, materials, effects, placings;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Ids come from the index rather than the name, so repeated names still get distinct ids;
        // for example {"a", "a"} gives m0 and m1.
        const std::string id = "m" + std::to_string(i);
        images += "<image id=\"" + id + "-img\"><init_from>" + names[i] + "</init_from></image>";
        materials += "<material id=\"" + id + "\"><instance_effect url=\"#" + id + "-fx\"/></material>";
        effects += "<effect id=\"" + id + "-fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\"><init_from>" +
                   id + "-img</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D><source>surf</source>"
                   "</sampler2D></newparam><technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert>"
                   "</technique></profile_COMMON></effect>";
        // The symbol "m" matches the triangles' material attribute in g, so every placing binds
        // the same symbol to its own material.
        placings += "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"m\" "
                    "target=\"#" + id + "\"/></technique_common></bind_material></instance_geometry>";
    }
    return "<?xml version=\"1.0\"?>\n<COLLADA><asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset>"
           "<library_images>" + images + "</library_images><library_materials>" + materials +
           "</library_materials><library_effects>" + effects + "</library_effects><library_geometries>"
           "<geometry id=\"g\"><mesh><source id=\"g-p\"><float_array>1 0 0 0 0 0 0 1 0</float_array></source>"
           "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices><triangles count=\"1\" "
           "material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh>"
           "</geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\">" + placings +
           "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

} // namespace ColladaDocument
