/*
 * Builds sample plant documents in the LIPF XML format, together with matching textures. Writer
 * turns a PlantShape into nested root, internode, node and leaf elements by recursing through axes
 * of levels 0 to 2. It draws every random choice from one seeded Random in a fixed order, so the
 * same shape always gives the same text, and it tallies internodes and leaves as it goes.
 * WriteLeafMeshPlant writes a one-leaf plant carrying an explicit triangle mesh, and BarkImage and
 * LeafImage fill RGBA byte arrays.
 */
#include "LipfPlantGenerator.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace LipfSample {

namespace {

struct Vec
{
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Unit(Vec a)
{
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // A zero-length vector falls back to straight up instead of dividing by zero.
    return l > 0 ? a * (1.0 / l) : Vec{0, 0, 1};
}

// A small fixed generator, so that the sample is the same on every machine.
class Random
{
public:
    // The arithmetic wraps modulo 2^32, so any seed is accepted; seed 0 starts from state 1.
    explicit Random(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    double Next() // [0, 1)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state are divided by 2^24, giving multiples of 2^-24 from 0 up to
        // 16777215 / 16777216, just below 1.
        return (state >> 8) / 16777216.0;
    }

private:
    std::uint32_t state;
};

class Writer
{
public:
    Writer(const PlantShape& shape) : shape(shape), random(shape.seed)
    {
        // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever
        // the global locale. Precision 5 limits every number to five significant digits.
        out.imbue(std::locale::classic());
        out.precision(5);
    }

    // out is never cleared, so a second call on the same Writer would append a second document.
    // The root radius 0.18 matches the radius given to the trunk axis.
    std::string Write(PlantCounts& counts)
    {
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LIPF>\n<material_list>\n";
        Material(0, "0.42 0.33 0.25", "0.05 0.05 0.05", "0.1", shape.barkTexture);
        Material(1, "0.45 0.7 0.3", "0.15 0.15 0.15", "0.3", shape.leafTexture);
        out << "</material_list>\n<plant>\n<root radius=\"0.18\" tex_v=\"0\" matid=\"0\">\n";
        Axis(0, {0, 0, 0}, {0, 0, 1}, 0.18, 0.0, 0.0);
        out << "</root>\n</plant>\n</LIPF>\n";
        counts = this->counts;
        return out.str();
    }

private:
    void Material(int id, const char* diffuse, const char* specular, const char* shine, const std::string& texture)
    {
        out << "<material id=\"" << id << "\"><diffuse>" << diffuse << "</diffuse><specular>" << specular
            << "</specular><shine>" << shine << "</shine>";
        if (!texture.empty())
            out << "<texture>" << texture << "</texture>";
        out << "</material>\n";
    }

    // Level 0 segments are 0.45 long, level 1 segments 0.3, and any deeper level 0.14.
    static double SegmentLength(int level) { return level == 0 ? 0.45 : level == 1 ? 0.3 : 0.14; }

