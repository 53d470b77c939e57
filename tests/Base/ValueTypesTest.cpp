#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <gtest/gtest.h>

#include "Base/Geometry/BoundingBox.h"
#include "Base/Image/ImageLinear.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Range.h"
#include "Base/Math/Vector.h"

using namespace Orvelin::Base;
using Math::LengthF;
using Box = Geometry::BoundingBox3;
using Point = Box::Point;

namespace {

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FromBits(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

Point P(float x, float y, float z) { return Point(x, y, z); }

void ExpectBits(const Point& p, std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    EXPECT_EQ(Bits(p[0].GetValue()), x);
    EXPECT_EQ(Bits(p[1].GetValue()), y);
    EXPECT_EQ(Bits(p[2].GetValue()), z);
}

const std::uint32_t kMaxBits = 0x7F7FFFFF, kLowestBits = 0xFF7FFFFF, kInfBits = 0x7F800000,
                    kNegInfBits = 0xFF800000, kDenormMinBits = 0x00000001, kNegZeroBits = 0x80000000;

} // namespace

// Extending the initial empty box by one point, one coordinate value per row (the same value in
// all three coordinates): the resulting min and max bits.
TEST(BoundingBox, ExtendByOnePoint)
{
    struct Case { const char* name; float value; std::uint32_t min, max; bool empty; };
    const Case cases[] = {
        {"one", 1.0f, Bits(1.0f), Bits(std::nextafter(1.0f, 2.0f)), false},
        {"minus two", -2.0f, Bits(-2.0f), Bits(-1.9999999f), false},
        {"plus zero", 0.0f, 0u, kDenormMinBits, false},
        {"minus zero", -0.0f, kNegZeroBits, kDenormMinBits, false},
        {"smallest denormal", FromBits(1), 1u, 2u, false},
        {"negative denormal", FromBits(0x80000001), 0x80000001u, kNegZeroBits, false},
        {"largest float", FLT_MAX, kMaxBits, kInfBits, false},
        {"lowest float", -FLT_MAX, kLowestBits, 0xFF7FFFFE, false},
        // +inf: the minimum stays FLT_MAX (not greater than inf), the maximum becomes inf.
        {"plus infinity", HUGE_VALF, kMaxBits, kInfBits, false},
        // -inf lowers the minimum; it is below the maximum -FLT_MAX, so the maximum stays (and
        // now lies above the minimum).
        {"minus infinity", -HUGE_VALF, kNegInfBits, kLowestBits, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Box box;
        box.Extend(P(c.value, c.value, c.value));
        ExpectBits(box.GetMin(), c.min, c.min, c.min);
        ExpectBits(box.GetMax(), c.max, c.max, c.max);
        EXPECT_EQ(box.IsEmpty(), c.empty);
    }
}

TEST(BoundingBox, ExtendMixedPointAndGrowth)
{
    Box box;
    EXPECT_TRUE(box.IsEmpty());
    ExpectBits(box.GetMin(), kMaxBits, kMaxBits, kMaxBits);
    ExpectBits(box.GetMax(), kLowestBits, kLowestBits, kLowestBits);

    box.Extend(P(1, -2, 0));
    ExpectBits(box.GetMin(), Bits(1.0f), Bits(-2.0f), 0);
    ExpectBits(box.GetMax(), Bits(std::nextafter(1.0f, 2.0f)), Bits(std::nextafter(-2.0f, 0.0f)), kDenormMinBits);
    EXPECT_FALSE(box.IsEmpty());

    // A point inside changes nothing; a point on the exclusive maximum moves it up by one step.
    const Box before = box;
    box.Extend(P(1, -2, 0));
    EXPECT_EQ(box, before);
    box.Extend(P(std::nextafter(1.0f, 2.0f), -3, 0));
    EXPECT_EQ(Bits(box.GetMax()[0].GetValue()), Bits(std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f)));
    EXPECT_EQ(box.GetMin()[1].GetValue(), -3.0f);
}

TEST(BoundingBox, EmptinessAndUnite)
{
    struct Case { const char* name; Box target, source, expected; };
    const Box unit(P(0, 0, 0), P(1, 1, 1));
    const Box flat(P(0, 0, 5), P(9, 9, 5));   // max == min in z: empty
    const Box inverted(P(2, 2, 2), P(1, 3, 3)); // max < min in x: empty
    const Box far(P(-4, 2, -FLT_MAX), P(-3, HUGE_VALF, 0.5f));
    const Case cases[] = {
        {"empty source leaves target", unit, flat, unit},
        {"inverted source leaves target", unit, inverted, unit},
        {"into initial empty box copies source", Box(), unit, unit},
        {"empty into empty stays initial", Box(), flat, Box()},
        {"disjoint boxes", unit, far, Box(P(-4, 0, -FLT_MAX), P(1, HUGE_VALF, 1))},
        {"into flat target", flat, unit, Box(P(0, 0, 0), P(9, 9, 5))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Box box = c.target;
        box.Unite(c.source);
        EXPECT_EQ(box, c.expected);
    }
    EXPECT_TRUE(flat.IsEmpty());
    EXPECT_TRUE(inverted.IsEmpty());
    EXPECT_FALSE(unit.IsEmpty());
    EXPECT_TRUE(Box(P(0, 0, 0), P(1, 1, -0.0f)).IsEmpty()); // -0 is not above +0
}

TEST(Quantity, ProductOfLengthAndResolutionIsANumber)
{
    const Math::LengthF length(0.5f);
    const Math::InverseLengthF resolution(20.0f);
    const float pixels = resolution * length;
    EXPECT_EQ(pixels, 10.0f);
    EXPECT_EQ(Math::Inverse(length).GetValue(), 2.0f);
    EXPECT_EQ((length + length).GetValue(), 1.0f);
}

TEST(ImageLinear, PixelIndexIsRowMajor)
{
    Image::ImageRgbaPremultiplied image(2, 3);
    image.At(1, 2) = Image::PixelRgbaPremultiplied(1, 2, 3, 4);
    EXPECT_EQ(image.GetPixels()[2 * 2 + 1], Image::PixelRgbaPremultiplied(1, 2, 3, 4));
    EXPECT_EQ(image.GetPixelCount(), 6u);
}

// ---- stored forms ----

struct TextArchives
{
    using Out = boost::archive::text_oarchive;
    using In = boost::archive::text_iarchive;
};
struct BinaryArchives
{
    using Out = boost::archive::binary_oarchive;
    using In = boost::archive::binary_iarchive;
};

template <class Archives, class T>
std::string Save(const T& value)
{
    std::ostringstream stream(std::ios::binary);
    {
        typename Archives::Out ar(stream);
        ar << value;
    }
    return stream.str();
}

template <class Archives, class T>
T Load(const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    typename Archives::In ar(stream);
    T value;
    ar >> value;
    return value;
}

template <class Archives>
class ValueTypeStorage : public ::testing::Test
{
};
using ArchiveKinds = ::testing::Types<TextArchives, BinaryArchives>;
TYPED_TEST_SUITE(ValueTypeStorage, ArchiveKinds);

Image::ImageRgbaPremultiplied MakeImage(unsigned w, unsigned h)
{
    Image::ImageRgbaPremultiplied image(w, h);
    std::uint32_t n = 12345;
    for (auto& p : image.GetPixels())
    {
        n = n * 1103515245u + 12345u;
        p = Image::PixelRgbaPremultiplied(n >> 24, n >> 16, n >> 8, n);
    }
    return image;
}

TYPED_TEST(ValueTypeStorage, RoundTrips)
{
    using A = TypeParam;
    const Math::Vector<float, 3> v3(0.1f, -1.0f / 3.0f, FLT_MAX);
    EXPECT_EQ((Load<A, Math::Vector<float, 3>>(Save<A>(v3))), v3);
    const Math::Vector<float, 2> v2(-0.0f, 7.5f);
    EXPECT_EQ((Load<A, Math::Vector<float, 2>>(Save<A>(v2))), v2);
    const Math::Vector<unsigned, 3> tri(0u, 4294967295u, 17u);
    EXPECT_EQ((Load<A, Math::Vector<unsigned, 3>>(Save<A>(tri))), tri);
    const Math::Vector<unsigned char, 4> color(10, 20, 30, 255);
    EXPECT_EQ((Load<A, Math::Vector<unsigned char, 4>>(Save<A>(color))), color);
    const Math::Vector<LengthF, 3> position(1.5f, -2.25f, 1e-30f);
    EXPECT_EQ((Load<A, Math::Vector<LengthF, 3>>(Save<A>(position))), position);
    const Math::Vector<LengthF, 2> extent(3.0f, 4.0f);
    EXPECT_EQ((Load<A, Math::Vector<LengthF, 2>>(Save<A>(extent))), extent);
    EXPECT_EQ((Load<A, Math::InverseLengthF>(Save<A>(Math::InverseLengthF(512.0f)))).GetValue(), 512.0f);

    Box box;
    EXPECT_EQ((Load<A, Box>(Save<A>(box))), box); // the initial empty form survives
    box.Extend(P(1, -2, 0));
    EXPECT_EQ((Load<A, Box>(Save<A>(box))), box);

    Math::Matrix3f m;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            m(r, c) = float(r * 3 + c) + 0.25f;
    EXPECT_EQ((Load<A, Math::Matrix3f>(Save<A>(m))), m);

    const Image::PixelRgbf pixel(0.25f, 0.5f, 1.0f);
    EXPECT_EQ((Load<A, Image::PixelRgbf>(Save<A>(pixel))), pixel);
}

// Image sizes around the piece size in which blocks are read (1,048,572 bytes), around the
// 57-byte text lines, and without pixels.
TYPED_TEST(ValueTypeStorage, ImagesOfManySizes)
{
    using A = TypeParam;
    const unsigned sizes[][2] = {{2, 3}, {1, 1}, {0, 5}, {7, 0}, {0, 0}, {19, 3}, {262143, 1},
                                 {262144, 1}, {1, 262142}, {600, 900}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const auto image = MakeImage(s[0], s[1]);
        const auto loaded = Load<A, Image::ImageRgbaPremultiplied>(Save<A>(image));
        EXPECT_EQ(loaded.GetSize(), image.GetSize());
        EXPECT_TRUE(loaded.GetPixels() == image.GetPixels());
    }
}

TEST(ValueTypeStorage, BinaryImageBlockIsTheTexelBytesInOrder)
{
    const auto image = MakeImage(2, 3);
    const std::string bytes = Save<BinaryArchives>(image);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - 24, image.GetPixels().data(), 24));
}

