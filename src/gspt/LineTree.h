#pragma once
#include <memory>
#include <set>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/serialization/access.hpp>

#include <boost/ptr_container/ptr_vector.hpp>

#include "gspt/Line.h"
#include "gspt/LineLodNode.h"
#include "gspt/LodKey.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

class LineMergeCandidate;

// Level-of-detail tree of a plant's branches: a hierarchy of line nodes below a root that carries
// no line of its own, with a table of level-of-detail keys. A loaded tree has its stored nodes
// and keys; the active-node set belongs to construction and stays empty after loading.
class LineTree : public Tree
{
public:
    using ActiveNodes = std::set<LineLodNode*, LineLodNode::ByIdentity>;

    LineTree();
    // Builds the node hierarchy from the input lines (each with the lines attached to it), writes
    // "create line tree, <count> nodes" to standard output and adds the key of level 0.
    LineTree(IModel* owner, std::unique_ptr<boost::ptr_vector<LineNode>> lines);
    ~LineTree() override;

    const LineLodNode* GetRoot() const { return root.get(); }
    LineLodNode* GetRoot() { return root.get(); }
    const LodKeys& GetLodKeys() const { return lodKeys; }
    // Appends a key for `level` when the active lines became thicker on average.
    void AddLodKey(float level);
    // Starts the key table again with the key of level 0.
    void ResetLodKeys();

    // Every node of the current active tree below the root; empty for a loaded tree.
    const ActiveNodes& GetActiveNodes() const { return activeNodes; }
    // Whether the node is active. Looks it up by creation number, so the node may be gone.
    bool Contains(const NodeRef<const LineLodNode>& node) const;
    // Keep the active set in step with a line merge that was just applied or reverted.
    void OnMergeApplied(const LineMergeCandidate& candidate);
    void OnMergeReverted(const LineMergeCandidate& candidate);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    // Up to n random combine and straighten candidates of the active lines (see the .cpp).
    std::unique_ptr<MergeCandidates> MakeMergeCandidates(unsigned n) override;
    // Searches one shape scale for all active lines with the calibration metric and applies the
    // best; a best scale at either end of the searched range is not trusted and 1 is applied.
    void CalibrateShapes() override;
    // Union of the boxes of every node below the root (lines and their merge history).
    Base::Geometry::BoundingBox3 ComputeBoundingBox() const override;
    // Number of base lines.
    unsigned CountNodes() const override;
    // The levelLow of every node and of its merge history, zeros for the base lines.
    std::vector<float> CollectLevels() const override;

private:
    friend struct ModelTestAccess;

    boost::random::mt19937 generator; // not stored
    std::unique_ptr<LineLodNode> root;
    ActiveNodes activeNodes; // not stored
    LodKeys lodKeys;
};

}}} // namespace Orvelin::Gspt::Data
