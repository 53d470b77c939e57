// The candidates a line tree draws, pinned against the drawing written out here step by step:
// one process-wide draw per call seeds a 48-bit generator, and each pass over the
// active lines tries a combine and then a straighten per line, each with probability p. Runs in
// a process of its own: anything that drew from the process-wide sequence before would shift it.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineInput.h"
#include "gspt/LineMergeCandidate.h"
#include "gspt/LineTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {
namespace {

// The process-wide sequence: 64-bit values of two mt19937 outputs (seed 5489), low half first.
class ProcessSequence
{
public:
    std::uint64_t Next()
    {
        const std::uint64_t low = engine();
        const std::uint64_t high = engine();
        return low | high << 32;
    }

private:
    std::mt19937 engine; // default seed 5489
};

// x <- (0x5DEECE66D x + 0xB) mod 2^48 from the low 48 bits of the seed; a uniform value is the
// upper 31 bits times 2^-31, drawn again while it is not below 1.
class Lcg48
{
public:
    explicit Lcg48(std::uint64_t seed) : x(seed & Mask) {}
    float Uniform()
    {
        for (;;)
        {
            x = (0x5DEECE66Dull * x + 0xBull) & Mask;
            const float value = std::ldexp(float(std::uint32_t(x >> 17)), -31);
            if (value < 1.0f)
                return value;
        }
    }

private:
    static constexpr std::uint64_t Mask = (1ull << 48) - 1;
    std::uint64_t x;
};

struct Drawn
{
    std::string name;
    char first, second;
    friend bool operator==(const Drawn& a, const Drawn& b)
    {
        return a.name == b.name && a.first == b.first && a.second == b.second;
    }
    friend std::ostream& operator<<(std::ostream& out, const Drawn& d)
    {
        return out << d.name << "(" << d.first << ", " << d.second << ")";
    }
};

// What a try at one active line yields: the partner of a combine (first) and the branch of a
// straighten (second), or 0 where the line offers none.
struct Offer
{
    char line, combineWith, straightenWith;
};

std::vector<Drawn> Expected(std::uint64_t seed, unsigned n, const std::vector<Offer>& active)
{
    Lcg48 engine(seed);
    const float p = float(n) / float(2 * active.size());
    std::vector<Drawn> drawn;
    unsigned counter = 0;
    do
    {
        const std::size_t start = drawn.size();
        for (const Offer& offer : active)
        {
            if (drawn.size() >= n)
                break;
            if (p > engine.Uniform() && offer.combineWith)
                drawn.push_back({"LineCombine", offer.combineWith, offer.line});
            if (p > engine.Uniform() && offer.straightenWith)
                drawn.push_back({"LineStraighten", offer.line, offer.straightenWith});
        }
        counter = drawn.size() == start ? 0 : counter + 1;
    } while (drawn.size() < n && active.size() > 1 && counter < 1000);
    return drawn;
}

TEST(LineTreeDraws, CandidatesFollowTheSeededPasses)
{
    // a carries b and c, c carries d; e stands alone. The tree numbers a line's attached lines
    // before the line itself, so the active lines run b, d, c, a, e.
    const auto line = [](float x) { return MakeLine(P(x, 0, 0), P(x, 0, 1), 0.5f, 0.5f); };
    auto tree = CreateQuietly(Inputs({Input(line(0), {Input(line(1)), Input(line(2), {Input(line(3))})}),
                                      Input(line(4))}));
    const auto name = [&](const LineLodNode* node) { return char('a' + int(node->GetLine().GetStart()[0].GetValue())); };
    std::string order;
    for (const LineLodNode* node : tree->GetActiveNodes())
        order += name(node);
    ASSERT_EQ(order, "bdcae");
    // c combines with its branchless sibling b and straightens with d; a combines with e.
    const std::vector<Offer> active = {{'b', 0, 0}, {'d', 0, 0}, {'c', 'b', 'd'}, {'a', 'e', 0}, {'e', 0, 0}};

    ProcessSequence sequence;
    for (const unsigned n : {4u, 7u})
    {
        SCOPED_TRACE(n);
        const std::vector<Drawn> expected = Expected(sequence.Next(), n, active);
        const auto candidates = tree->CreateMergeCandidates(n);
        std::vector<Drawn> actual;
        for (const MergeCandidate& c : *candidates)
        {
            const auto& line = dynamic_cast<const LineMergeCandidate&>(c);
            actual.push_back({c.GetName(), name(line.GetFirstNode()), name(line.GetSecondNode())});
            // Every candidate takes the next value of the sequence as its seed.
            EXPECT_EQ(c.GetSeed(), sequence.Next());
        }
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
}}}} // namespace Orvelin::Gspt::Data::Testing
