/*
 * Compile-time dimensional analysis for scalars. Dimension carries seven integer exponents, and
 * DimensionProduct and DimensionInverse add or negate them. Quantity wraps one value whose type
 * records its dimension. Adding or comparing needs identical dimensions, while scaling by a plain
 * T keeps the dimension. Multiplying or dividing two quantities computes the result dimension in
 * the return type, and QuantityOf turns a dimensionless result into the bare number type. A
 * quantity is serialized as its single value after a version check.
 */
#pragma once
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

namespace Orvelin { namespace Base { namespace Math {

// Physical dimension as seven exponents fixed at compile time; the second is the length exponent.
template <int A, int B, int C, int D, int E, int F, int G>
struct Dimension
{
};

using Length = Dimension<0, 1, 0, 0, 0, 0, 0>;
using InverseLength = Dimension<0, -1, 0, 0, 0, 0, 0>;
using Dimensionless = Dimension<0, 0, 0, 0, 0, 0, 0>;

// Only declared here: the partial specialization below matches Dimension pairs, so any other
// argument fails to compile.
template <class D1, class D2>
struct DimensionProduct;

// Exponents add slot by slot. Length times InverseLength gives 1 + -1 = 0 in the second slot,
// which is Dimensionless.
template <int A1, int B1, int C1, int D1, int E1, int F1, int G1,
          int A2, int B2, int C2, int D2, int E2, int F2, int G2>
struct DimensionProduct<Dimension<A1, B1, C1, D1, E1, F1, G1>, Dimension<A2, B2, C2, D2, E2, F2, G2>>
{
    using Type = Dimension<A1 + A2, B1 + B2, C1 + C2, D1 + D2, E1 + E2, F1 + F2, G1 + G2>;
};

template <class D>
struct DimensionInverse;

// Every exponent is negated, so Length becomes InverseLength and applying it twice returns the
// original.
template <int A, int B, int C, int D, int E, int F, int G>
struct DimensionInverse<Dimension<A, B, C, D, E, F, G>>
{
    using Type = Dimension<-A, -B, -C, -D, -E, -F, -G>;
};

// A number in the unit of dimension D. Only the number is held; the dimension lives in the type,
// so adding a length to a resolution does not compile.
template <class T, class D>
class Quantity
{
public:
    using ValueType = T;
    using DimensionType = D;

    // value() zero-initialises, so a default LengthF holds 0.0f.
    Quantity() : value() {}
    // Because it is explicit, a bare number never converts silently into a quantity of some
    // dimension.
    explicit Quantity(T value) : value(value) {}

    T GetValue() const { return value; }
    void SetValue(T v) { value = v; }

    Quantity operator-() const { return Quantity(-value); }
    Quantity& operator+=(Quantity other) { value += other.value; return *this; }
    Quantity& operator-=(Quantity other) { value -= other.value; return *this; }
    Quantity& operator*=(T factor) { value *= factor; return *this; }
    Quantity& operator/=(T divisor) { value /= divisor; return *this; }

    friend Quantity operator+(Quantity a, Quantity b) { return Quantity(a.value + b.value); }
    friend Quantity operator-(Quantity a, Quantity b) { return Quantity(a.value - b.value); }
    // A plain T factor keeps the dimension. Multiplying two quantities uses the free template
    // below and changes it.
    friend Quantity operator*(Quantity a, T factor) { return Quantity(a.value * factor); }
    friend Quantity operator*(T factor, Quantity a) { return Quantity(factor * a.value); }
    friend Quantity operator/(Quantity a, T divisor) { return Quantity(a.value / divisor); }
    // The raw values are compared, so a NaN value makes == false and != true.
    friend bool operator==(Quantity a, Quantity b) { return a.value == b.value; }
    friend bool operator!=(Quantity a, Quantity b) { return a.value != b.value; }
    friend bool operator<(Quantity a, Quantity b) { return a.value < b.value; }
    friend bool operator>(Quantity a, Quantity b) { return a.value > b.value; }
    friend bool operator<=(Quantity a, Quantity b) { return a.value <= b.value; }
    friend bool operator>=(Quantity a, Quantity b) { return a.value >= b.value; }

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        // The version check comes before the value is read.
        Base::RefuseNewerVersion<Quantity>(ar, version);
        ar & boost::serialization::make_nvp("value", value);
    }

    T value;
};

namespace Detail {
template <class T, class D>
struct QuantityOf
{
    using Type = Quantity<T, D>;
    static Type Make(T v) { return Type(v); }
};
// A product without dimension is a plain number (resolution x length = pixels).
template <class T>
struct QuantityOf<T, Dimensionless>
{
    using Type = T;
    static Type Make(T v) { return v; }
};
} // namespace Detail

// The return type is derived from both dimensions. For LengthF 2.0f times InverseLengthF 3.0f, the
// dimension is Dimensionless, so QuantityOf yields the plain float 6.0f.
template <class T, class D1, class D2>
typename Detail::QuantityOf<T, typename DimensionProduct<D1, D2>::Type>::Type
operator*(Quantity<T, D1> a, Quantity<T, D2> b)
{
    return Detail::QuantityOf<T, typename DimensionProduct<D1, D2>::Type>::Make(a.GetValue() * b.GetValue());
}

// Division multiplies by the inverse of the second dimension. LengthF / LengthF gives a plain
// float, while InverseLengthF / LengthF gives a Quantity with exponent -2 in the second slot.
template <class T, class D1, class D2>
typename Detail::QuantityOf<T, typename DimensionProduct<D1, typename DimensionInverse<D2>::Type>::Type>::Type
operator/(Quantity<T, D1> a, Quantity<T, D2> b)
{
    using D = typename DimensionProduct<D1, typename DimensionInverse<D2>::Type>::Type;
    return Detail::QuantityOf<T, D>::Make(a.GetValue() / b.GetValue());
}

// One over a quantity: a length becomes a resolution and back.
template <class T, class D>
Quantity<T, typename DimensionInverse<D>::Type> Inverse(Quantity<T, D> q)
{
    // For example, a length of 0.5f becomes a resolution of 2.0f.
    return Quantity<T, typename DimensionInverse<D>::Type>(T(1) / q.GetValue());
}

// The bare number of a quantity, or the number itself.
template <class T, class D>
T ValueOf(Quantity<T, D> q) { return q.GetValue(); }
// These overloads let generic code take the number out of a Quantity or a bare float or double
// with the same call.
inline float ValueOf(float v) { return v; }
inline double ValueOf(double v) { return v; }

using LengthF = Quantity<float, Length>;
using InverseLengthF = Quantity<float, InverseLength>;

// This checks that the wrapper adds nothing beyond its one float.
static_assert(sizeof(LengthF) == 4, "a stored length is one float");

}}} // namespace Orvelin::Base::Math
