#pragma once
// The greedy merge loop of level-of-detail construction: a pool of measured merge candidates of
// one tree, from which the cheapest candidate measured after the latest merge is applied, merge
// after merge, until the tree offers no more. Candidates are measured by the merge metric of the
// error evaluation service; stale ones are re-measured in small batches.
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "gspt/MergeCandidate.h"

namespace Orvelin { namespace Gspt { namespace Data {

class MergeErrorMetric;
class Tree;

// Sizes of the line simplification, one set for the whole process.
struct PoolParameters
{
    unsigned candidatePoolLimit = 50;  // candidates kept in the pool after each choice
    unsigned candidatesPerTree = 50;   // fresh candidates kept per generation, after pre-selection
    unsigned candidateMultiplier = 1;  // the tree is asked for multiplier * candidatesPerTree
    unsigned staleBatchLimit = 10;     // outdated candidates re-measured together at most
};

class CandidatePool
{
public:
    CandidatePool(Tree& tree, MergeErrorMetric& metric, const PoolParameters& parameters);
    CandidatePool(const CandidatePool&) = delete;
    CandidatePool& operator=(const CandidatePool&) = delete;
    ~CandidatePool();

    // The best candidate to apply at merge `step`, removed from the pool; null when the tree has
    // nothing left to merge. The pool is trimmed to its limit afterwards.
    std::unique_ptr<MergeCandidate> NextCandidate(unsigned step);
    // Asks the tree for fresh candidates, keeps the ones with the best own estimates, has the
    // metric measure them and adds them to the pool as measured at `step`.
    void GenerateCandidates(unsigned step);
    // The lowest-error valid candidate whose error was measured at `step`, removed from the pool;
    // invalid candidates met on the way are dropped, outdated ones re-measured. Null when the
    // pool runs empty.
    std::unique_ptr<MergeCandidate> ChooseCandidate(unsigned step);

    std::size_t GetSize() const { return pool.size(); }

private:
    // Orders errors ascending with NaN after everything else, so that an unmeasurable candidate
    // ranks last instead of breaking the ordering of the pool.
    struct ErrorOrder
    {
        bool operator()(float a, float b) const { return a < b || (!std::isnan(a) && std::isnan(b)); }
    };
    using Pool = std::multimap<float, std::unique_ptr<MergeCandidate>, ErrorOrder>;

    // Equal errors keep their order of insertion, so runs repeat.
    void Insert(std::unique_ptr<MergeCandidate> candidate, unsigned step);
    std::unique_ptr<MergeCandidate> TakeFirst();
    void Trim();

    Tree& tree;
    MergeErrorMetric& metric;
    PoolParameters parameters;
    Pool pool;
};

// Runs the greedy merge loop over `tree`: every chosen candidate gets its merge level (1, 2, ...)
// as error, is applied, reported through `merged` (the tree's own bookkeeping) and to the metric,
// and becomes the base error of the error statistics. Writes "Simplify lines...", a progress line
// per merge and "\ndone\n" to `out`; returns the highest level created (0 without merges).
using MergedHook = std::function<void(float level)>;
float MergeGreedily(Tree& tree, MergeErrorMetric& metric, const PoolParameters& parameters, std::ostream& out,
                    const MergedHook& merged = nullptr);

}}} // namespace Orvelin::Gspt::Data
