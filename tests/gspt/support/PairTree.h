#pragma once
// A stand-in for a simplifiable tree: numbered nodes, any two active ones can merge into a new
// node. It offers every pair of active nodes in ascending order, up to the number asked for, with
// an estimate from a function of the two ids. Beside it a merge metric that records how the
// greedy loop batches its measurements, and an event log shared by both.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gspt/ErrorEvaluator.h"
#include "gspt/MergeCandidate.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

using EventLog = std::vector<std::string>;

class PairTree : public Tree
{
public:
    using Estimate = std::function<float(unsigned a, unsigned b)>;

    PairTree(unsigned nodeCount, Estimate estimate, EventLog* log = nullptr)
        : estimate(std::move(estimate)), log(log), baseCount(nodeCount), nextId(nodeCount)
    {
        for (unsigned i = 0; i < nodeCount; ++i)
            active.insert(i);
    }

    class Candidate : public MergeCandidate
    {
    public:
        Candidate(PairTree& tree, unsigned a, unsigned b) : MergeCandidate(&tree), owner(tree), a(a), b(b) {}
        std::string GetName() const override { return "PairMerge"; }
        Measurements GetMeasurements() const override { return {}; }
        unsigned First() const { return a; }
        unsigned Second() const { return b; }
        std::string Label() const { return std::to_string(a) + "+" + std::to_string(b); }

    protected:
        bool CheckValid() const override { return owner.active.count(a) && owner.active.count(b); }
        void DoApply() override
        {
            merged = owner.nextId++;
            owner.active.erase(a);
            owner.active.erase(b);
            owner.active.insert(merged);
            owner.levels.push_back(GetError());
            if (owner.log)
                owner.log->push_back("apply " + Label() + " at " + std::to_string(int(GetError())));
        }
        void DoRevert() override
        {
            owner.active.erase(merged);
            owner.active.insert(a);
            owner.active.insert(b);
            owner.levels.pop_back();
        }
        std::unique_ptr<MergeCandidate> DoClone() const override { return std::make_unique<Candidate>(*this); }
        float EstimateError() const override { return owner.estimate(a, b); }

    private:
        PairTree& owner;
        unsigned a;
        unsigned b;
        unsigned merged = 0;
    };

    std::set<unsigned> active;
    std::vector<unsigned> requested; // n of every CreateMergeCandidates
    std::vector<float> levels;       // level of every merge made

protected:
    std::unique_ptr<MergeCandidates> MakeMergeCandidates(unsigned n) override
    {
        requested.push_back(n);
        auto list = std::make_unique<MergeCandidates>();
        for (auto i = active.begin(); i != active.end() && list->size() < n; ++i)
            for (auto j = std::next(i); j != active.end() && list->size() < n; ++j)
                list->push_back(new Candidate(*this, *i, *j));
        return list;
    }
    Base::Geometry::BoundingBox3 ComputeBoundingBox() const override { return {}; }
    unsigned CountNodes() const override { return baseCount; }
    std::vector<float> CollectLevels() const override { return levels; }

private:
    Estimate estimate;
    EventLog* log;
    unsigned baseCount;
    unsigned nextId;
};

// Measures each candidate with `measure` (by default its own estimate) and records every Evaluate
// as a batch: how many candidates it measured, and how many of those had been measured before.
class BatchRecordingMetric : public MergeErrorMetric
{
public:
    using Measure = std::function<float(MergeCandidate&)>;

    struct Batch
    {
        unsigned size = 0;
        unsigned remeasured = 0;
    };

    explicit BatchRecordingMetric(Measure measure = [](MergeCandidate& c) { return c.GetCachedError(); },
                                  EventLog* log = nullptr)
        : measure(std::move(measure)), log(log)
    {
    }

    std::vector<Batch> batches;
    std::vector<float> appliedLevels; // error of each applied candidate when reported
    unsigned applied = 0;

protected:
    void DoEnqueue(MergeCandidate* candidate) override
    {
        // A fresh candidate still carries the initial error 1e20.
        current.size++;
        if (candidate->GetError() != 1e20f)
            current.remeasured++;
        pending.push_back(candidate);
    }
    void DoEvaluate() override
    {
        for (MergeCandidate* candidate : pending)
            candidate->SetError(measure(*candidate));
        pending.clear();
        batches.push_back(current);
        current = Batch();
    }
    void DoCandidateApplied(MergeCandidate* candidate) override
    {
        ++applied;
        appliedLevels.push_back(candidate->GetError());
        if (log)
            log->push_back("applied " + std::to_string(int(candidate->GetError())) +
                           (candidate->IsApplied() ? " after merge" : " before merge"));
    }

private:
    Measure measure;
    EventLog* log;
    Batch current;
    std::vector<MergeCandidate*> pending;
};

}}}} // namespace Orvelin::Gspt::Data::Testing
