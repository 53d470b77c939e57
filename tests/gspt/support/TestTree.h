#pragma once
// A minimal tree and merge candidate for tests of the construction interfaces: the tree has no
// nodes, the candidate counts its hook calls and reports a fixed name, measurements and estimate.
#include <memory>
#include <stdexcept>
#include <string>

#include "gspt/MergeCandidate.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

class EmptyTree : public Tree
{
public:
    EmptyTree() = default;
    explicit EmptyTree(IModel* owner) : Tree(owner) {}

protected:
    Base::Geometry::BoundingBox3 ComputeBoundingBox() const override { return {}; }
    unsigned CountNodes() const override { return 0; }
    std::vector<float> CollectLevels() const override { return {}; }
};

class ProbeCandidate : public MergeCandidate
{
public:
    ProbeCandidate(Tree* tree, std::string name, Measurements measurements, float estimate)
        : MergeCandidate(tree), name(std::move(name)), measurements(std::move(measurements)), estimate(estimate)
    {
    }

    std::string GetName() const override { return name; }
    Measurements GetMeasurements() const override { return measurements; }

    mutable int estimates = 0;
    int applies = 0;
    int reverts = 0;
    bool refuseApply = false; // DoApply throws, as a candidate refusing an invalid merge does

protected:
    bool CheckValid() const override { return true; }
    void DoApply() override
    {
        if (refuseApply)
            throw std::logic_error("refused");
        ++applies;
    }
    void DoRevert() override { ++reverts; }
    std::unique_ptr<MergeCandidate> DoClone() const override { return std::make_unique<ProbeCandidate>(*this); }
    float EstimateError() const override
    {
        ++estimates;
        return estimate;
    }

private:
    std::string name;
    Measurements measurements;
    float estimate;
};

}}}} // namespace Orvelin::Gspt::Data::Testing