    // One axis of internodes from start along direction; every node but the last carries the
    // continuation and, below the last order, a side branch.
    void Axis(int level, Vec start, Vec direction, double radius, double texV, double spin)
    {
        // segments is indexed by level, and recursion stops at level 2. A count of 0 writes
        // nothing for that axis.
        const int count = shape.segments[level];
        Vec position = start;
        Vec dir = Unit(direction);
        int open = 0;
        for (int k = 0; k < count; ++k)
        {
            // Length shrinks linearly along the axis: with count 4 the factors are 1, 0.925, 0.85
            // and 0.775.
            const double length = SegmentLength(level) * (1.0 - 0.3 * k / count);
            // Branches bend up a little and wander.
            dir = Unit(dir + Vec{random.Next() - 0.5, random.Next() - 0.5, level == 0 ? 0.4 : 0.25} * 0.3);
            // Each internode consumes two draws for its direction. Any added or reordered draw
            // changes every later direction, leaf angle and leaf size.
            const Vec step = dir * length;
            // With count 4 and radius 0.18, internode 0 gets 0.18 × 0.84 = 0.1512 and internode 3
            // gets 0.18 × 0.36 = 0.0648.
            const double r = radius * (1.0 - 0.8 * (k + 1) / (count + 1.0));
            // v grows by the length over the circumference of the axis's starting radius, not r.
            // The 1e-3 keeps the divisor above zero for a zero radius.
            texV += length / (2 * 3.14159 * radius + 1e-3);
            out << "<internode dir=\"" << step.x << ' ' << step.y << ' ' << step.z << "\" radius=\"" << r
                << "\" level=\"" << level << "\" tex_v=\"" << texV << "\" matid=\"0\">\n";
            ++counts.internodes;
            position = position + step;
            // Only level 2 carries leaves, placed at the end point of each internode.
            if (level == 2)
                for (int l = 0; l < shape.leavesPerInternode; ++l)
                    Leaf(position, dir, spin + l * 2.4 + k * 1.3);
            // Elements are left open here. The next internode nests inside this node, and the side
            // axis is written inside the node ahead of it.
            if (k + 1 < count)
            {
                out << "<node radius=\"" << r << "\" tex_v=\"" << texV << "\" matid=\"0\">\n";
                ++open;
                if (level < 2)
                {
                    // Each node turns the side branch by a further fixed angle from the parent's
                    // spin. The branch leaves nearly horizontally, lifted 0.35, tilted 0.3 toward
                    // the current direction, and at 0.6 of the node radius.
                    const double angle = spin + k * 2.39996;
                    const Vec side{std::cos(angle), std::sin(angle), 0.35};
                    Axis(level + 1, position, Unit(side + dir * 0.3), r * 0.6, texV, angle);
                }
            }
        }
        // Tags close innermost first. For count 3 the order is internode 2, node 1, internode 1,
        // node 0, internode 0, which matches the nesting opened above, so the last internode
        // closes no node.
        for (int k = 0; k < count; ++k)
        {
            out << "</internode>\n";
            if (open > 0 && k + 1 < count)
            {
                out << "</node>\n";
                --open;
            }
        }
    }

    void Leaf(Vec origin, Vec along, double angle)
    {
        // Leaves point outwards and a little up from the twig, turned about it.
        const Vec side = Unit(Cross(along, Vec{0, 0, 1}) + Vec{1e-3, 0, 0});
        // side is horizontal and across the twig; the 1e-3 keeps it defined for a vertical twig,
        // whose cross product with up is zero. out2 is side turned about the twig by angle, then
        // lifted, and normal is perpendicular to both, tipped slightly up.
        const Vec out2 = Unit(side * std::cos(angle) + Cross(along, side) * std::sin(angle) + Vec{0, 0, 0.5});
        const Vec normal = Unit(Cross(out2, along) + Vec{0, 0, 0.2});
        // Leaf size falls between 0.09 and 0.13.
        const double size = 0.09 + 0.04 * random.Next();
        // The count grows on every call, so leaves alternate between the two forms, starting with
        // the explicit mesh.
        if (counts.leaves++ % 2 == 0)
        {
            const Vec x = Unit(Cross(out2, normal)) * (size * 0.5);
            const Vec y = out2 * size;
            const Vec z = normal * size;
            // xform lists the scaled x, y and z axes, each followed by 0, and then the origin and
            // 1. Polygons 3, 3 and 4 use 10 indices into the five vertices, texture gives two
            // floats per index, and matid gives one value per polygon.
            out << "<leaf xform=\"" << x.x << ' ' << x.y << ' ' << x.z << " 0 " << y.x << ' ' << y.y << ' ' << y.z
                << " 0 " << z.x << ' ' << z.y << ' ' << z.z << " 0 " << origin.x << ' ' << origin.y << ' '
                << origin.z << " 1\">"
                << "<mesh><vertices>0 0 0 0.7 0.35 0.04 0 1 0 -0.7 0.35 0.04 0 0.45 0.06</vertices>"
                << "<polygons>3 3 4</polygons><indices>0 1 4 0 4 3 4 1 2 3</indices>"
                << "<texture>0.5 0 1 0.35 0.5 0.45 0.5 0 0.5 0.45 0 0.35 0.5 0.45 1 0.35 0.5 1 0 0.35</texture>"
                << "<matid>1 1 1</matid></mesh></leaf>\n";
        }
        else
        {
            // The default quad spans local x from -1 to 1 and y from 0 to 1: a short normal keeps it narrow.
            const Vec d = out2 * size;
            const Vec n = normal * (size * 0.3);
            out << "<leaf origin=\"" << origin.x << ' ' << origin.y << ' ' << origin.z << "\" dir=\"" << d.x << ' '
                << d.y << ' ' << d.z << "\" normal=\"" << n.x << ' ' << n.y << ' ' << n.z << "\" matid=\"1\"/>\n";
        }
    }

