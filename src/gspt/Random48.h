#pragma once
// The random sources of the randomized merges. Their sequences are part of the behaviour (one
// candidate always proposes the same merge), so they are written out here rather than taken from
// a library whose generators differ in seeding and in the normal method.
#include <cmath>
#include <cstdint>

namespace Orvelin { namespace Gspt { namespace Data {

// 48-bit linear congruential generator x <- (0x5DEECE66D * x + 0xB) mod 2^48 whose output is the
// upper 31 bits of the new state. It starts from a raw 48-bit state (the low 48 bits of the value
// given), not from a seed that is expanded into a state.
class Random48
{
public:
    using result_type = std::uint32_t;
    static constexpr std::uint64_t Mask = (std::uint64_t(1) << 48) - 1;

    explicit Random48(std::uint64_t state) : state(state & Mask) {}

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0x7FFFFFFFu; }

    result_type operator()()
    {
        state = (UINT64_C(0x5DEECE66D) * state + UINT64_C(0xB)) & Mask;
        return result_type(state >> 17);
    }

    std::uint64_t GetState() const { return state; }

private:
    std::uint64_t state;
};

// A float in [0, 1) from a 31-bit engine: the output converted to float times 2^-31. Outputs that
// round up to 2^31 would give exactly 1 and are drawn again.
template <class Engine>
float UniformFloat31(Engine& engine)
{
    for (;;)
    {
        const float value = float(engine()) * 4.656613e-10f; // 2^-31
        if (value < 1.0f)
            return value;
    }
}

// Standard normal variates by the Box-Muller method in pairs: the first of a pair draws r1, then
// r2, and returns rho * cos(2 pi r1) with rho = sqrt(-2 ln(1 - r2)); the second returns
// rho * sin(2 pi r1) from the same r1 and rho. All in single precision.
template <class Engine>
class NormalPairs
{
public:
    explicit NormalPairs(Engine& engine) : engine(engine), r1(0.0f), rho(0.0f), secondPending(false) {}

    float operator()()
    {
        const float twoPi = 6.2831855f;
        if (secondPending)
        {
            secondPending = false;
            return rho * std::sin(twoPi * r1);
        }
        r1 = UniformFloat31(engine);
        const float r2 = UniformFloat31(engine);
        rho = std::sqrt(-2.0f * std::log(1.0f - r2));
        secondPending = true;
        return rho * std::cos(twoPi * r1);
    }

private:
    Engine& engine;
    float r1;
    float rho;
    bool secondPending;
};

}}} // namespace Orvelin::Gspt::Data
