#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/ptr_container/ptr_vector.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

class Tree;

// One proposed merge of two nodes of a tree into one coarser node. Trees create candidates at
// random, the merge metric measures them and the simplification applies the cheapest. Concrete
// kinds implement the protected hooks; callers use the public entry points, which keep the
// applied flag and the cached estimate.
class MergeCandidate
{
public:
    using Measurements = std::map<std::string, float>;

    virtual ~MergeCandidate();

    // Name of the kind of merge; the error statistics group their rows by it.
    virtual std::string GetName() const = 0;
    // Named values describing the merge, for the error statistics; may be empty.
    virtual Measurements GetMeasurements() const = 0;

    // Both nodes are still active in the tree.
    bool IsValid() const { return CheckValid(); }
    // A refused or failed merge leaves the candidate unapplied.
    void Apply()
    {
        DoApply();
        applied = true;
    }
    void Revert()
    {
        DoRevert();
        applied = false;
    }
    // A member-wise copy of the same kind; it keeps the seed and draws nothing.
    std::unique_ptr<MergeCandidate> Clone() const { return DoClone(); }
    // The candidate's own estimate of its error, computed at most once.
    float GetCachedError();

    // Stores the measured error (or, once chosen, the merge level) and, while error statistics
    // are recorded, adds a row with the candidate's name and measurements.
    void SetError(float value);
    float GetError() const { return error; }

    std::uint64_t GetSeed() const { return seed; }
    Tree* GetTree() const { return tree; }
    bool IsApplied() const { return applied; }
    unsigned GetEvaluationStep() const { return evaluationStep; }
    void SetEvaluationStep(unsigned step) { evaluationStep = step; }

protected:
    // Takes the next draw of the process-wide randomizer as its seed.
    explicit MergeCandidate(Tree* tree);
    MergeCandidate(const MergeCandidate&) = default;
    MergeCandidate& operator=(const MergeCandidate&) = delete;

    virtual bool CheckValid() const = 0;
    // The two nodes leave the active tree and one new node takes their place.
    virtual void DoApply() = 0;
    // Undoes DoApply exactly, deleting the node it made.
    virtual void DoRevert() = 0;
    virtual std::unique_ptr<MergeCandidate> DoClone() const = 0;
    // Estimate without rendering, used to pre-select candidates before they are measured.
    virtual float EstimateError() const = 0;

private:
    std::uint64_t seed;
    Tree* tree;
    float error;
    bool applied;
    unsigned evaluationStep;
    bool cachedErrorValid;
    float cachedError;
};

using MergeCandidates = boost::ptr_vector<MergeCandidate>;

// Lets pointer containers copy candidates through Clone.
inline MergeCandidate* new_clone(const MergeCandidate& candidate) { return candidate.Clone().release(); }

}}} // namespace Orvelin::Gspt::Data
