#pragma once
// Range-checked numeric conversions of the plant readers, the renderer and the RenderMan export.
// They fail like Boost's numeric_cast (a positive_overflow or negative_overflow, so callers that
// catch Boost's classes still catch them) but with the text these layers have always reported:
// "bad cast". A floating-point value that is not a number fails too, where numeric_cast would
// let it through as an undefined conversion.
#include <boost/numeric/conversion/converter.hpp>

#include <cmath>
#include <type_traits>

namespace Orvelin { namespace API { namespace Plant {

class BadCastPositiveOverflow : public boost::numeric::positive_overflow
{
public:
    const char* what() const noexcept override { return "bad cast"; }
};

class BadCastNegativeOverflow : public boost::numeric::negative_overflow
{
public:
    const char* what() const noexcept override { return "bad cast"; }
};

class BadCastNotANumber : public boost::numeric::bad_numeric_cast
{
public:
    const char* what() const noexcept override { return "bad cast"; }
};

struct BadCastOverflowHandler
{
    void operator()(boost::numeric::range_check_result result) const
    {
        if (result == boost::numeric::cNegOverflow)
            throw BadCastNegativeOverflow();
        if (result == boost::numeric::cPosOverflow)
            throw BadCastPositiveOverflow();
    }
};

// Converts value to Target, truncating a floating-point value toward zero; a value outside
// Target's range, or NaN, throws one of the classes above.
template <typename Target, typename Source>
Target CheckedCast(Source value)
{
    if constexpr (std::is_floating_point<Source>::value)
    {
        if (std::isnan(value))
            throw BadCastNotANumber();
    }
    using Converter = boost::numeric::converter<Target, Source, boost::numeric::conversion_traits<Target, Source>,
                                                BadCastOverflowHandler>;
    return Converter::convert(value);
}

}}} // namespace Orvelin::API::Plant