// The archive library of this build writes floats with nine significant digits, so text
// archives give back every float bit for bit (one third, denormals, the largest float).
TEST(ValueTypeStorage, TextFloatsReadBackExactly)
{
    const Math::Vector<float, 3> v(0.1f, 1.0f / 3.0f, FromBits(1));
    const std::string text = Save<TextArchives>(v);
    EXPECT_NE(text.find(" 3 1.000000015e-01 3.333333433e-01"), std::string::npos) << text;
    const auto back = Load<TextArchives, Math::Vector<float, 3>>(text);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(Bits(back[i]), Bits(v[i]));
}

// A vector stored with more elements than the reading type holds is refused by the archive.
TYPED_TEST(ValueTypeStorage, LongerStoredVectorIsRefused)
{
    using A = TypeParam;
    const std::string bytes = Save<A>(Math::Vector<float, 4>(1, 2, 3, 4));
    try
    {
        Load<A, Math::Vector<float, 3>>(bytes);
        FAIL() << "no exception";
    }
    catch (const boost::archive::archive_exception& e)
    {
        EXPECT_EQ(e.code, boost::archive::archive_exception::array_size_too_short);
    }
    // A shorter stored array fills only the first elements.
    const auto shorter = Load<A, Math::Vector<float, 3>>(Save<A>(Math::Vector<float, 2>(5, 6)));
    EXPECT_EQ(shorter, (Math::Vector<float, 3>(5, 6, 0)));
}

