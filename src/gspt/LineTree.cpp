#include "gspt/LineTree.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

#include "gspt/Archives.h"
#include "gspt/ErrorEvaluator.h"
#include "gspt/LineMergeCandidate.h"
#include "gspt/Random48.h"
#include "gspt/Randomizer.h"
#include "gspt/SampleGrid.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {
using Branches = LineLodNode::Branches;

// The branch set of a node; a node without a set has no branches.
const Branches& BranchesOf(const LineLodNode& node)
{
    static const Branches none;
    return node.GetBranches() ? *node.GetBranches() : none;
}

// The traversals run alike over a branch set and over a merge-history list.
template <class Range>
unsigned CountBaseLines(const Range& range)
{
    unsigned count = 0;
    for (const LineLodNode& node : range)
        count += (node.GetChildren().empty() ? 1u : CountBaseLines(node.GetChildren())) +
                 CountBaseLines(BranchesOf(node));
    return count;
}

template <class Range>
void CollectLevelsOf(const Range& range, std::vector<float>& levels)
{
    for (const LineLodNode& node : range)
    {
        levels.push_back(node.GetLevelLow());
        CollectLevelsOf(node.GetChildren(), levels);
        CollectLevelsOf(BranchesOf(node), levels);
    }
}

std::unique_ptr<LineLodNode> BuildNode(const LineNode& input)
{
    auto branches = std::make_unique<Branches>();
    for (auto child = input.ChildrenBegin(); child != input.ChildrenEnd(); ++child)
        branches->insert(BuildNode(*child).release());
    return std::make_unique<LineLodNode>(input.GetLine(), std::move(branches));
}

void CollectActive(Branches& range, LineTree::ActiveNodes& active)
{
    for (LineLodNode& node : range)
    {
        active.insert(&node);
        if (node.GetBranches())
            CollectActive(*node.GetBranches(), active);
    }
}

// Length-weighted thickness of the active lines: the history below them is not visited.
void SumLengthAndThickness(const Branches& range, float& weighted, float& length)
{
    for (const LineLodNode& node : range)
    {
        const Line& line = node.GetLine();
        const float l = line.GetLength();
        weighted += l * (line.GetScaledStartRadius().GetValue() + line.GetScaledEndRadius().GetValue());
        length += l;
        SumLengthAndThickness(BranchesOf(node), weighted, length);
    }
}

// One shape scale tried for a set of active lines. The line scale is relative (SetShapeScale
// rescales from the scale applied last), so applying samples in any order leaves the lines at
// the scale of the last one applied.
class LineCalibrationSample final : public CalibrationTreeSample
{
public:
    using Range = LineTree::ActiveNodes::const_iterator;

    LineCalibrationSample(LineTree* tree, float shapeScale, Range begin, Range end)
        : CalibrationTreeSample(tree), shapeScale(shapeScale), begin(begin), end(end)
    {
    }
    ~LineCalibrationSample() = default;

    void Apply() override
    {
        for (Range node = begin; node != end; ++node)
            (*node)->GetLine().SetShapeScale(shapeScale);
    }
    bool IsApplicable() const override { return true; }
    float GetShapeScale() const { return shapeScale; }

private:
    float shapeScale;
    Range begin;
    Range end;
};

Base::Geometry::BoundingBox3 BoxOfRange(const Branches& range)
{
    Base::Geometry::BoundingBox3 box;
    for (const LineLodNode& node : range)
    {
        box.Unite(node.GetBoundingBox());
        box.Unite(BoxOfRange(BranchesOf(node)));
    }
    return box;
}
} // namespace

LineTree::LineTree() : generator(5489u) {}

LineTree::LineTree(IModel* owner, std::unique_ptr<boost::ptr_vector<LineNode>> lines)
    : Tree(owner), generator(5489u), root(LineLodNode::CreateRoot())
{
    if (lines)
        for (const LineNode& line : *lines)
            root->AddBranch(BuildNode(line));
    std::cout << "create line tree, " << CountNodes() << " nodes\n";
    CollectActive(*root->GetBranches(), activeNodes);
    ResetLodKeys();
}

LineTree::~LineTree() = default;

bool LineTree::Contains(const NodeRef<const LineLodNode>& node) const
{
    const auto found = activeNodes.find(node.GetNumber());
    return found != activeNodes.end() && *found == node.Get();
}

