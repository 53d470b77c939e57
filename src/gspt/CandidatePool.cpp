/*
 * Runs greedy line simplification over a pool of merge candidates, kept in a multimap keyed by
 * measured error. Each round asks the tree for fresh candidates, pre-selects them by their cached
 * estimates, has the metric measure them, and then takes the lowest valid entry. Every candidate
 * records the step at which it was measured. Entries measured before the current step are
 * re-measured in batches through the metric's Enqueue/Evaluate pair before any of them can win.
 * MergeGreedily calls NextCandidate with the merge count as step and applies each result.
 */
#include "gspt/CandidatePool.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <vector>

#include "Base/Time/Time.h"
#include "gspt/ErrorAnalyzer.h"
#include "gspt/ErrorEvaluator.h"
#include "gspt/Progress.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

using CandidateList = std::vector<std::unique_ptr<MergeCandidate>>;

// Takes every candidate out of the tree's list, keeping their order.
CandidateList TakeAll(MergeCandidates& list)
{
    CandidateList taken(list.size());
    // Popping from the back while filling from the last index leaves taken[i] holding the list's
    // i-th element.
    for (std::size_t i = list.size(); i-- > 0;)
        taken[i].reset(list.pop_back().release());
    return taken;
}

} // namespace

CandidatePool::CandidatePool(Tree& tree, MergeErrorMetric& metric, const PoolParameters& parameters)
    : tree(tree), metric(metric), parameters(parameters)
{
}

CandidatePool::~CandidatePool() = default;

std::unique_ptr<MergeCandidate> CandidatePool::NextCandidate(unsigned step)
{
    std::unique_ptr<MergeCandidate> chosen;
    // If every pooled candidate proved invalid, ChooseCandidate yields null, and the tree is asked
    // again. The loop only gives up when a generation leaves the pool empty.
    do
    {
        GenerateCandidates(step);
        if (pool.empty())
            return nullptr;
        chosen = ChooseCandidate(step);
    } while (!chosen);
    // Trimming happens after the choice, so the chosen candidate never counts against the limit.
    Trim();
    return chosen;
}

void CandidatePool::GenerateCandidates(unsigned step)
{
    CandidateList kept;
    std::unique_ptr<MergeCandidates> fresh =
        tree.CreateMergeCandidates(parameters.candidateMultiplier * parameters.candidatesPerTree);
    if (fresh && !fresh->empty())
    {
        kept = TakeAll(*fresh);
        // Pre-select by the candidates' own estimates; a stable order makes runs repeat.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            return ErrorOrder()(a->GetCachedError(), b->GetCachedError());
        });
        if (kept.size() > parameters.candidatesPerTree)
            kept.resize(parameters.candidatesPerTree);
        for (const auto& candidate : kept)
            metric.Enqueue(candidate.get());
    }
    // Measuring must precede Insert, because Insert keys each candidate by GetError.
    metric.Evaluate();
    for (auto& candidate : kept)
        Insert(std::move(candidate), step);
}

std::unique_ptr<MergeCandidate> CandidatePool::ChooseCandidate(unsigned step)
{
    CandidateList outdated;
    for (;;)
    {
        if (pool.empty() && outdated.empty())
            return nullptr;
        if (!pool.empty() && !pool.begin()->second->IsValid())
        {
            pool.erase(pool.begin());
            continue;
        }
        // Up to staleBatchLimit stale heads are taken out and measured together. A current head is
        // returned only once no batch is pending, since re-measured entries may now rank below it.
        if (!pool.empty() && pool.begin()->second->GetEvaluationStep() < step &&
            outdated.size() < parameters.staleBatchLimit)
        {
            outdated.push_back(TakeFirst());
            metric.Enqueue(outdated.back().get());
            continue;
        }
        if (outdated.empty())
            return TakeFirst();
        metric.Evaluate();
        for (auto& candidate : outdated)
            Insert(std::move(candidate), step);
        outdated.clear();
    }
}

void CandidatePool::Insert(std::unique_ptr<MergeCandidate> candidate, unsigned step)
{
    candidate->SetEvaluationStep(step);
    // The key is fixed at insertion; a later change to the candidate's error does not move it
    // within the pool.
    const float error = candidate->GetError();
    // A multimap places an element after those with an equal key.
    pool.emplace(error, std::move(candidate));
}

std::unique_ptr<MergeCandidate> CandidatePool::TakeFirst()
{
    assert(!pool.empty());
    // The pointer is moved out before erase, because erase destroys the map's copy.
    std::unique_ptr<MergeCandidate> first = std::move(pool.begin()->second);
    pool.erase(pool.begin());
    return first;
}

void CandidatePool::Trim()
{
    if (pool.size() > parameters.candidatePoolLimit)
        pool.erase(std::next(pool.begin(), parameters.candidatePoolLimit), pool.end());
}

float MergeGreedily(Tree& tree, MergeErrorMetric& metric, const PoolParameters& parameters, std::ostream& out,
                    const MergedHook& merged)
{
    out << "Simplify lines...\n";
    const Base::Time::TimePoint start = Base::Time::GetCurrentTime();
    const unsigned total = tree.GetNodeCount();
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    CandidatePool pool(tree, metric, parameters);
    unsigned merges = 0;
    float highest = 0.0f;
    // The applied candidate lives until the next one is chosen.
    for (std::unique_ptr<MergeCandidate> candidate = pool.NextCandidate(0); candidate;
         candidate = pool.NextCandidate(merges))
    {
        // Merges numbered from 1 upward, so the first merge gets level 1.
        const float level = static_cast<float>(merges + 1);
        // The merge level is the error the new node carries as its level.
        candidate->SetError(level);
        highest = std::max(highest, level);
        candidate->Apply();
        if (merged)
            merged(level);
        // The metric and the statistics learn of the merge only after Apply and the tree's hook
        // have run.
        metric.CandidateApplied(candidate.get());
        statistics.SetBaseError(level);
        ++merges;
        WriteProgress(out, merges, total, start);
    }
    out << "\ndone\n";
    return highest;
}

}}} // namespace Orvelin::Gspt::Data
