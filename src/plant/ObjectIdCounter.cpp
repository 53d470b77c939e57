/*
 * One file-scope integer backs both functions: Next advances and returns it, Reset zeroes it.
 */
#include "plant/ObjectIdCounter.h"

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {
std::int32_t counter = 0;
}

std::int32_t ObjectIdCounter::Next()
{
    return ++counter;
}

void ObjectIdCounter::Reset()
{
    counter = 0;
}

}}}} // namespace Orvelin::API::Plant::Loader