void LineTree::OnMergeApplied(const LineMergeCandidate& candidate)
{
    activeNodes.erase(candidate.GetFirstNode());
    activeNodes.erase(candidate.GetSecondNode());
    activeNodes.insert(candidate.GetMergedNode());
}

void LineTree::OnMergeReverted(const LineMergeCandidate& candidate)
{
    activeNodes.erase(candidate.GetMergedNode());
    activeNodes.insert(candidate.GetFirstNode());
    activeNodes.insert(candidate.GetSecondNode());
}

// The key's resolution is one over the length-weighted mean diameter of the active lines. Lines
// without length give no mean thickness and no key.
void LineTree::AddLodKey(float level)
{
    float weighted = 0.0f, length = 0.0f;
    if (root)
        SumLengthAndThickness(BranchesOf(*root), weighted, length);
    if (!(length > 0.0f))
        return;
    const float resolution = 1.0f / (weighted / length);
    if (!lodKeys.empty() && !(lodKeys.back().resolution.GetValue() > resolution))
        return;
    lodKeys.emplace_back(resolution, level);
}

void LineTree::ResetLodKeys()
{
    lodKeys.clear();
    AddLodKey(0.0f);
}

// Candidates are drawn by passes over the active nodes in which each node tries either kind with
// probability p, so that a pass makes about n attempts. The selection generator is seeded from
// the process-wide randomizer, so runs repeat. Both values are drawn for every node visited.
std::unique_ptr<MergeCandidates> LineTree::MakeMergeCandidates(unsigned n)
{
    auto result = std::make_unique<MergeCandidates>();
    Random48 engine(RandomizerImpl::Instance().Draw());
    const float p = float(n) / float(2 * activeNodes.size());
    unsigned counter = 0;
    do
    {
        const std::size_t start = result->size();
        for (LineLodNode* node : activeNodes)
        {
            if (result->size() >= n)
                break;
            if (p > UniformFloat31(engine))
                if (auto candidate = LineCombineMergeCandidate::Create(this, node))
                    result->push_back(candidate.release());
            if (p > UniformFloat31(engine))
                if (auto candidate = LineStraightenMergeCandidate::Create(this, node))
                    result->push_back(candidate.release());
        }
        counter = result->size() == start ? 0 : counter + 1;
    } while (result->size() < n && activeNodes.size() > 1 && counter < 1000);
    return result;
}

void LineTree::CalibrateShapes()
{
    CalibrationErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireCalibrationMetric();
    const float c = Power(3.0f, 0.02f);
    std::vector<std::unique_ptr<LineCalibrationSample>> samples;
    for (int i = -50; i <= 50; ++i)
    {
        samples.push_back(
            std::make_unique<LineCalibrationSample>(this, PowerBySquaring(c, i), activeNodes.begin(), activeNodes.end()));
        metric.Enqueue(samples.back().get());
    }
    metric.Evaluate();
    for (const auto& sample : samples)
        std::cout << "    " << sample->GetShapeScale() << " -> " << sample->GetError() << "\n";

    // The lowest error wins, the later one among equals; unmeasured samples never win.
    LineCalibrationSample* best = samples[ChooseBestSample(samples)].get();
    if (best != samples.front().get() && best != samples.back().get())
    {
        std::cout << "optimal shape scale: " << best->GetShapeScale() << "\n";
        best->Apply();
    }
    else
    {
        std::cout << "optimal shape scale is border case [" << best->GetShapeScale() << "], using default instead\n";
        LineCalibrationSample(this, 1.0f, activeNodes.begin(), activeNodes.end()).Apply();
    }
}

Base::Geometry::BoundingBox3 LineTree::ComputeBoundingBox() const
{
    return root ? BoxOfRange(BranchesOf(*root)) : Base::Geometry::BoundingBox3();
}

unsigned LineTree::CountNodes() const
{
    return root ? CountBaseLines(BranchesOf(*root)) : 0u;
}

std::vector<float> LineTree::CollectLevels() const
{
    std::vector<float> levels;
    if (root)
        CollectLevelsOf(BranchesOf(*root), levels);
    return levels;
}

template <class Archive>
void LineTree::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<LineTree>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("Tree", boost::serialization::base_object<Tree>(*this));
    ar & make_nvp("root", root);
    ar & make_nvp("lodKeys", lodKeys);
    if (Archive::is_loading::value)
        activeNodes.clear();
}

GSPT_INSTANTIATE_SERIALIZE(LineTree)

}}} // namespace Orvelin::Gspt::Data
