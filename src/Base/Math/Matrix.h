/*
 * A 3 x 3 float matrix with a zero default, an identity factory, asserted element access, exact
 * equality and versioned Boost serialization. Every member reads or writes the same row-major rows
 * array.
 */
#pragma once
#include <cassert>

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

namespace Orvelin { namespace Base { namespace Math {

template <class T, unsigned R, unsigned C>
class Matrix;

// 3 x 3 matrix of floats, row i and column j at rows[i][j]. Stored as three fixed-size arrays,
// one per row (count 3, then the three values).
template <>
class Matrix<float, 3, 3>
{
public:
    // The zero matrix.
    Matrix() : rows() {}

    static Matrix Identity()
    {
        Matrix m;
        // Only the diagonal is set; the zero default from the constructor supplies every
        // off-diagonal entry.
        m.rows[0][0] = m.rows[1][1] = m.rows[2][2] = 1.0f;
        return m;
    }

    float& operator()(unsigned row, unsigned column) { assert(row < 3 && column < 3); return rows[row][column]; }
    float operator()(unsigned row, unsigned column) const { assert(row < 3 && column < 3); return rows[row][column]; }

    // Each entry is compared with ==, so a NaN entry makes a matrix unequal even to itself.
    friend bool operator==(const Matrix& a, const Matrix& b)
    {
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c)
                if (!(a.rows[r][c] == b.rows[r][c]))
                    return false;
        return true;
    }
    friend bool operator!=(const Matrix& a, const Matrix& b) { return !(a == b); }

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        // The version is checked before any row is touched, so a newer archive is refused before
        // anything is read.
        Base::RefuseNewerVersion<Matrix>(ar, version);
        // The three names and their order fix the stored layout; swapping two of these lines would
        // read each stored row into another row.
        ar & boost::serialization::make_nvp("row0", rows[0]);
        ar & boost::serialization::make_nvp("row1", rows[1]);
        ar & boost::serialization::make_nvp("row2", rows[2]);
    }

    float rows[3][3];
};

using Matrix3f = Matrix<float, 3, 3>;

}}} // namespace Orvelin::Base::Math
