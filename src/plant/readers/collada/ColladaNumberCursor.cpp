/*
 * Collects every number of a text through NumberCursor, so it stops at the first non-number or
 * overflowing number.
 */
#include "plant/readers/collada/ColladaNumberCursor.h"

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

std::vector<double> ReadColladaNumbers(const std::string& text)
{
    std::vector<double> numbers;
    NumberCursor cursor(text);
    for (double value; cursor.Next(value);)
        numbers.push_back(value);
    return numbers;
}

}}}} // namespace Orvelin::API::Plant::Loader
