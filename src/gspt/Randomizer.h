#pragma once
#include <cstdint>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

// The process-wide 64-bit random source from which every merge candidate draws its seed. It
// restarts at the engine's default seed 5489 in every process, so construction runs repeat.
class RandomizerImpl
{
public:
    RandomizerImpl() : engine(5489u), distribution(0, UINT64_MAX) {}
    RandomizerImpl(const RandomizerImpl&) = delete;
    RandomizerImpl& operator=(const RandomizerImpl&) = delete;

    // Created on first use; a request after its destruction at exit throws std::logic_error
    // "Dead Reference Detected".
    static RandomizerImpl& Instance();

    // One value uniform over the whole 64-bit range: two engine outputs, low half first.
    std::uint64_t Draw() { return distribution(engine); }

private:
    boost::random::mt19937 engine;
    boost::random::uniform_int_distribution<std::uint64_t> distribution;
};

}}} // namespace Orvelin::Gspt::Data
