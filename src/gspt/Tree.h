#pragma once
#include <memory>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "gspt/MergeCandidate.h"

namespace Orvelin { namespace Gspt { namespace Data {

class IModel;

// Base of the level-of-detail trees a model owns: the line tree and the point trees. A tree
// refers back to its owning model without owning it.
class Tree
{
public:
    Tree() : owner(nullptr), treeFloat(1.0f) {}
    explicit Tree(IModel* owner) : owner(owner), treeFloat(1.0f) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    virtual ~Tree();

    // Up to n new random merge candidates of this tree.
    std::unique_ptr<MergeCandidates> CreateMergeCandidates(unsigned n) { return MakeMergeCandidates(n); }
    // Chooses and applies the best shape parameters of the tree's primitives.
    void Calibrate() { CalibrateShapes(); }
    // Box of all the tree's primitives.
    Base::Geometry::BoundingBox3 GetBoundingBox() const { return ComputeBoundingBox(); }
    // Number of base nodes (nodes not made by a merge).
    unsigned GetNodeCount() const { return CountNodes(); }
    // The level value of every node, one entry per node.
    std::vector<float> GetLevels() const { return CollectLevels(); }

    IModel* GetOwner() const { return owner; }
    void SetOwner(IModel* model) { owner = model; }
    float GetTreeFloat() const { return treeFloat; }
    void SetTreeFloat(float value) { treeFloat = value; }

    // The owner is stored as a pointer to a Model: the owner of a tree held by another model
    // kind is stored as null. Writing leaves the owner as it was.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    // Trees that can be simplified or calibrated override these two; the others refuse with
    // std::logic_error "not implemented, yet".
    virtual std::unique_ptr<MergeCandidates> MakeMergeCandidates(unsigned n);
    virtual void CalibrateShapes();
    virtual Base::Geometry::BoundingBox3 ComputeBoundingBox() const = 0;
    virtual unsigned CountNodes() const = 0;
    virtual std::vector<float> CollectLevels() const = 0;

private:
    IModel* owner;
    float treeFloat; // stored from class version 2
};

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::Tree, 2)
