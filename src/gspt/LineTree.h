#pragma once
#include <memory>
#include <set>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/serialization/access.hpp>

#include "gspt/LineLodNode.h"
#include "gspt/LodKey.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Level-of-detail tree of a plant's branches: a hierarchy of line nodes below a root that carries
// no line of its own, with a table of level-of-detail keys. A loaded tree has its stored nodes
// and keys; the active-node set belongs to construction and stays empty after loading.
class LineTree : public Tree
{
public:
    LineTree();
    ~LineTree() override;

    const LineLodNode* GetRoot() const { return root.get(); }
    LineLodNode* GetRoot() { return root.get(); }
    const LodKeys& GetLodKeys() const { return lodKeys; }
    // Appends a key for `level` when the active lines became thicker on average.
    void AddLodKey(float level);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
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
    std::set<LineLodNode*, LineLodNode::ByIdentity> activeNodes; // not stored
    LodKeys lodKeys;
};

}}} // namespace Orvelin::Gspt::Data
