#pragma once
#include <cstdint>

namespace Orvelin { namespace Gspt { namespace Data {

// A number drawn from a process-wide counter when an object is made (a copy is a new object and
// draws its own). Sets of nodes are ordered by it rather than by address: addresses differ
// between builds, allocators and sanitizers, and construction runs must repeat. A loaded tree's
// nodes are numbered in archive order, so saving writes them back in the order they were read.
// Not stored.
class CreationNumber
{
public:
    CreationNumber() : value(Next()) {}
    CreationNumber(const CreationNumber&) : value(Next()) {}
    CreationNumber& operator=(const CreationNumber&) { return *this; }

    std::uint64_t Get() const { return value; }

private:
    static std::uint64_t Next()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }

    std::uint64_t value;
};

}}} // namespace Orvelin::Gspt::Data
