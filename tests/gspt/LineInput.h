/*
 * Builds the input line hierarchies that line tree tests feed to a LineTree, by hand or at random.
 * Input and Inputs wrap raw nodes into owning pointer vectors, so a hierarchy is written as nested
 * calls whose innermost nodes are made first. CreateQuietly then turns the finished list into a
 * tree, and NodeWith finds the active node holding a given line again. RandomInputs draws parents
 * and lines from one generator, so equal seeds give equal trees.
 */
#pragma once
// Input lines for line tree tests: hand-made hierarchies and random small ones.
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/LineTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

using InputLines = boost::ptr_vector<LineNode>;
using Base::Math::LengthF;
using LinePosition = Line::Position;

inline LinePosition P(float x, float y, float z) { return LinePosition(x, y, z); }

// A volume of -1 lets the line work its volume out from its ends and radii. The Line constructor
// takes material, weight and volume in a different order than this helper.
inline Line MakeLine(const LinePosition& start, const LinePosition& end, float startRadius, float endRadius,
                     float volume = -1.0f, const Material& material = Material(), float weight = 0.0f)
{
    return Line(start, end, LengthF(startRadius), LengthF(endRadius), material, weight, volume);
}

// One input line with the lines attached to it (taken over).
inline LineNode* Input(const Line& line, std::vector<LineNode*> attached = {})
{
    // The ptr_vector takes ownership of every attached node, so each pointer passed in must be
    // freshly allocated and used only once.
    auto children = std::make_unique<InputLines>();
    for (LineNode* child : attached)
        children->push_back(child);
    // The returned node is unowned until it is handed to another Input or to Inputs.
    return new LineNode(line, std::move(children));
}

inline std::unique_ptr<InputLines> Inputs(std::vector<LineNode*> topLevel)
{
    auto list = std::make_unique<InputLines>();
    for (LineNode* node : topLevel)
        list->push_back(node);
    return list;
}

// Creates the tree without its creation message in the test output.
inline std::unique_ptr<LineTree> CreateQuietly(std::unique_ptr<InputLines> lines)
{
    ::testing::internal::CaptureStdout();
    // Stdout is captured around construction alone, and the captured text is dropped, so later
    // output still reaches the test log.
    auto tree = std::make_unique<LineTree>(nullptr, std::move(lines));
    ::testing::internal::GetCapturedStdout();
    return tree;
}

// `count` lines with random ends and radii, each attached to a random earlier line or top-level.
inline std::unique_ptr<InputLines> RandomInputs(std::mt19937& random, unsigned count)
{
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f), radius(0.05f, 0.5f);
    // Each parent is drawn from -1 to i-1, so a parent always precedes its child and no cycle can
    // form. For i = 0 the range is -1 to -1, so the first line is always top-level.
    std::vector<int> parentOf(count);
    for (unsigned i = 0; i < count; ++i)
        parentOf[i] = std::uniform_int_distribution<int>(-1, int(i) - 1)(random);
    // All lines are drawn in index order before any node is built, so a seed fixes the whole
    // sequence. The weight reuses the coordinate range, -2 to 2.
    std::vector<Line> lines;
    for (unsigned i = 0; i < count; ++i)
    {
        const LinePosition start = P(coordinate(random), coordinate(random), coordinate(random));
        const LinePosition end = P(coordinate(random), coordinate(random), coordinate(random));
        lines.push_back(MakeLine(start, end, radius(random), radius(random), -1.0f, Material(), coordinate(random)));
    }
    // std::function lets the lambda call itself. Branches are attached in increasing index order.
    const std::function<LineNode*(unsigned)> build = [&](unsigned i) {
        std::vector<LineNode*> attached;
        for (unsigned j = i + 1; j < count; ++j)
            if (parentOf[j] == int(i))
                attached.push_back(build(j));
        return Input(lines[i], attached);
    };
    // Every line is reached exactly once, either as top-level or through its single parent.
    std::vector<LineNode*> topLevel;
    for (unsigned i = 0; i < count; ++i)
        if (parentOf[i] < 0)
            topLevel.push_back(build(i));
    return Inputs(topLevel);
}

// The active node that holds `line`.
inline LineLodNode* NodeWith(const LineTree& tree, const Line& line)
{
    // This is a linear search by line equality that returns the first match, so two identical
    // lines cannot be told apart.
    for (LineLodNode* node : tree.GetActiveNodes())
        if (node->GetLine() == line)
            return node;
    // The failure is non-fatal, so the test goes on and receives nullptr.
    ADD_FAILURE() << "no active node holds the line";
    return nullptr;
}

}}}} // namespace Orvelin::Gspt::Data::Testing
