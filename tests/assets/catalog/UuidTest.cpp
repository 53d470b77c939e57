/*
 * Checks Uuid against the system's sha1sum. FromName must equal the first 16 bytes of SHA-1 over
 * the name's UTF-16 bytes, low byte first. Combine must hash the identifiers' 16-byte forms in the
 * order given. Table-driven cases fix parsing, formatting and every comparison operator. Expected
 * digests come from ArborTest::Run, so the tests depend on sha1sum being available to it.
 */
#include "assets/Uuid.h"

#include "../Packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using Orvelin::Base::Misc::Uuid;

namespace {

std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High nibble first: 0xA5 becomes "a5", matching the lower-case digits sha1sum prints.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// First 32 hex digits of the SHA-1 digest that the system's sha1sum computes over the bytes.
std::string Sha1Prefix(const std::string& bytes)
{
    // One input file per test: ctest runs the tests of this executable in parallel.
    const std::string path = std::string(ARBOR_TEST_TMP) + "/sha1-"
        + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The temporary stream is flushed and closed at the end of this statement, before sha1sum
    // reads the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string digest;
    EXPECT_EQ(ArborTest::Run({ "sha1sum", path }, ARBOR_TEST_TMP, &digest), 0);
    // 32 hex digits are 16 bytes, the size of a Uuid; sha1sum prints the digest before the file
    // name.
    return digest.substr(0, 32);
}

std::string Utf16LowByteFirst(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        // Low byte first: u'a' (0x0061) becomes 0x61 then 0x00. A character outside the BMP
        // arrives as two surrogate units, and each unit is split the same way.
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

Uuid Parsed(const char* text) { return Uuid(icu::UnicodeString(text)); }

} // namespace

TEST(Uuid, NameBasedIdentifiersMatchSha1OfTheUtf16Bytes)
{
    // Covers an empty name, ASCII, Latin-1 letters, a BMP symbol and a character outside the BMP.
    const std::u16string names[] = { u"", u"a", u"Quercus robur", u"Gr\u00f6\u00dfe \u2713", u"\U0001F333 tree" };
    for (const std::u16string& name : names) {
        const icu::UnicodeString text(name.data(), static_cast<int32_t>(name.size()));
        const Uuid id = Uuid::FromName(text);
        EXPECT_EQ(Hex(id.ToBytes()), Sha1Prefix(Utf16LowByteFirst(name))) << "name of " << name.size() << " units";
        // Computing the same name a second time must give the same bytes.
        EXPECT_EQ(Hex(Uuid::FromName(text).ToBytes()), Hex(id.ToBytes()));
    }
    // No version or variant bits are set: the empty name gives the digest of no data unchanged.
    EXPECT_EQ(Hex(Uuid::FromName(icu::UnicodeString()).ToBytes()), "da39a3ee5e6b4b0d3255bfef95601890");
}

TEST(Uuid, BogusNameGivesNil)
{
    icu::UnicodeString bogus;
    bogus.setToBogus();
    // A bogus UnicodeString is not an empty string: it gives the nil identifier instead of the
    // empty-input digest.
    EXPECT_TRUE(Uuid::FromName(bogus).IsNull());
}

TEST(Uuid, CombineHashesTheIdentifiersInOrder)
{
    const Uuid a = Parsed("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const Uuid b = Parsed("00112233-4455-6677-8899-aabbccddeeff");
    const std::vector<unsigned char> ab = [&] {
        std::vector<unsigned char> bytes = a.ToBytes();
        const std::vector<unsigned char> second = b.ToBytes();
        bytes.insert(bytes.end(), second.begin(), second.end());
        return bytes;
    }();
    // The expected value is the digest of the 32 bytes of a followed by b.
    const std::string expected = Sha1Prefix(std::string(ab.begin(), ab.end()));
    EXPECT_EQ(Hex(Uuid::Combine(a, b).ToBytes()), expected);
    EXPECT_EQ(Hex(Uuid::Combine(std::vector<Uuid>{ a, b }).ToBytes()), expected);
    // Reversing the order changes the result, so Combine must not sort its inputs.
    EXPECT_NE(Hex(Uuid::Combine(b, a).ToBytes()), expected);
    // An empty list hashes no data, giving the same prefix as the empty name.
    EXPECT_EQ(Hex(Uuid::Combine(std::vector<Uuid>{}).ToBytes()), "da39a3ee5e6b4b0d3255bfef95601890");
}

TEST(Uuid, ParseTable)
{
    struct Case { const char* text; const char* expected; };  // expected null: ExceptionParse
    const Case cases[] = {
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0" },
        { "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0" },
        { "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000" },
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", nullptr },    // 35 characters
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00", nullptr },  // 37 characters
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", nullptr },   // not hexadecimal
        { "0f1e2d3c-4b5a-6978-8796_a5b4c3d2e1f0", nullptr },   // separator in the wrong place
        { "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f}", nullptr },
        { "", nullptr },
    };
    // A case with an expected string must parse and format in lower case; a case with null must
    // throw Uuid::ExceptionParse.
    for (const Case& c : cases) {
        if (c.expected) {
            std::string text;
            Parsed(c.text).ToString().toUTF8String(text);
            EXPECT_EQ(text, c.expected) << c.text;
        } else {
            EXPECT_THROW(Parsed(c.text), Uuid::ExceptionParse) << c.text;
        }
    }
    Uuid id;
    try {
        id.Parse(icu::UnicodeString("nonsense"));
        FAIL();
    } catch (const std::exception& e) {
        // The exception's what() is its type name, seen through the std::exception base.
        EXPECT_STREQ(e.what(), "ExceptionParse");
    }
}

TEST(Uuid, ComparisonTruthTable)
{
    const Uuid nil;
    const Uuid low = Parsed("00112233-4455-6677-8899-aabbccddeeff");
    const Uuid high = Parsed("f0112233-4455-6677-8899-aabbccddeeff");
    struct Case { const char* name; Uuid a, b; bool eq, ne, lt, ge, le, gt; };
    // The rows pin what each operator returns, including when one or both sides are nil. low and
    // high differ only in their first byte.
    const Case cases[] = {
        { "nil, nil", nil, Uuid(), false, true, false, true, false, true },
        { "nil, low", nil, low, false, true, true, false, true, false },
        { "low, nil", low, nil, false, true, false, true, false, true },
        { "low, low", low, Uuid(low), true, false, false, true, true, false },
        { "low, high", low, high, false, true, true, false, true, false },
        { "high, low", high, low, false, true, false, true, false, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.eq) << c.name;
        EXPECT_EQ(c.a != c.b, c.ne) << c.name;
        EXPECT_EQ(c.a < c.b, c.lt) << c.name;
        EXPECT_EQ(c.a >= c.b, c.ge) << c.name;
        EXPECT_EQ(c.a <= c.b, c.le) << c.name;
        EXPECT_EQ(c.a > c.b, c.gt) << c.name;
    }
}

TEST(Uuid, BytesGenerateAndCopies)
{
    const std::vector<unsigned char> bytes = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99 };
    const Uuid fromVector(bytes);
    // Only the first 16 bytes are used; the 17th (99) is ignored.
    EXPECT_EQ(fromVector.ToBytes(), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16));
    // The pointer constructor reads the same 16 bytes from the start of the buffer.
    EXPECT_EQ(Uuid(bytes.data()).ToBytes(), fromVector.ToBytes());
    Uuid assigned;
    assigned = fromVector;
    EXPECT_TRUE(assigned == fromVector);

    const Uuid a = Uuid::Generate(), b = Uuid::Generate();
    EXPECT_FALSE(a.IsNull());
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(Uuid().IsNull());
    // Formatting and parsing back gives an equal identifier.
    EXPECT_TRUE(Uuid(a.ToString()) == a);
}
