/*
 * Wraps libuuid's 16-byte arrays: copying, parsing, printing and generating go through uuid_*
 * calls. Name-based and combined identifiers come from SHA-1 digests, cut to 16 bytes by
 * FromDigest. Ordering uses uuid_compare, while equality first rejects the nil identifier.
 */
#include "assets/Uuid.h"

#include "assets/TextConversion.h"

#include <cryptopp/sha.h>
#include <uuid/uuid.h>

#include <cassert>
#include <string>

namespace Orvelin { namespace Base { namespace Misc {

static_assert(sizeof(uuid_t) == 16, "libuuid identifiers are 16 bytes");

namespace {

int Compare(const unsigned char* a, const unsigned char* b) { return uuid_compare(a, b); }

Uuid FromDigest(CryptoPP::SHA1& hash)
{
    unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
    hash.Final(digest);
    return Uuid(digest);   // the first 16 of the 20 digest bytes, unchanged
}

} // namespace

Uuid::Uuid() { uuid_clear(bytes); }
Uuid::Uuid(const Uuid& other) { uuid_copy(bytes, other.bytes); }
Uuid& Uuid::operator=(const Uuid& other)
{
    uuid_copy(bytes, other.bytes);
    return *this;
}
Uuid::Uuid(const icu::UnicodeString& text) { Parse(text); }
Uuid::Uuid(const unsigned char* source) { uuid_copy(bytes, source); }
Uuid::Uuid(const std::vector<unsigned char>& source)
{
    assert(source.size() >= 16);
    uuid_copy(bytes, source.data());
}

void Uuid::Parse(const icu::UnicodeString& text)
{
    const std::string narrow = UnicodeToString(text);
    // uuid_parse reads exactly 36 characters and needs a terminated string of that length.
    uuid_t parsed;
    // A nil string of 36 zero digits and hyphens parses, and gives an identifier for which IsNull
    // is true.
    if (narrow.size() != 36 || uuid_parse(narrow.c_str(), parsed) != 0)
        throw ExceptionParse();
    uuid_copy(bytes, parsed);
}

icu::UnicodeString Uuid::ToString() const
{
    // uuid_unparse writes 36 characters plus a terminating zero.
    char text[37];
    uuid_unparse(bytes, text);
    // The output is hex digits and hyphens only, all invariant characters, so no converter is
    // needed.
    return icu::UnicodeString(text, 36, icu::UnicodeString::kInvariant);
}

std::vector<unsigned char> Uuid::ToBytes() const { return std::vector<unsigned char>(bytes, bytes + 16); }

bool Uuid::IsNull() const { return uuid_is_null(bytes) == 1; }

Uuid Uuid::Generate()
{
    Uuid id;
    uuid_generate(id.bytes);
    return id;
}

Uuid Uuid::FromName(const icu::UnicodeString& name)
{
    // getBuffer is also null while a writable buffer is open, which gives nil as well. An empty
    // name still hashes zero bytes and gives a non-nil identifier.
    if (name.isBogus() || name.getBuffer() == nullptr)
        return Uuid();
    CryptoPP::SHA1 hash;
    const char16_t* units = name.getBuffer();
    for (int32_t i = 0; i < name.length(); ++i) {
        // "A" (0x0041) feeds the bytes 41 00.
        const unsigned char pair[2] = { static_cast<unsigned char>(units[i] & 0xFF),
                                        static_cast<unsigned char>(units[i] >> 8) };
        hash.Update(pair, 2);
    }
    return FromDigest(hash);
}

Uuid Uuid::Combine(const Uuid& a, const Uuid& b) { return Combine(std::vector<Uuid>{ a, b }); }

Uuid Uuid::Combine(const std::vector<Uuid>& ids)
{
    CryptoPP::SHA1 hash;
    for (const Uuid& id : ids)
        hash.Update(id.bytes, 16);
    return FromDigest(hash);
}

// Because nil equals nothing, two nil identifiers compare with <= as false and with > as true.
bool operator==(const Uuid& a, const Uuid& b) { return !a.IsNull() && Compare(a.bytes, b.bytes) == 0; }
bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }
bool operator<(const Uuid& a, const Uuid& b) { return Compare(a.bytes, b.bytes) < 0; }
bool operator>=(const Uuid& a, const Uuid& b) { return !(a < b); }
bool operator<=(const Uuid& a, const Uuid& b) { return a < b || a == b; }
bool operator>(const Uuid& a, const Uuid& b) { return !(a <= b); }

}}} // namespace Orvelin::Base::Misc
