#pragma once
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

#include "Base/Math/Vector.h"

namespace Orvelin { namespace Base { namespace Image {

template <class T, unsigned N>
struct Pixel;

// RGB pixel of floats (material colours). Stored as its channels vector.
template <>
struct Pixel<float, 3>
{
    Math::Vector<float, 3> channels;

    Pixel() = default;
    Pixel(float r, float g, float b) : channels(r, g, b) {}

    friend bool operator==(const Pixel& a, const Pixel& b) { return a.channels == b.channels; }
    friend bool operator!=(const Pixel& a, const Pixel& b) { return !(a == b); }

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<Pixel>(ar, version);
        ar & boost::serialization::make_nvp("channels", channels);
    }
};

template <class T, unsigned N>
struct PixelAlphaPremultiplied;

// Texel of four bytes red, green, blue, alpha, each colour byte already multiplied by alpha
// (alpha 255 leaves it unchanged), so no colour byte exceeds the alpha byte. Never stored on its
// own: images store their texels as one block of bytes in memory order.
template <>
struct PixelAlphaPremultiplied<unsigned char, 3>
{
    unsigned char channels[4];

    PixelAlphaPremultiplied() : channels() {}
    PixelAlphaPremultiplied(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
        : channels{r, g, b, a}
    {
    }

    unsigned char GetAlpha() const { return channels[3]; }

    friend bool operator==(const PixelAlphaPremultiplied& a, const PixelAlphaPremultiplied& b)
    {
        return a.channels[0] == b.channels[0] && a.channels[1] == b.channels[1] &&
               a.channels[2] == b.channels[2] && a.channels[3] == b.channels[3];
    }
    friend bool operator!=(const PixelAlphaPremultiplied& a, const PixelAlphaPremultiplied& b) { return !(a == b); }
};

using PixelRgbf = Pixel<float, 3>;
using PixelRgbaPremultiplied = PixelAlphaPremultiplied<unsigned char, 3>;

static_assert(sizeof(PixelRgbaPremultiplied) == 4, "a texel is exactly four bytes");

}}} // namespace Orvelin::Base::Image
