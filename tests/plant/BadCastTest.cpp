// The range-checked conversion of the plant, renderer and export layers: Boost's classes, our text.
#include "plant/BadCast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

using Orvelin::API::Plant::CheckedCast;

TEST(BadCast, InRangeValuesConvertAsNumericCastDoes)
{
    EXPECT_EQ(CheckedCast<std::uint8_t>(255u), 255);
    EXPECT_EQ(CheckedCast<unsigned>(4294967295.0), 4294967295u);
    EXPECT_EQ(CheckedCast<int>(3.9), 3);    // truncated toward zero
    EXPECT_EQ(CheckedCast<int>(-3.9f), -3);
    // -0.5 truncates to 0, which fits an unsigned, so no negative_overflow is thrown; -1.0 in the
    // next test does not fit.
    EXPECT_EQ(CheckedCast<unsigned>(-0.5f), 0u); // above -1: still in range after truncation
}

TEST(BadCast, OutOfRangeValuesThrowBoostsClassesWithTheText)
{
    // The positive flag names the class expected: true means positive_overflow, false means
    // negative_overflow; any other exception escapes the loop and fails the test.
    const struct
    {
        const char* name;
        std::function<void()> convert;
        bool positive;
    } cases[] = {
        {"byte above 255", [] { CheckedCast<std::uint8_t>(398u); }, true},
        {"unsigned at 2^32", [] { CheckedCast<unsigned>(4294967296.0); }, true},
        {"unsigned at -1", [] { CheckedCast<unsigned>(-1.0f); }, false},
        {"npos into int", [] { CheckedCast<std::int32_t>(std::string::npos); }, true},
        {"infinity", [] { CheckedCast<int>(std::numeric_limits<float>::infinity()); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            c.convert();
            ADD_FAILURE() << "no exception";
        }
        catch (const boost::numeric::positive_overflow& e)
        {
            EXPECT_TRUE(c.positive);
            EXPECT_STREQ(e.what(), "bad cast");
        }
        catch (const boost::numeric::negative_overflow& e)
        {
            EXPECT_FALSE(c.positive);
            EXPECT_STREQ(e.what(), "bad cast");
        }
    }
    // NaN is caught through the base class bad_numeric_cast, which accepts either overflow class,
    // and it must carry the same text.
    try
    {
        CheckedCast<unsigned>(std::nan(""));
        ADD_FAILURE() << "NaN converted";
    }
    catch (const boost::numeric::bad_numeric_cast& e)
    {
        EXPECT_STREQ(e.what(), "bad cast");
    }
}

} // namespace
