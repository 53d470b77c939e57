#pragma once
// Writes LIPF documents of a plausible plant: a trunk along +z with side branches of two more
// orders, leaves on the outermost twigs (half with a small mesh of their own, half as the
// document's default quad), and a bark and a leaf material. Deterministic for a given shape.
#include <cstdint>
#include <string>
#include <vector>

namespace LipfSample {

struct PlantShape
{
    int segments[3] = {12, 6, 4};  // internodes per axis of the trunk, branches and twigs
    int leavesPerInternode = 2;    // on twigs
    std::uint32_t seed = 1;
    std::string barkTexture = "sample-bark.png";
    std::string leafTexture = "sample-leaf.png";
};

struct PlantCounts
{
    int internodes = 0;
    int leaves = 0;
};

// The whole document.
std::string WritePlant(const PlantShape& shape, PlantCounts* counts = nullptr);

// A plant of one internode whose one leaf has a mesh of `triangles` triangles, all over the
// vertices 0 1 2 (shared) or each over three vertices of its own; one material, id 1.
std::string WriteLeafMeshPlant(int triangles, bool shared);

// Square RGBA images, rows top to bottom: a streaky bark and a leaf with transparent surround.
std::vector<std::uint8_t> BarkImage(int size);
std::vector<std::uint8_t> LeafImage(int size);

} // namespace LipfSample
