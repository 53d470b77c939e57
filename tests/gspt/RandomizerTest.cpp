// The process-wide seed sequence from its start. Runs in a process of its own: anything that drew
// before would shift it.
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "gspt/Randomizer.h"
#include "support/TestTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

TEST(Randomizer, CandidatesTakeSuccessiveDrawsOfTheProcessSequence)
{
    std::mt19937 reference; // default seed 5489
    const auto next = [&reference] {
        const std::uint64_t low = reference();
        const std::uint64_t high = reference();
        return low | high << 32;
    };
    EXPECT_EQ(RandomizerImpl::Instance().Draw(), next());

    Testing::EmptyTree tree;
    Testing::ProbeCandidate first(&tree, "Probe", {}, 0.0f);
    Testing::ProbeCandidate second(&tree, "Probe", {}, 0.0f);
    EXPECT_EQ(first.GetSeed(), next());
    EXPECT_EQ(second.GetSeed(), next());

    // Cloning draws nothing.
    const auto clone = second.Clone();
    Testing::ProbeCandidate third(&tree, "Probe", {}, 0.0f);
    EXPECT_EQ(clone->GetSeed(), second.GetSeed());
    EXPECT_EQ(third.GetSeed(), next());
}

}}}} // namespace Orvelin::Gspt::Data::<anonymous>