// An image whose stored size promises far more texels than follow fails on the missing bytes
// without first allocating width x height x 4 bytes.
namespace {
struct SizeOnly
{
    Math::Vector<unsigned, 2> size;
    template <class Archive>
    void serialize(Archive& ar, unsigned) { ar & size; }
};
} // namespace

TYPED_TEST(ValueTypeStorage, ImageSizeBeyondTheDataFailsCleanly)
{
    using A = TypeParam;
    SizeOnly fake{Math::Vector<unsigned, 2>(65535u, 65535u)};
    const std::string bytes = Save<A>(fake);
    EXPECT_ANY_THROW((Load<A, Image::ImageRgbaPremultiplied>(bytes)));
}

// A value stored by a later program with a newer class version is refused, not misread.
namespace {
struct VectorV1
{
    float data[3] = {1, 2, 3};
    template <class Archive>
    void serialize(Archive& ar, unsigned) { ar & data; }
};
} // namespace
BOOST_CLASS_VERSION(VectorV1, 1)

TYPED_TEST(ValueTypeStorage, NewerClassVersionIsRefused)
{
    using A = TypeParam;
    try
    {
        Load<A, Math::Vector<float, 3>>(Save<A>(VectorV1()));
        FAIL() << "no exception";
    }
    catch (const boost::archive::archive_exception& e)
    {
        EXPECT_EQ(e.code, boost::archive::archive_exception::unsupported_class_version);
    }
}
