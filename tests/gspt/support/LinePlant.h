#pragma once
// Input lines for line trees of any size: line i hangs below line parent(i) (or below the root),
// starts where its parent ends and runs one unit in a direction that varies with i.
#include <functional>
#include <memory>
#include <vector>

#include "gspt/Line.h"
#include "gspt/Material.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

using LineInput = boost::ptr_vector<LineNode>;
// Index of the line's parent, or -1 for a line below the root; a parent comes before its lines.
using ParentOf = std::function<int(int)>;

namespace Plants {
inline int Chain(int i) { return i - 1; }                // one line after the other
inline int Fan(int) { return -1; }                       // every line below the root
inline int Binary(int i) { return i == 0 ? -1 : (i - 1) / 2; } // two lines below each line
} // namespace Plants

inline std::unique_ptr<LineInput> MakeLinePlant(int count, const ParentOf& parentOf)
{
    using Position = Line::Position;
    std::vector<std::vector<int>> below(count);
    std::vector<int> tops;
    std::vector<Position> ends(count);
    std::vector<Line> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const int parent = parentOf(i);
        (parent < 0 ? tops : below[parent]).push_back(i);
        const Position start = parent < 0 ? Position(float(i % 13), 0.0f, float(i % 7)) : ends[parent];
        const float bend = 0.25f * float(i % 5) - 0.5f;
        ends[i] = Position(start[0].GetValue() + bend, start[1].GetValue() + 1.0f, start[2].GetValue() + 0.1f * bend);
        const float radius = 0.1f + 0.01f * float(i % 4);
        lines.emplace_back(start, ends[i], Base::Math::LengthF(radius), Base::Math::LengthF(radius * 0.8f),
                           Material(), 1.0f, -1.0f);
    }
    // Nested input records, built from the leaves up without recursion.
    std::vector<std::unique_ptr<LineNode>> built(count);
    for (int i = count - 1; i >= 0; --i)
    {
        auto children = std::make_unique<LineNode::Children>();
        for (int child : below[i])
            children->push_back(built[child].release());
        built[i] = std::make_unique<LineNode>(lines[i], std::move(children));
    }
    auto input = std::make_unique<LineInput>();
    for (int top : tops)
        input->push_back(built[top].release());
    return input;
}

}}}} // namespace Orvelin::Gspt::Data::Testing
