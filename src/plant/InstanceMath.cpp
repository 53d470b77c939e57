/*
 * Small matrix toolkit behind instance placement: flat 16-float matrices in column order, with
 * element (row, column) at index row + 4 * column. The Matrix4 helpers build and combine these
 * matrices. SingularValues3 measures the scale of a 3 x 3 linear part: it reduces a copy to
 * bidiagonal form with Householder reflections, then drives the superdiagonal to zero with shifted
 * Givens sweeps.
 */
#include "plant/InstanceMath.h"

#include <cmath>
#include <cstring>

namespace Orvelin { namespace API { namespace Plant {

Matrix4 Matrix4::Identity()
{
    Matrix4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Matrix4 Matrix4::Translation(float x, float y, float z)
{
    Matrix4 r = Identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4 Matrix4::Scale(float x, float y, float z)
{
    Matrix4 r{};
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    r.m[15] = 1.0f;
    return r;
}

// block uses the same column order, so block[3c + row] lands on m[4c + row]; the fourth row and
// column become those of the identity.
Matrix4 Matrix4::From3x3(const float block[9])
{
    Matrix4 r{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.m[4 * c + row] = block[3 * c + row];
    r.m[15] = 1.0f;
    return r;
}

void CopyMatrix(float destination[16], const float source[16])
{
    for (int i = 0; i < 16; ++i)
        destination[i] = source[i];
}

// Right-multiplies, m = m * x, so x acts first on a column vector; Instance's placement T * R * S
// therefore scales before it turns and moves. The product goes through a temporary because m is
// still being read while it is formed.
void MultiplyMatrix(Matrix4& m, const Matrix4& x)
{
    Matrix4 product;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m.m[i + 4 * k] * x.m[k + 4 * j];
            product.m[i + 4 * j] = sum;
        }
    m = product;
}

void GetMatrixRow(const Matrix4& m, int row, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = m.m[row + 4 * c];
}

float VectorSquaredLength(const float v[4])
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
}

float VectorLength(const float v[4])
{
    return std::sqrt(VectorSquaredLength(v));
}

void MultiplyVector(float v[4], float factor)
{
    for (int i = 0; i < 4; ++i)
        v[i] *= factor;
}

void NormalizeQuaternion(float v[4])
{
    const float length = VectorLength(v);
    // A zero or NaN length fails this test and leaves the vector unchanged rather than dividing by
    // it.
    if (length > 0.0f)
        for (int i = 0; i < 4; ++i)
            v[i] /= length;
}

Matrix4 RotationMatrix(const float axis[4], float angle)
{
    // All four components are normalised together; Instance passes w = 0 for its axis.
    float a[4] = {axis[0], axis[1], axis[2], axis[3]};
    NormalizeQuaternion(a);
    const float x = a[0], y = a[1], z = a[2];
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float t = 1.0f - c;
    Matrix4 r{};
    // Example: z axis and angle pi / 2 give c = 0, s = 1, t = 1, so m[1] = 1 and m[4] = -1,
    // turning the x axis onto y.
    r.m[0] = x * x * t + c;
    r.m[1] = x * y * t + z * s;
    r.m[2] = x * z * t - y * s;
    r.m[4] = x * y * t - z * s;
    r.m[5] = y * y * t + c;
    r.m[6] = y * z * t + x * s;
    r.m[8] = x * z * t + y * s;
    r.m[9] = y * z * t - x * s;
    r.m[10] = z * z * t + c;
    r.m[15] = 1.0f;
    return r;
}

namespace {

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double Hypotenuse(double a, double b)
{
    // Divides by the larger magnitude so the square cannot overflow: for (3, 4), 4 * sqrt(1 +
    // 0.5625) = 5. Two zeros return 0 instead of dividing 0 by 0.
    const double absA = std::fabs(a), absB = std::fabs(b);
    if (absA > absB)
        return absA * std::sqrt(1.0 + (absB / absA) * (absB / absA));
    return absB == 0.0 ? 0.0 : absB * std::sqrt(1.0 + (absA / absB) * (absA / absB));
}

double WithSignOf(double magnitude, double sign)
{
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

} // namespace

// Only the singular values are needed: the rotations that would build U and V do not feed back
// into the diagonal and superdiagonal, so they are left out.
void SingularValues3(const double input[3][3], double w[3])
{
    const int n = 3;
    double a[3][3];
    std::memcpy(a, input, sizeof a);
    double rv1[3];
    // anorm ends as the largest |w[i]| + |rv1[i]|, the yardstick for deciding that an entry is
    // negligible.
    double g = 0.0, scale = 0.0, anorm = 0.0;

    // Householder reduction to bidiagonal form: diagonal in w, superdiagonal in rv1.
    for (int i = 0; i < n; ++i)
    {
        const int l = i + 1;
        // Takes the row step's result from the previous i; at i = 0, scale and g are both 0, so
        // rv1[0] is 0.
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        for (int k = i; k < n; ++k)
            scale += std::fabs(a[k][i]);
        // Dividing the column by its sum of magnitudes keeps s from overflowing or underflowing;
        // an all-zero column skips the reflection and gives w[i] = 0.
        if (scale != 0.0)
        {
            for (int k = i; k < n; ++k)
            {
                a[k][i] /= scale;
                s += a[k][i] * a[k][i];
            }
            double f = a[i][i];
            // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel.
            g = -WithSignOf(std::sqrt(s), f);
            const double h = f * g - s;
            a[i][i] = f - g;
            for (int j = l; j < n; ++j)
            {
                s = 0.0;
                for (int k = i; k < n; ++k)
                    s += a[k][i] * a[k][j];
                f = s / h;
                for (int k = i; k < n; ++k)
                    a[k][j] += f * a[k][i];
            }
            for (int k = i; k < n; ++k)
                a[k][i] *= scale;
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i != n - 1)
        {
            for (int k = l; k < n; ++k)
                scale += std::fabs(a[i][k]);
            if (scale != 0.0)
            {
                for (int k = l; k < n; ++k)
                {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                const double f = a[i][l];
                g = -WithSignOf(std::sqrt(s), f);
                const double h = f * g - s;
                a[i][l] = f - g;
                // rv1 briefly holds the reflection vector divided by h; the next i overwrites
                // these entries with the superdiagonal.
                for (int k = l; k < n; ++k)
                    rv1[k] = a[i][k] / h;
                for (int j = l; j < n; ++j)
                {
                    s = 0.0;
                    for (int k = l; k < n; ++k)
                        s += a[j][k] * a[i][k];
                    for (int k = l; k < n; ++k)
                        a[j][k] += s * rv1[k];
                }
                for (int k = l; k < n; ++k)
                    a[i][k] *= scale;
            }
        }
        anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Diagonalisation of the bidiagonal form, one singular value at a time from the last.
    for (int k = n - 1; k >= 0; --k)
    {
        // If the 30th sweep still has not converged, the function returns with w as it then
        // stands, without any error signal.
        for (int its = 1; its <= 30; ++its)
        {
            bool split = true;
            int l = k;
            // Finds the lowest l whose block up to k has no negligible superdiagonal. An entry
            // counts as negligible when adding it to anorm changes nothing, for example 1e-17
            // against an anorm of 2.
            for (; l >= 0; --l)
            {
                // rv1[0] is always 0, so the search stops at l = 0 before w[-1] would be read;
                // the explicit test keeps it so for a NaN matrix too.
                if (l == 0 || std::fabs(rv1[l]) + anorm == anorm)
                {
                    split = false;
                    break;
                }
                if (std::fabs(w[l - 1]) + anorm == anorm)
                    break;
            }
            if (split)
            {
                // Cancel rv1[l] when w[l - 1] is negligible.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i)
                {
                    const double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w[i];
                    double h = Hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                }
            }
            double z = w[k];
            // A negligible rv1[k] leaves w[k] uncoupled from the rest, so its value is final.
            if (l == k)
            {
                // Converged; a negative value is made positive (V's column would be negated).
                if (z < 0.0)
                    w[k] = -z;
                break;
            }
            if (its == 30)
                return;
            // Shift from the bottom 2 x 2 minor, then one QR sweep of Givens rotations.
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            double h = rv1[k];
            // f encodes the shift taken from the trailing 2 x 2 block (w[k - 1], w[k], rv1[k - 1],
            // rv1[k]).
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = Hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // Each step applies one rotation on the right and one on the left, pushing the fill-in
            // entry one row down until it leaves the block at k.
            for (int j = l; j <= nm; ++j)
            {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Hypotenuse(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                z = Hypotenuse(f, h);
                w[j] = z;
                if (z != 0.0)
                {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
            }
            // The sweep leaves rv1[l] zero by construction and stores the new last superdiagonal
            // and diagonal entries; the next iteration retests them.
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
}

}}} // namespace Orvelin::API::Plant
