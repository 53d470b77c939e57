/*
 * Builds a sample plant in memory and writes it as a txfc file with PNG textures beside it.
 * MakeSamplePlant takes every random choice from one Random stream in a fixed order (branch
 * angles, then leaf cards, then the cloud atlas), so a given seed yields the same plant. It fills
 * bark tubes and leaf cards into two mesh records, billboard quads into the two cloud groups, and
 * the header box from the mesh vertices. WriteSamplePlant passes the content to WriteTxfc and
 * saves each image through DevIL.
 */
#include "txfc/SamplePlant.h"

#include "txfc/TxfcWriter.h"

#include <IL/il.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace ArborTools {

namespace {

constexpr float kPi = 3.14159265f;

// A small generator of our own, so that the sample is the same bytes everywhere.
class Random
{
public:
    explicit Random(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    float Uniform(float low, float high)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a fraction in [0, 1) that a float holds exactly:
        // state >> 8 = 8388608 is 0.5, so Uniform(8, 56) then returns 32. The unsigned state wraps
        // modulo 2^32.
        return low + (high - low) * float(state >> 8) / float(1u << 24);
    }

private:
    std::uint32_t state;
};

struct Vec3
{
    float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Unit(Vec3 a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return a * (1.0f / l);
}

// The stored normal's length is the vertex brightness.
TxfcVertex Vertex(Vec3 p, Vec3 n, float brightness, float u, float v)
{
    TxfcVertex out{};
    const Vec3 scaled = Unit(n) * brightness;
    out.position[0] = p.x, out.position[1] = p.y, out.position[2] = p.z;
    out.normal[0] = scaled.x, out.normal[1] = scaled.y, out.normal[2] = scaled.z;
    out.texCoord[0] = u, out.texCoord[1] = v;
    return out;
}

// A tapering tube from base along axis, with rings x sides quads.
void AddTube(TxfcMeshRecord<TxfcVertex>& mesh, Vec3 base, Vec3 axis, float r0, float r1, int rings, int sides)
{
    const Vec3 dir = Unit(axis);
    // Crossing with z degenerates for a nearly vertical axis, so such axes cross with x instead;
    // side and other then span the plane of each ring.
    const Vec3 side = Unit(std::fabs(dir.z) < 0.9f ? Cross(dir, {0, 0, 1}) : Cross(dir, {1, 0, 0}));
    const Vec3 other = Cross(dir, side);
    // Indices are absolute within the mesh, so several tubes can share one record: first is the
    // count of vertices already in it.
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int r = 0; r <= rings; ++r)
    {
        const float t = float(r) / float(rings);
        const float radius = r0 + (r1 - r0) * t;
        // s runs to sides inclusive, duplicating the seam column with u = 1 instead of 0.
        // Brightness rises from 0.55 at the base to 1.0 at the tip, and v = 4t repeats the bark
        // four times along the tube.
        for (int s = 0; s <= sides; ++s)
        {
            const float a = 2.0f * kPi * float(s) / float(sides);
            const Vec3 n = side * std::cos(a) + other * std::sin(a);
            mesh.vertices.push_back(Vertex(base + axis * t + n * radius, n, 0.55f + 0.45f * t, float(s) / sides, t * 4));
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s)
        {
            // Rows are sides + 1 vertices apart: with sides 10, r = s = 0 gives a = first, b =
            // first + 1, c = first + 11, d = first + 12. The trunk thus gets 9 × 11 = 99 vertices
            // and 8 × 10 × 6 = 480 indices.
            const std::uint32_t a = first + r * (sides + 1) + s, b = a + 1, c = a + sides + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
}

// A leaf card: one quad around centre, facing roughly outwards.
void AddLeaf(TxfcMeshRecord<TxfcVertex>& mesh, Vec3 centre, Vec3 outward, float size, float brightness)
{
    const Vec3 n = Unit(outward);
    // u is horizontal and v is perpendicular to both u and n, so the card's bottom edge runs level
    // through centre and the card extends size along v from it.
    const Vec3 u = Unit(Cross(n, {0, 0, 1})) * size;
    const Vec3 v = Unit(Cross(u, n)) * size;
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(Vertex(centre + u * -0.5f, n, brightness, 0, 0));
    mesh.vertices.push_back(Vertex(centre + u * 0.5f, n, brightness, 1, 0));
    mesh.vertices.push_back(Vertex(centre + u * 0.5f + v, n, brightness, 1, 1));
    mesh.vertices.push_back(Vertex(centre + u * -0.5f + v, n, brightness, 0, 1));
    mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

TxfcCloudVertex CloudVertex(Vec3 p, Vec3 n, float u, float v)
{
    TxfcCloudVertex out{};
    out.position[0] = out.position2[0] = p.x;
    out.position[1] = out.position2[1] = p.y;
    out.position[2] = out.position2[2] = p.z;
    out.normal[0] = out.normal2[0] = n.x;
    out.normal[1] = out.normal2[1] = n.y;
    out.normal[2] = out.normal2[2] = n.z;
    out.texCoord[0] = out.texCoord2[0] = out.texCoordNormalMap[0] = out.texCoordNormalMap2[0] = u;
    out.texCoord[1] = out.texCoord2[1] = out.texCoordNormalMap[1] = out.texCoordNormalMap2[1] = v;
    std::fill(out.colour, out.colour + 4, 255);
    return out;
}

// Crossing vertical quads (two or three) around centre; u0..u1 picks the atlas half.
void AddBillboard(std::vector<TxfcCloudVertex>& vertices, Vec3 centre, float width, float height, int quads,
                  float u0, float u1)
{
    for (int q = 0; q < quads; ++q)
    {
        // Quads turn by pi / quads about the vertical: two stand at 0 and 90 degrees, three at 0,
        // 60 and 120. Each quad is four unindexed vertices, spanning width centred on centre and
        // rising height above it.
        const float a = kPi * float(q) / float(quads);
        const Vec3 across{std::cos(a) * width * 0.5f, std::sin(a) * width * 0.5f, 0};
        const Vec3 n{-std::sin(a), std::cos(a), 0};
        const Vec3 up{0, 0, height};
        vertices.push_back(CloudVertex(centre + across * -1.0f, n, u0, 0));
        vertices.push_back(CloudVertex(centre + across, n, u1, 0));
        vertices.push_back(CloudVertex(centre + across + up, n, u1, 1));
        vertices.push_back(CloudVertex(centre + across * -1.0f + up, n, u0, 1));
    }
}

SampleImage BarkImage()
{
    SampleImage image{"txfc-bark.png", 64, 64, {}};
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
        {
            // stripe lies in [0, 1], giving red 90 to 130, green 62 to 87 and blue 40 to 52. x
            // sets the streaks and the sine of y bends them.
            const float stripe = 0.5f + 0.5f * std::sin(float(x) * 0.8f + std::sin(float(y) * 0.3f) * 2.0f);
            image.rgba.insert(image.rgba.end(), {std::uint8_t(90 + 40 * stripe), std::uint8_t(62 + 25 * stripe),
                                                 std::uint8_t(40 + 12 * stripe), 255});
        }
    return image;
}

// A leaf shape: a pointed ellipse with a midrib, transparent around it.
std::uint8_t LeafAlpha(float x, float y)
{
    // The half-width peaks at 0.42 for y = 0.5 and falls to zero at both ends. At y = 0.5, x from
    // 0.08 to 0.92 is opaque.
    const float width = 0.42f * std::sin(kPi * y);
    return y > 0.02f && y < 0.98f && std::fabs(x - 0.5f) < width ? 255 : 0;
}

SampleImage LeafImage()
{
    SampleImage image{"txfc-leaf.png", 64, 64, {}};
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
        {
            // Because it samples pixel centres, the rib covers columns 31 and 32 only (fx 0.492
            // and 0.508); alpha still clips it to the leaf outline.
            const float fx = (float(x) + 0.5f) / 64, fy = (float(y) + 0.5f) / 64;
            const bool rib = std::fabs(fx - 0.5f) < 0.02f;
            image.rgba.insert(image.rgba.end(), {std::uint8_t(rib ? 120 : 60 + 40 * fy), std::uint8_t(rib ? 170 : 120 + 50 * fy),
                                                 std::uint8_t(rib ? 70 : 35), LeafAlpha(fx, fy)});
        }
    return image;
}

// Billboard atlas: foliage clumps on the left half, bare branches on the right.
SampleImage CloudImage(Random& random)
{
    const std::uint32_t size = 128;
    SampleImage image{"txfc-cloud.png", size, size, std::vector<std::uint8_t>(size * size * 4, 0)};
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= int(size) || y >= int(size))
            return;
        std::uint8_t* p = &image.rgba[(std::size_t(y) * size + std::size_t(x)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (int blob = 0; blob < 60; ++blob)
    {
        // With cx below 56 and radius below 8, every blob stays in columns under 64, the foliage
        // half. Rows past the edges are clipped by put.
        const float cx = random.Uniform(8, 56), cy = random.Uniform(8, 120), radius = random.Uniform(3, 8);
        const std::uint8_t shade = std::uint8_t(random.Uniform(90, 170));
        for (int y = int(cy - radius); y <= int(cy + radius); ++y)
            for (int x = int(cx - radius); x <= int(cx + radius); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    put(x, y, 50, shade, 40);
    }
    for (int y = 0; y < int(size); ++y) // the trunk, row 0 is the top of the image
        for (int x = 92; x < 100; ++x)
            put(x, y, 95, 66, 42);
    for (int branch = 0; branch < 5; ++branch)
    {
        // Branches start at rows 100, 82, 64, 46 and 28, climb one row per step and lean
        // alternately. Over 26 steps x stays between 79 and 113, in the right half.
        const float y0 = 100.0f - 18.0f * float(branch), slope = branch % 2 ? 0.7f : -0.7f;
        for (int step = 0; step < 26; ++step)
            for (int w = 0; w < 2; ++w)
                put(96 + int(slope * float(step)), int(y0) - step + w, 95, 66, 42);
    }
    return image;
}

} // namespace

SamplePlant MakeSamplePlant(std::uint32_t seed)
{
    Random random(seed);
    SamplePlant plant;
    TxfcFile& txfc = plant.txfc;
    txfc.header = TxfcHeader{};
    txfc.header.texelFactor = 0.2f;
    txfc.header.scale0 = 1.0f;
    txfc.header.scale1 = 1.0f;

    TxfcMaterialRecord bark{{0.6f, 0.5f, 0.4f}, 0.0f, {0.05f, 0.05f, 0.05f}, 8.0f};
    TxfcMaterialRecord leaf{{0.5f, 0.8f, 0.4f}, 0.0f, {0.2f, 0.25f, 0.2f}, 24.0f};
    TxfcMaterialRecord cloud{{0.55f, 0.75f, 0.45f}, 0.0f, {0.1f, 0.1f, 0.1f}, 16.0f};
    // Group 0 holds bark then leaf, and group 1 holds the cloud material.
    txfc.materialGroups = {{bark, leaf}, {cloud}};

    // Trunk and branches, drawn in the first pass.
    TxfcMeshRecord<TxfcVertex> wood;
    wood.textureName = "txfc-bark.png";
    wood.pass = 0;
    AddTube(wood, {0, 0, 0}, {0, 0, 4.0f}, 0.22f, 0.06f, 8, 10);
    std::vector<std::pair<Vec3, Vec3>> branchEnds;
    // Branch heights run from 1.4 to 3.5, angles step 2.4 radians plus up to 0.3 of jitter, and
    // lengths run from 1.6 down to 0.7. For example, b = 2 starts at z 2.1 with length 1.3 and
    // rises 0.78.
    for (int b = 0; b < 7; ++b)
    {
        const float height = 1.4f + 0.35f * float(b), angle = 2.4f * float(b) + random.Uniform(-0.3f, 0.3f);
        const float length = 1.6f - 0.15f * float(b);
        const Vec3 base{0, 0, height};
        const Vec3 axis{std::cos(angle) * length, std::sin(angle) * length, 0.6f * length};
        AddTube(wood, base, axis, 0.07f, 0.02f, 3, 6);
        branchEnds.emplace_back(base, axis);
    }

    // Leaf cards along the outer half of every branch and around the top.
    TxfcMeshRecord<TxfcVertex> leaves;
    leaves.textureName = "txfc-leaf.png";
    leaves.pass = 1;
    leaves.material = 1;
    // Each leaf takes six draws in fixed order, 22 per branch, 154 cards in all. t keeps cards on
    // the outer 65% of the branch, and the jitter moves each card and, tripled, tilts its facing.
    for (const auto& branch : branchEnds)
        for (int l = 0; l < 22; ++l)
        {
            const float t = random.Uniform(0.35f, 1.0f);
            const Vec3 jitter{random.Uniform(-0.3f, 0.3f), random.Uniform(-0.3f, 0.3f), random.Uniform(-0.2f, 0.2f)};
            const Vec3 outward = branch.second + Vec3{0, 0, 0.8f} + jitter * 3.0f;
            AddLeaf(leaves, branch.first + branch.second * t + jitter, outward, random.Uniform(0.18f, 0.28f),
                    random.Uniform(0.7f, 1.0f));
        }
    txfc.meshes = {wood, leaves};

    // Leaf cloud: run 0 one two-quad billboard per branch, run 1 two larger ones for the crown
    // halves, run 2 one three-quad billboard for the whole crown.
    txfc.leafGroup.materialGroup = 1;
    std::vector<TxfcCloudVertex>& leafCloud = txfc.leafGroup.vertices;
    for (const auto& branch : branchEnds)
        AddBillboard(leafCloud, branch.first + branch.second * 0.45f + Vec3{0, 0, -0.4f}, 1.4f, 1.5f, 2, 0, 0.5f);
    AddBillboard(leafCloud, {0, 0, 1.2f}, 3.2f, 1.8f, 2, 0, 0.5f);
    AddBillboard(leafCloud, {0, 0, 2.6f}, 3.0f, 1.8f, 2, 0, 0.5f);
    AddBillboard(leafCloud, {0, 0, 0.0f}, 3.4f, 4.6f, 3, 0, 1.0f);
    const std::uint32_t perBranch = static_cast<std::uint32_t>(branchEnds.size());
    // The entries count billboards, not quads or vertices: 7 per branch, then 2 crown halves, then
    // 1 whole crown, giving 0, 7, 9, 10.
    txfc.leafTable = {0, perBranch, perBranch + 2, perBranch + 3};

    // Leafless cloud: the bare trunk and branches as one two-quad billboard.
    txfc.leaflessGroup.textureName = "txfc-cloud.png";
    txfc.leaflessGroup.normalMapName = "txfc-cloud_N.png";
    txfc.leaflessGroup.materialGroup = 1;
    AddBillboard(txfc.leaflessGroup.vertices, {0, 0, 0}, 3.4f, 4.2f, 2, 0.5f, 1.0f);
    txfc.leaflessTable = {0, 1};

    // Each axis gets its minimum then its maximum; the ±1e30 starts let the first vertex set both.
    // The cloud billboards are not included.
    float box[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (const auto& mesh : txfc.meshes)
        for (const TxfcVertex& v : mesh.vertices)
            for (int a = 0; a < 3; ++a)
            {
                box[2 * a] = std::min(box[2 * a], v.position[a]);
                box[2 * a + 1] = std::max(box[2 * a + 1], v.position[a]);
            }
    std::copy(box, box + 6, txfc.header.box);

    // CloudImage draws last from the stream, so adding draws above it changes the atlas.
    plant.images = {BarkImage(), LeafImage(), CloudImage(random)};
    return plant;
}

namespace {

void WritePng(const SampleImage& image, const std::string& path)
{
    static bool initialised = false;
    if (!initialised)
    {
        ilInit();
        initialised = true;
    }
    ILuint name = 0;
    ilGenImages(1, &name);
    ilBindImage(name);
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ilEnable(IL_FILE_OVERWRITE);
    // The upper-left origin keeps rgba's top-to-bottom rows as written, and the image is freed
    // before any throw.
    const bool ok = ilTexImage(image.width, image.height, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE,
                               const_cast<std::uint8_t*>(image.rgba.data())) &&
                    ilSave(IL_PNG, path.c_str());
    ilDeleteImages(1, &name);
    if (!ok)
        throw std::runtime_error("cannot write image " + path);
}

} // namespace

void WriteSamplePlant(const SamplePlant& plant, const std::string& folder, const std::string& txfcName)
{
    // The txfc file is written before the images. An image that throws leaves earlier files in
    // place and later images unwritten.
    const std::vector<unsigned char> bytes = WriteTxfc(plant.txfc);
    const std::string path = folder + "/" + txfcName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    for (const SampleImage& image : plant.images)
        WritePng(image, folder + "/" + image.name);
}

} // namespace ArborTools
