#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include "Base/Image/Pixel.h"
#include "Base/Math/StoredVersion.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Base { namespace Image {

template <class P, unsigned D>
class ImageLinear;

// Two-dimensional image, row after row from the first row: the pixel at column x and row y has
// index y * width + x. Stored as its size (a Vector<unsigned int, 2> object) followed by the
// whole pixel array as one binary block of width * height * sizeof(P) bytes.
template <class P>
class ImageLinear<P, 2>
{
public:
    static_assert(std::is_trivially_copyable<P>::value, "pixels are stored as raw bytes");

    ImageLinear() = default;

    // An image of width x height default pixels.
    ImageLinear(unsigned width, unsigned height)
        : size(width, height), pixels(static_cast<std::size_t>(std::uint64_t(width) * height))
    {
    }

    unsigned GetWidth() const { return size[0]; }
    unsigned GetHeight() const { return size[1]; }
    const Math::Vector<unsigned int, 2>& GetSize() const { return size; }
    std::uint64_t GetPixelCount() const { return std::uint64_t(size[0]) * size[1]; }

    P& At(unsigned x, unsigned y) { assert(x < size[0] && y < size[1]); return pixels[std::size_t(y) * size[0] + x]; }
    const P& At(unsigned x, unsigned y) const { assert(x < size[0] && y < size[1]); return pixels[std::size_t(y) * size[0] + x]; }

    std::vector<P>& GetPixels() { return pixels; }
    const std::vector<P>& GetPixels() const { return pixels; }

    friend bool operator==(const ImageLinear& a, const ImageLinear& b) { return a.size == b.size && a.pixels == b.pixels; }
    friend bool operator!=(const ImageLinear& a, const ImageLinear& b) { return !(a == b); }

private:
    friend class boost::serialization::access;

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const
    {
        if (pixels.size() != GetPixelCount())
            throw std::logic_error("image pixel count does not match its size");
        ar << boost::serialization::make_nvp("size", size);
        if (!pixels.empty())
            ar.save_binary(pixels.data(), pixels.size() * sizeof(P));
    }

    // The pixel block is read in pieces and the array grows only as bytes actually arrive, so a
    // damaged size cannot make us allocate more than the archive holds. The piece size is a
    // multiple of 57 bytes, one line of a text archive's base64 form, so that every piece ends
    // on a line break of the block.
    template <class Archive>
    void load(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<ImageLinear>(ar, version);
        ar >> boost::serialization::make_nvp("size", size);
        const std::uint64_t total = GetPixelCount();
        constexpr std::uint64_t piecePixels = 57u * 4u * 4599u / sizeof(P);
        static_assert((piecePixels * sizeof(P)) % 57 == 0, "pieces end on a text line");
        pixels.clear();
        pixels.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, 16 * piecePixels)));
        std::uint64_t done = 0;
        while (done < total)
        {
            const std::uint64_t count = std::min(piecePixels, total - done);
            pixels.resize(static_cast<std::size_t>(done + count));
            ar.load_binary(pixels.data() + done, static_cast<std::size_t>(count * sizeof(P)));
            done += count;
        }
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

    Math::Vector<unsigned int, 2> size;
    std::vector<P> pixels;
};

using ImageRgbaPremultiplied = ImageLinear<PixelRgbaPremultiplied, 2>;

}}} // namespace Orvelin::Base::Image
