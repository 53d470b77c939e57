/*
 * Holds a surface material: an RGB colour plus ambient and secondary scalars, with accessors,
 * exact comparison, serialization and a linear blend of two materials.
 */
#pragma once
#include <boost/serialization/access.hpp>

#include "Base/Image/Pixel.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Surface material of samples, primitives and lines: an RGB colour and two scalar values.
class Material
{
public:
    // The default is white with ambient 1 and secondary 0.5.
    Material() : color(1.0f, 1.0f, 1.0f), ambient(1.0f), secondary(0.5f) {}
    Material(const Base::Image::Pixel<float, 3>& color, float ambient, float secondary)
        : color(color), ambient(ambient), secondary(secondary)
    {
    }

    const Base::Image::Pixel<float, 3>& GetColor() const { return color; }
    // This mutable overload lets callers change the colour channels in place, while the two
    // scalars go through their setters.
    Base::Image::Pixel<float, 3>& GetColor() { return color; }
    float GetAmbient() const { return ambient; }
    float GetSecondary() const { return secondary; }
    void SetAmbient(float value) { ambient = value; }
    void SetSecondary(float value) { secondary = value; }

    friend bool operator==(const Material& a, const Material& b)
    {
        // Uses exact float equality on all five values, so materials that differ only by rounding
        // compare unequal.
        return a.color == b.color && a.ambient == b.ambient && a.secondary == b.secondary;
    }
    friend bool operator!=(const Material& a, const Material& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Base::Image::Pixel<float, 3> color;
    float ambient;
    float secondary;
};

// Each of the five values becomes (1 - t) * a + t * b: t = 0 keeps a, t = 1 gives b.
inline Material BlendMaterials(const Material& a, const Material& b, float t)
{
    // The blend does not clamp t. Values outside 0..1 extrapolate past a or b.
    const auto mix = [t](float x, float y) { return (1.0f - t) * x + t * y; };
    const auto& ca = a.GetColor().channels;
    const auto& cb = b.GetColor().channels;
    return Material(Base::Image::Pixel<float, 3>(mix(ca[0], cb[0]), mix(ca[1], cb[1]), mix(ca[2], cb[2])),
                    mix(a.GetAmbient(), b.GetAmbient()), mix(a.GetSecondary(), b.GetSecondary()));
}

}}} // namespace Orvelin::Gspt::Data
