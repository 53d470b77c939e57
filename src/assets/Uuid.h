#pragma once
#include <unicode/unistr.h>

#include <cstdint>
#include <exception>
#include <vector>

namespace Orvelin { namespace Base { namespace Misc {

// 16-byte identifier with which the catalogue service names players, updates and models.
// The bytes are kept in libuuid's order; the nil identifier has all bytes zero.
class Uuid
{
public:
    class ExceptionParse : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ExceptionParse"; }
    };

    Uuid();
    Uuid(const Uuid& other);
    Uuid& operator=(const Uuid& other);
    explicit Uuid(const icu::UnicodeString& text);
    explicit Uuid(const unsigned char* bytes);
    // The vector must hold at least 16 bytes; the first 16 are taken.
    explicit Uuid(const std::vector<unsigned char>& bytes);

    void Parse(const icu::UnicodeString& text);
    icu::UnicodeString ToString() const;
    std::vector<unsigned char> ToBytes() const;
    bool IsNull() const;

    static Uuid Generate();
    // Name-based identifier: the first 16 bytes of SHA-1 over the name's UTF-16 code units
    // (low byte first). No version or variant bits are set. A bogus name gives nil.
    static Uuid FromName(const icu::UnicodeString& name);
    // The first 16 bytes of SHA-1 over the identifiers' bytes, in order.
    static Uuid Combine(const Uuid& a, const Uuid& b);
    static Uuid Combine(const std::vector<Uuid>& ids);

    // A nil identifier equals nothing, not even another nil identifier.
    friend bool operator==(const Uuid& a, const Uuid& b);
    friend bool operator!=(const Uuid& a, const Uuid& b);
    friend bool operator<(const Uuid& a, const Uuid& b);
    friend bool operator>=(const Uuid& a, const Uuid& b);
    friend bool operator<=(const Uuid& a, const Uuid& b);
    friend bool operator>(const Uuid& a, const Uuid& b);

private:
    unsigned char bytes[16];
};

}}} // namespace Orvelin::Base::Misc
