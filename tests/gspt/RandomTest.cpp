// The 48-bit generator, its float uniforms and Box-Muller pairs against reference sequences
// computed independently (tests/fixtures/gspt/random48_golden.py), and the draw-again rule with
// engine outputs given by the test.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/Random48.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns the given outputs in order and counts the calls.
struct ScriptedEngine
{
    std::vector<std::uint32_t> outputs;
    std::size_t calls = 0;
    std::uint32_t operator()() { return outputs.at(calls++); }
};

struct GoldenState
{
    std::uint64_t state = 0;
    std::vector<std::uint32_t> outputs;
    std::vector<std::uint32_t> uniformBits;
    std::vector<float> normals;
};

std::vector<GoldenState> ReadGolden()
{
    std::ifstream in(std::string(ARBOR_FIXTURES) + "/gspt/random48_golden.txt");
    std::vector<GoldenState> table;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "state")
        {
            table.emplace_back();
            fields >> std::hex >> table.back().state;
        }
        else if (key == "outputs")
            for (std::uint32_t v; fields >> v;)
                table.back().outputs.push_back(v);
        else if (key == "uniforms")
            for (std::uint32_t v; fields >> std::hex >> v;)
                table.back().uniformBits.push_back(v);
        else if (key == "normals")
            for (double v; fields >> v;)
                table.back().normals.push_back(float(v));
    }
    return table;
}

TEST(Random48, MatchesTheReferenceSequences)
{
    const std::vector<GoldenState> table = ReadGolden();
    ASSERT_EQ(table.size(), 6u);
    for (const GoldenState& golden : table)
    {
        SCOPED_TRACE(golden.state);
        ASSERT_EQ(golden.outputs.size(), 8u);
        Random48 engine(golden.state);
        for (std::uint32_t expected : golden.outputs)
            EXPECT_EQ(engine(), expected);

        Random48 uniformEngine(golden.state);
        for (std::uint32_t expected : golden.uniformBits)
            EXPECT_EQ(Bits(UniformFloat31(uniformEngine)), expected);

        // Within a few units in the last place: the C library's single-precision log, cos and
        // sin need not round exactly as the reference does.
        Random48 normalEngine(golden.state);
        NormalPairs<Random48> normal(normalEngine);
        for (float expected : golden.normals)
            EXPECT_NEAR(normal(), expected, 4e-7f * std::max(1.0f, std::fabs(expected)));
    }
}

TEST(Random48, TakesTheLow48BitsAsRawState)
{
    EXPECT_EQ(Random48(0xFFFF000000000005ull).GetState(), 5u);
    Random48 engine(0);
    engine();
    EXPECT_EQ(engine.GetState(), 0xBu); // the increment alone, not a seeded state
}

TEST(UniformFloat31, DrawsAgainWhenTheOutputRoundsToOne)
{
    struct Case
    {
        std::vector<std::uint32_t> outputs;
        std::uint32_t bits;
        std::size_t calls;
    };
    const Case cases[] = {
        {{0}, 0x00000000u, 1},
        {{0x40000000u}, 0x3F000000u, 1},                    // 0.5
        {{0x7FFFFFFFu, 0x7FFFFFC0u, 0x7FFFFFBFu}, 0x3F7FFFFFu, 3}, // both round to 2^31: drawn again
        {{0x7FFFFF80u}, 0x3F7FFFFFu, 1},                     // the largest value below 1
    };
    for (const Case& c : cases)
    {
        ScriptedEngine engine{c.outputs};
        EXPECT_EQ(Bits(UniformFloat31(engine)), c.bits);
        EXPECT_EQ(engine.calls, c.calls);
    }
}

TEST(NormalPairs, SecondOfAPairReusesTheFirstDraws)
{
    // r1 = 0.25, r2 = 0.5: rho = sqrt(2 ln 2); cos and sin of the float nearest pi / 2.
    ScriptedEngine engine{{0x20000000u, 0x40000000u, 0u, 0u}};
    NormalPairs<ScriptedEngine> normal(engine);
    const float rho = std::sqrt(-2.0f * std::log(0.5f));
    EXPECT_NEAR(normal(), 0.0f, 1e-6f);
    EXPECT_EQ(engine.calls, 2u);
    EXPECT_FLOAT_EQ(normal(), rho);
    EXPECT_EQ(engine.calls, 2u);
    // A new pair: r2 = 0 gives rho 0.
    EXPECT_EQ(normal(), 0.0f);
    EXPECT_EQ(engine.calls, 4u);
}

}}}} // namespace Orvelin::Gspt::Data::<anonymous>