    const PlantShape& shape;
    Random random;
    std::ostringstream out;
    PlantCounts counts;
};

std::uint8_t Byte(double v)
{
    // Values are clamped to 0..255 and then truncated, so 254.9 becomes 254.
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// counts may be null, and then the tally is dropped.
std::string WritePlant(const PlantShape& shape, PlantCounts* counts)
{
    PlantCounts local;
    std::string text = Writer(shape).Write(local);
    if (counts)
        *counts = local;
    return text;
}

std::string WriteLeafMeshPlant(int triangles, bool shared)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "<?xml version=\"1.0\"?>\n<LIPF><material_list><material id=\"1\"><diffuse>0.5 0.4 0.3</diffuse>"
           "</material></material_list><plant><root radius=\"0.1\" tex_v=\"0\" matid=\"1\"><internode dir=\"0 0 1\" "
           "radius=\"0.05\" level=\"0\" tex_v=\"1\" matid=\"1\"><leaf xform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1\">"
           "<mesh><vertices>";
    // When shared, every triangle uses the one vertex triple as 0 1 2. Otherwise triangle i has
    // its own vertices at 3i to 3i+2, and a count of 0 leaves every list empty.
    for (int i = 0; i < (shared ? 1 : triangles); ++i)
        out << "0 0 0 1 0 0 0 1 0 ";
    out << "</vertices><polygons>";
    for (int i = 0; i < triangles; ++i)
        out << "3 ";
    out << "</polygons><indices>";
    for (int i = 0; i < triangles; ++i)
    {
        const int first = shared ? 0 : 3 * i;
        out << first << ' ' << first + 1 << ' ' << first + 2 << ' ';
    }
    out << "</indices><texture>";
    for (int i = 0; i < triangles; ++i)
        out << "0 0 1 0 0 1 ";
    out << "</texture><matid>";
    for (int i = 0; i < triangles; ++i)
        out << "1 ";
    out << "</matid></mesh></leaf></internode></root></plant></LIPF>\n";
    return out.str();
}

std::vector<std::uint8_t> BarkImage(int size)
{
    // Pixels are stored row by row, four bytes each in R, G, B, A order.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    // The fixed seed 7 makes equal sizes give equal images, and one draw per column makes vertical
    // streaks.
    Random random(7);
    std::vector<double> streak(static_cast<std::size_t>(size));
    for (double& s : streak)
        s = random.Next();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // furrow is five sine periods across the width, bent by one slow wave over the height.
            // Its range of 0 to 1 keeps shade between 0.6 and just under 1.0, so red stays between
            // 72 and 120 and Byte never clamps.
            const double furrow = 0.5 + 0.5 * std::sin(x * 6.2832 * 5 / size + 0.8 * std::sin(y * 6.2832 / size));
            const double shade = 0.6 + 0.25 * furrow + 0.15 * streak[static_cast<std::size_t>(x)];
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = Byte(120 * shade);
            p[1] = Byte(92 * shade);
            p[2] = Byte(68 * shade);
            p[3] = 255;
        }
    return rgba;
}

std::vector<std::uint8_t> LeafImage(int size)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // u across the leaf, v from the stalk (bottom row) to the tip (top row).
            const double u = (x + 0.5) / size - 0.5;
            const double v = 1.0 - (y + 0.5) / size;
            // halfWidth is 0 at both ends of v and widest near the middle, so pixels outside it
            // get alpha 0. Columns within 0.02 of the centre line are darkened to 0.8 as a vein.
            const double halfWidth = 0.45 * std::sin(3.14159 * v) * (1.0 - 0.3 * v);
            const bool inside = std::fabs(u) < halfWidth;
            const double vein = std::fabs(u) < 0.02 ? 0.8 : 1.0;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = Byte(70 * vein + 30 * v);
            p[1] = Byte((140 + 50 * v) * vein);
            p[2] = Byte(45 * vein);
            p[3] = inside ? 255 : 0;
        }
    return rgba;
}

} // namespace LipfSample
