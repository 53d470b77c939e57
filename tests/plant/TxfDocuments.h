/*
 * Builds TXF test documents as strings. Element wraps content in an opening and a closing tag with
 * a space on each side, and the section helpers chain Elements into fixed text. Raw copies a
 * vector's bytes as they lie in memory, so binary blocks hold host-order floats and integers. A
 * test puts kHeader first and then the sections it needs; Set turns a SetSpec, such as the one
 * Triangle3 returns, into one set.
 */
#pragma once
// TXF 0.91 documents for the reader tests: elements, blocks and sets written as text, binary
// blocks as raw bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TxfDocument {

inline const std::string kHeader = "<?txf_version='0.91'?>\n";

inline std::string Element(const std::string& name, const std::string& content)
{
    return "<" + name + "> " + content + " </" + name + ">\n";
}

template <class T>
inline std::string Raw(const std::vector<T>& values)
{
    // The string is values.size() * sizeof(T) bytes, with no conversion or terminator; an empty
    // vector gives an empty string.
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

inline std::string Textures(const std::vector<std::pair<int, std::string>>& entries)
{
    std::string text = "<Textures>\n";
    for (const auto& e : entries)
        text += Element("tex_number", std::to_string(e.first)) + Element("tex_name", e.second);
    return text + "</Textures>\n";
}

inline std::string Colours(int number, const std::string& shininess)
{
    return "<Colors>\n" + Element("col_number", std::to_string(number)) + Element("col_name", "bark") +
           Element("diff", "0.25 0.5 0.75 1") + Element("ambi", "0 0 0 1") + Element("spec", "0.125 0.25 0.375 1") +
           Element("emis", "0 0 0 1") + Element("shin", shininess) + "</Colors>\n";
}

inline std::string Infos()
{
    return "<Infos>\n" + Element("number_of_sets", "1") + Element("layer", "0") + Element("initial_set", "0") +
           Element("linear_flag", "1") + Element("object_area", "2.5") + Element("p_min", "0 0 0") +
           Element("p_max", "1 1 1") + Element("p_center", "0.5 0.5 0.5") + "</Infos>\n";
}

// One set: vertex records are (u, v, unused, normal, position); lineBreak follows each opening
// token of a binary block.
struct SetSpec
{
    unsigned texture = 1;
    unsigned colour = 1;
    std::vector<float> vertices; // 9 floats per vertex
    int indexValues = 0;
    std::vector<std::uint32_t> indices;
    std::string lineBreak = "\n";
    std::string vertexCount; // written instead of the real count when not empty
};

inline std::string Set(const SetSpec& s)
{
    // Integer division drops a trailing partial record: Triangle3's 27 floats give "3", and 28
    // would still give "3".
    const std::string count = s.vertexCount.empty() ? std::to_string(s.vertices.size() / 9) : s.vertexCount;
    std::string text = "<Set>\n" + Element("set_number", "0") + "<header>\n" +
                       Element("tc_combo", std::to_string(s.texture) + " " + std::to_string(s.colour)) +
                       Element("importance", "1") + Element("set_area", "2") + Element("translucence", "0") +
                       Element("p_min", "0 0 0") + Element("p_max", "1 1 1") + Element("p_center", "0 0 0") +
                       "</header>\n<references>\n<header>\n" + Element("number_of_references", "0") +
                       "</header>\n</references>\n";
    // lineBreak stands between "<data>" and the raw bytes. number_of_index_values comes from
    // indexValues alone, not from the length of indices, so a document can declare more or fewer
    // values than it holds, or a negative count.
    text += "<vertex_array>\n<header>\n" + Element("number_of_vertices", count) + "</header>\n<data>" + s.lineBreak +
            Raw(s.vertices) + "\n</data>\n<index>\n" + Element("number_of_index_values", std::to_string(s.indexValues)) +
            Raw(s.indices) + "\n</index>\n</vertex_array>\n";
    // The line and point arrays are filler of fixed length and content that no SetSpec field
    // changes.
    text += "<line_array>\n<header>\n" + Element("number_of_line_vertices", "1") + "</header>\n<data>\n" +
            std::string(36, 'L') + "\n</data>\n<index>\n" + Element("number_of_index_values", "3") +
            std::string(8, 'I') + "\n</index>\n</line_array>\n";
    text += "<point_array>\n<header>\n" + Element("number_of_subpoints", "1") + Element("number_of_regpoints", "0") +
            Element("number_of_suppoints", "1") + "</header>\n<data>\n" + std::string(72, 'P') +
            "\n</data>\n</point_array>\n";
    return text + "</Set>\n";
}

inline SetSpec Triangle3()
{
    SetSpec s;
    // For example, the first vertex has u 0.5, v 0.25, normal (0, 0, 1) and position (1, 2, 3).
    s.vertices = {0.5f, 0.25f, 9, 0, 0, 1, 1, 2, 3, //
                  1, 0, 9, 0, 1, 0, 4, 5, 6,        //
                  0, 1, 9, 1, 0, 0, 7, 8, 9};
    s.indexValues = 7; // two triangle records, the seventh value is ignored
    s.indices = {0, 1, 2, 2, 1, 0};
    return s;
}

} // namespace TxfDocument
