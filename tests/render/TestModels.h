#pragma once
// In-memory plant models for the renderer and viewer tests and the benchmark: levels of square
// meshes built through the plant interface, loaded over a test reader.
#include "plant/Handles.h"
#include "plant/Model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace RenderTest {

using Orvelin::API::Plant::LodLevel;
using Orvelin::API::Plant::ModelHandle;
using Orvelin::API::Plant::ViewHandle;

struct MeshSpec
{
    int triangles = 2;                       // a unit square in z = 0 cut into this many triangles
    std::array<std::uint8_t, 4> colour = {255, 255, 255, 255};
    std::uint8_t pass = 0;
    bool reflectivity = true;                // false: drawing it throws
    bool billboard = false;                  // object-space normal map and morph vertices
    float morphOffset[3] = {0, 0, 0};        // the morph target: each vertex moved by this
    float z = 0.0f;
    float shininess = 10.0f;
};

boost::shared_ptr<Orvelin::API::Plant::Mesh> MakeMesh(const MeshSpec& recipe);

struct ModelRecipe
{
    std::vector<LodLevel> levels;
    bool billboardCloud = false;
    std::int32_t lodBase = 256;
};

// The model's levels are the recipe's; its box is that of level 0.
ModelHandle MakeModel(ViewHandle view, const ModelRecipe& recipe);

// Levels 0..count-1 of one mesh each, level k with 2^k triangles; level 0 also holds a mesh
// without triangles that makes the model 1 unit high.
boost::shared_ptr<Orvelin::API::Plant::Mesh> HeightMarker(float height);
ModelRecipe PowerOfTwoLevels(int count);

// A model whose first level has one 2-triangle square 1 unit high: with view height 512 and the
// default lodBase, an instance whose translation lies at distance 2^lod + 1 from the eye gets
// level of detail lod.
float EyeDistanceForLod(float lod);

// A view owned by the test (the cell lives as long as the object).
struct TestView
{
    TestView();
    ~TestView();
    void SetEye(float x, float y, float z, float viewportHeight = 512.0f);
    Orvelin::API::Plant::View* cell = nullptr;
    ViewHandle handle() { return &cell; }
};

} // namespace RenderTest
