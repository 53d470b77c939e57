#include "gspt/PointPrimitives/Triangle.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "gspt/Archives.h"
#include "gspt/PointPrimitives/PrincipalAxes.h"
#include "gspt/PointPrimitives/VectorOps.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

Triangle::Triangle(const Triangle& other)
    : samples(other.samples ? std::make_unique<Samples>(*other.samples) : nullptr),
      corners{other.corners[0], other.corners[1], other.corners[2]}, axes{other.axes[0], other.axes[1]},
      normal(other.normal), center(other.center), extent(other.extent), material(other.material),
      fixedCorners(other.fixedCorners), mergeCost(other.mergeCost)
{
}

Triangle& Triangle::operator=(const Triangle& other)
{
    if (this != &other)
    {
        Triangle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Triangle::~Triangle() = default;

Triangle::Triangle(const Samples& list)
    : samples(std::make_unique<Samples>(list)), fixedCorners(false), mergeCost(0.0f)
{
    FitToSamples(1.0f);
    SetCornersFromFit();
    UpdateNormal();
    AverageMaterial();
}

Triangle::Triangle(const Samples& list, const Position* givenCorners, float cornerScale)
    : samples(std::make_unique<Samples>(list)), fixedCorners(givenCorners != nullptr), mergeCost(0.0f)
{
    FitToSamples(1.0f);
    if (givenCorners)
    {
        for (unsigned i = 0; i < 3; ++i)
            corners[i] = givenCorners[i];
        ScaleCorners(cornerScale);
    }
    else
    {
        SetCornersFromFit();
    }
    UpdateNormal();
    AverageMaterial();
}

Triangle::Triangle(const std::vector<ClusterMember<Triangle>>& /*members*/) : fixedCorners(false), mergeCost(0.0f)
{
    throw std::logic_error("not implemented, yet");
}

float Triangle::GetArea() const
{
    const Ops::Vec3 c0 = Ops::Plain(corners[0]);
    return Ops::Length(Ops::Cross(Ops::Plain(corners[1]) - c0, Ops::Plain(corners[2]) - c0)) * 0.5f;
}

float Triangle::GetEquivalentRadius() const { return std::sqrt(GetArea() / 3.1415927f); }

float Triangle::GetEffectiveArea() const { throw std::logic_error("not implemented, yet"); }

void Triangle::FitToSamples(float shapeScale)
{
    if (!samples)
        return;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const PointSample& sample : *samples)
        for (unsigned a = 0; a < 3; ++a)
            sum[a] += sample.GetPosition()[a].GetValue();
    const float n = float(samples->size());
    float mean[3];
    for (unsigned a = 0; a < 3; ++a)
    {
        mean[a] = sum[a] * (1.0f / n);
        center[a] = Base::Math::LengthF(mean[a]);
    }
    float c[3][3] = {};
    for (const PointSample& sample : *samples)
    {
        float d[3];
        for (unsigned a = 0; a < 3; ++a)
            d[a] = sample.GetPosition()[a].GetValue() - mean[a];
        for (unsigned a = 0; a < 3; ++a)
            for (unsigned b = 0; b < 3; ++b)
                c[a][b] += d[a] * d[b];
    }
    Base::Math::Matrix3f covariance;
    for (unsigned a = 0; a < 3; ++a)
        for (unsigned b = 0; b < 3; ++b)
            covariance(a, b) = (1.0f / n) * c[a][b];
    const std::vector<EigenPair> pairs = JacobiEigenDecomposition(covariance);
    axes[0] = pairs[0].vector;
    axes[1] = pairs[1].vector;
    extent[0] = Base::Math::LengthF(2.0f * shapeScale * pairs[0].value);
    extent[1] = Base::Math::LengthF(2.0f * shapeScale * pairs[1].value);
}

void Triangle::SetCornersFromFit()
{
    const float a = extent[0].GetValue(), e = extent[1].GetValue();
    const float b = ((1.0f - e / a) + 1.0f) * 0.5f * a;
    const float h = std::sqrt(a * a - b * b);
    const Ops::Vec3 c = Ops::Plain(center), u = axes[0], v = axes[1];
    corners[0] = Ops::AsPosition(c + a * u);
    corners[1] = Ops::AsPosition(c - b * u + h * v);
    corners[2] = Ops::AsPosition(c - b * u - h * v);
}

void Triangle::UpdateNormal()
{
    const Ops::Vec3 c0 = Ops::Plain(corners[0]);
    const Ops::Vec3 n = Ops::Cross(Ops::Plain(corners[1]) - c0, Ops::Plain(corners[2]) - c0);
    const float length = Ops::Length(n);
    normal = length > 0.0f ? n / length : Ops::Vec3(0.0f, 0.0f, 1.0f);
}

void Triangle::AverageMaterial()
{
    if (samples)
        material = MeanMaterial(*samples);
}

void Triangle::ScaleCorners(float factor)
{
    const Ops::Vec3 c = Ops::Plain(center);
    for (Position& corner : corners)
        corner = Ops::AsPosition(c + (Ops::Plain(corner) - c) * factor);
}

void Triangle::Refit(float shapeScale)
{
    FitToSamples(shapeScale);
    if (!fixedCorners && samples)
        SetCornersFromFit();
}

namespace {
// Inverse of a 3 x 3 matrix (rows) by Gauss-Jordan elimination with partial pivoting.
void Invert(float m[3][3], float inverse[3][3])
{
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            inverse[r][c] = r == c ? 1.0f : 0.0f;
    for (unsigned column = 0; column < 3; ++column)
    {
        unsigned pivot = column;
        for (unsigned r = column + 1; r < 3; ++r)
            if (std::fabs(m[r][column]) > std::fabs(m[pivot][column]))
                pivot = r;
        if (!(std::fabs(m[pivot][column]) != 0.0f))
            throw std::invalid_argument("singular matrix detected");
        std::swap(m[pivot], m[column]);
        std::swap(inverse[pivot], inverse[column]);
        const float scale = 1.0f / m[column][column];
        for (unsigned c = 0; c < 3; ++c)
        {
            m[column][c] *= scale;
            inverse[column][c] *= scale;
        }
        for (unsigned r = 0; r < 3; ++r)
        {
            if (r == column)
                continue;
            const float factor = m[r][column];
            for (unsigned c = 0; c < 3; ++c)
            {
                m[r][c] -= factor * m[column][c];
                inverse[r][c] -= factor * inverse[column][c];
            }
        }
    }
}
} // namespace

Triangle Triangle::Transformed(const float* m) const
{
    float block[3][3], inverse[3][3];
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            block[r][c] = m[4 * c + r];
    Invert(block, inverse);

    Triangle copy;
    for (unsigned i = 0; i < 3; ++i)
        copy.corners[i] = Ops::TransformPoint(m, corners[i]);
    copy.center = Ops::TransformPoint(m, center);
    // (B^-1)^T * normal: column r of the inverse dotted with the normal.
    for (unsigned r = 0; r < 3; ++r)
        copy.normal[r] = inverse[0][r] * normal[0] + inverse[1][r] * normal[1] + inverse[2][r] * normal[2];
    copy.axes[0] = axes[0];
    copy.axes[1] = axes[1];
    copy.extent = extent;
    copy.material = material;
    copy.fixedCorners = fixedCorners;
    copy.mergeCost = mergeCost;
    return copy;
}

Triangle MergeTriangles(const Triangle& first, const Triangle& second, float modelDiagonal, std::string* name)
{
    const float areaFirst = first.GetArea(), areaSecond = second.GetArea();
    const bool secondIsLarger = !(areaFirst > areaSecond);
    const Triangle& L = secondIsLarger ? second : first;
    const Triangle& S = secondIsLarger ? first : second;
    const float areaL = secondIsLarger ? areaSecond : areaFirst;
    const float areaS = secondIsLarger ? areaFirst : areaSecond;
    const float d = Ops::Distance(L.GetCenter(), S.GetCenter());

    Triangle result;
    result.GetCenter() = L.GetCenter();
    if (name)
        *name = "Triangle";
    const float w = areaS / (areaS + areaL);
    const float A = areaL == 0.0f ? 1.0f : std::sqrt((areaS + areaL) / areaL);
    result.GetExtent() = L.GetExtent() * A;
    result.GetAxis(0) = L.GetAxis(0);
    result.GetAxis(1) = L.GetAxis(1);
    result.GetMaterial() = BlendMaterials(L.GetMaterial(), S.GetMaterial(), w);
    result.SetFixedCorners(L.HasFixedCorners());
    for (unsigned i = 0; i < 3; ++i)
        result.GetCorner(i) = L.GetCorner(i);
    result.ScaleCorners(A);
    result.UpdateNormal();

    float r = 0.0f;
    for (unsigned i = 0; i < 3; ++i)
    {
        const float ratio = Ops::Distance(result.GetCorner(i), result.GetCenter()) / modelDiagonal;
        if (ratio > r)
            r = ratio;
    }
    const float spread = r > 1.0f ? r : 1.0f;
    const float P = spread * spread * spread * spread;
    const float normalDifference = Ops::Length(L.GetNormal() - S.GetNormal());
    result.SetMergeCost(normalDifference * (areaL / areaS) * (d / modelDiagonal) *
                        (L.GetMaterial().GetAmbient() + S.GetMaterial().GetAmbient()) * 0.5f * P);
    return result;
}

Base::Geometry::BoundingBox3 Triangle::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box;
    box.ExtendBySphere(center, extent[0]);
    return box;
}

// The corners and axes are stored one after the other, without a count.
template <class Archive>
void Triangle::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Triangle>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("samples", samples);
    ar & make_nvp("corner0", corners[0]);
    ar & make_nvp("corner1", corners[1]);
    ar & make_nvp("corner2", corners[2]);
    ar & make_nvp("axis0", axes[0]);
    ar & make_nvp("axis1", axes[1]);
    ar & make_nvp("normal", normal);
    ar & make_nvp("center", center);
    ar & make_nvp("extent", extent);
    ar & make_nvp("material", material);
    ar & make_nvp("fixedCorners", fixedCorners);
}

GSPT_INSTANTIATE_SERIALIZE(Triangle)

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
