#pragma once
#include <boost/serialization/access.hpp>

#include "Base/Image/Pixel.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Surface material of samples, primitives and lines: an RGB colour and two scalar values.
class Material
{
public:
    Material() : color(1.0f, 1.0f, 1.0f), ambient(1.0f), secondary(0.5f) {}
    Material(const Base::Image::Pixel<float, 3>& color, float ambient, float secondary)
        : color(color), ambient(ambient), secondary(secondary)
    {
    }

    const Base::Image::Pixel<float, 3>& GetColor() const { return color; }
    Base::Image::Pixel<float, 3>& GetColor() { return color; }
    float GetAmbient() const { return ambient; }
    float GetSecondary() const { return secondary; }
    void SetAmbient(float value) { ambient = value; }
    void SetSecondary(float value) { secondary = value; }

    friend bool operator==(const Material& a, const Material& b)
    {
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

}}} // namespace Orvelin::Gspt::Data
