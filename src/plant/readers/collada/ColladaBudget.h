#pragma once
// The budgets on what all instances of a COLLADA document expand to together, and the running
// count of what the material groups hold and are about to receive, checked against them before
// any memory is taken.
#include "plant/readers/collada/ColladaMaterials.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// Each instance repeats its geometry, so a small document could otherwise ask for any amount of
// memory. Checked before the vertices and triangles are made; real plant models stay far below.
constexpr std::uint64_t kMaxColladaVertices = std::uint64_t(1) << 24;
constexpr std::uint64_t kMaxColladaTriangles = std::uint64_t(1) << 24;
static_assert(kMaxColladaVertices < std::uint64_t(1) << 32, "group vertices are counted in 32-bit indices");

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

}}}} // namespace Orvelin::API::Plant::Loader
