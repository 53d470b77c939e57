#pragma once
// Level-of-detail selection: its logarithm, and reading ahead for walks over many instances.
// 1 / ln 2 in single precision is fixed at start-up; base-2 logarithms of level-of-detail
// selection are ln(x) in double precision, rounded to float, times this constant.
#include "plant/Handles.h"
#include "plant/Instance.h"

#include <cstddef>

namespace Orvelin { namespace API { namespace Plant {

extern const float InvLn2;

// float(std::log(double(x))), bit for bit; the logarithm level-of-detail selection uses.
float LogOfFloat(float x);
// What LogOfFloat decides from, for a positive normal x: log(x) to within margin, which leaves
// room for the library's own error. When value +- margin round to one float, it is the result.
struct LogEstimate
{
    double value;
    double margin;
};
LogEstimate EstimateLogOfFloat(float x);

// Requests from memory what a walk over a field reads of one instance: the instance itself
// (model, translation, scale). Its cell must be in hand already.
inline void PrefetchInstance(InstanceHandle instance)
{
    const char* object = reinterpret_cast<const char*>(*instance);
    __builtin_prefetch(object);
    __builtin_prefetch(object + 64);
    __builtin_prefetch(object + sizeof(Instance) - 1);
}

// A walk over instances[0, count) that is at position i requests the cell kCellLead places ahead
// and the instance kInstanceLead places ahead (whose cell arrived meanwhile), so that a field
// larger than the caches has many memory accesses under way instead of one at a time.
constexpr std::size_t kCellLead = 32;
constexpr std::size_t kInstanceLead = 16;
inline void PrefetchAhead(const InstanceHandle* instances, std::size_t i, std::size_t count)
{
    if (i + kCellLead < count)
        __builtin_prefetch(instances[i + kCellLead]);
    if (i + kInstanceLead < count)
        PrefetchInstance(instances[i + kInstanceLead]);
}

}}} // namespace Orvelin::API::Plant
