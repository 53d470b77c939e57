/*
 * Holds N elements of T in a plain array with element-wise addition, subtraction, negation,
 * scaling by any scalar type and element-wise equality. The arithmetic friends take their left
 * vector by value and return the modified copy, so the operands are never changed. Serialization
 * refuses a newer stored version before reading the array, and the static assertions fix the sizes
 * so that a vector occupies exactly its elements.
 */
#pragma once
#include <cassert>
#include <cstddef>
#include <type_traits>

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

namespace Orvelin { namespace Base { namespace Math {

// Fixed-size vector of N elements. Stored as a fixed-size array: the element count, then the
// elements in index order (numbers as primitives, quantities as objects).
template <class T, unsigned N>
class Vector
{
public:
    using ValueType = T;
    static constexpr unsigned Size = N;

    // Value-initialises the array, so arithmetic elements start at zero.
    Vector() : data() {}

    // Enabled only for exactly N arguments; each is converted with T(...), so Vector3f(1, 2, 3)
    // accepts int arguments.
    template <class... Args, class = std::enable_if_t<sizeof...(Args) == N>>
    explicit Vector(Args... components) : data{T(components)...}
    {
    }

    // The bound is checked only by assert, that is only in builds without NDEBUG.
    T& operator[](unsigned i) { assert(i < N); return data[i]; }
    const T& operator[](unsigned i) const { assert(i < N); return data[i]; }

    T* Data() { return data; }
    const T* Data() const { return data; }

    Vector& operator+=(const Vector& o) { for (unsigned i = 0; i < N; ++i) data[i] += o.data[i]; return *this; }
    Vector& operator-=(const Vector& o) { for (unsigned i = 0; i < N; ++i) data[i] -= o.data[i]; return *this; }

    friend Vector operator+(Vector a, const Vector& b) { return a += b; }
    friend Vector operator-(Vector a, const Vector& b) { return a -= b; }
    friend Vector operator-(Vector a) { for (unsigned i = 0; i < N; ++i) a.data[i] = -a.data[i]; return a; }

    template <class S>
    friend Vector operator*(Vector a, S factor) { for (unsigned i = 0; i < N; ++i) a.data[i] = a.data[i] * factor; return a; }
    template <class S>
    friend Vector operator*(S factor, Vector a) { for (unsigned i = 0; i < N; ++i) a.data[i] = factor * a.data[i]; return a; }
    template <class S>
    friend Vector operator/(Vector a, S divisor) { for (unsigned i = 0; i < N; ++i) a.data[i] = a.data[i] / divisor; return a; }

    // Uses only T's operator==, so a vector with a NaN element is unequal even to itself.
    friend bool operator==(const Vector& a, const Vector& b)
    {
        for (unsigned i = 0; i < N; ++i)
            if (!(a.data[i] == b.data[i]))
                return false;
        return true;
    }
    friend bool operator!=(const Vector& a, const Vector& b) { return !(a == b); }

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<Vector>(ar, version);
        ar & boost::serialization::make_nvp("data", data);
    }

    T data[N];
};

using Vector2f = Vector<float, 2>;
using Vector3f = Vector<float, 3>;
using Vector2u = Vector<unsigned int, 2>;
using Vector3u = Vector<unsigned int, 3>;
using Vector4ub = Vector<unsigned char, 4>;

static_assert(sizeof(float) == 4 && sizeof(unsigned int) == 4 && sizeof(int) == 4,
              "stored scalars have fixed sizes");
static_assert(sizeof(Vector3f) == 12 && sizeof(Vector4ub) == 4 && sizeof(Vector2u) == 8,
              "vectors hold exactly their elements");

}}} // namespace Orvelin::Base::Math
