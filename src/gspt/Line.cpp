/*
 * Holds one branch segment's geometry. Construction fills in a missing volume. SetShapeScale and
 * TransformLine rescale the radii and volume consistently. Serialization stores everything but the
 * shape scale.
 */
#include "gspt/Line.h"

#include <cmath>

#include "gspt/Archives.h"
#include "gspt/PointPrimitives/VectorOps.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace Ops = PointPrimitives::Ops;

Line::Line(const Position& start, const Position& end, Base::Math::LengthF startRadius, Base::Math::LengthF endRadius,
           const Material& material, float weight, float volume)
    : start(start), end(end), startRadius(startRadius), endRadius(endRadius), material(material), weight(weight),
      shapeScale(1.0f), volume(volume)
{
    // A negative volume is replaced by the computed one; for example, radii 1 and 2 over length 3
    // give (1 + 4) * 3 * pi/2 ≈ 23.56.
    if (volume < 0.0f)
        this->volume = ComputeVolume();
}

float Line::ComputeVolume() const
{
    const float r0 = startRadius.GetValue(), r1 = endRadius.GetValue();
    return (r0 * r0 + r1 * r1) * GetLength() * 1.5707964f;
}

float Line::GetMeanRadiusVolume() const
{
    const float m = (startRadius.GetValue() + endRadius.GetValue()) * 0.5f;
    return 3.1415927f * m * m * GetLength();
}

float Line::GetLength() const { return Ops::Distance(start, end); }

void Line::SetShapeScale(float scale)
{
    const float previous = shapeScale;
    // Divides out the previous scale before applying the new one: radius 1 at scale 0.5 moved to
    // scale 2 becomes 1 / 0.5 * 2 = 4.
    startRadius = Base::Math::LengthF(startRadius.GetValue() / previous * scale);
    endRadius = Base::Math::LengthF(endRadius.GetValue() / previous * scale);
    // The length is unchanged, so the volume follows the square of the radius factor: going from
    // 0.5 to 2 multiplies it by 16.
    volume = volume / previous / previous * scale * scale;
    shapeScale = scale;
}

Line TransformLine(const Line& line, const float* matrix)
{
    const Line::Position start = Ops::TransformPoint(matrix, line.GetStart());
    const Line::Position end = Ops::TransformPoint(matrix, line.GetEnd());
    // f is the length after the transform over the length before it; doubling the length gives f =
    // 2, radii times 2 and volume times 8.
    const float f = Ops::Distance(start, end) / line.GetLength();
    return Line(start, end, line.GetStartRadius() * f, line.GetEndRadius() * f, line.GetMaterial(), line.GetWeight(),
                line.GetVolume() * f * f * f);
}

Base::Geometry::BoundingBox3 Line::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box;
    box.ExtendBySphere(start, startRadius);
    box.ExtendBySphere(end, endRadius);
    return box;
}

// Versions 0 and 1 store the same members.
template <class Archive>
void Line::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Line>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("start", start);
    ar & make_nvp("end", end);
    ar & make_nvp("startRadius", startRadius);
    ar & make_nvp("endRadius", endRadius);
    ar & make_nvp("material", material);
    ar & make_nvp("weight", weight);
    ar & make_nvp("volume", volume);
    // The shape scale is not in the stream, so loaded radii count as scale 1 for the next
    // SetShapeScale.
    if (Archive::is_loading::value)
        shapeScale = 1.0f;
}

GSPT_INSTANTIATE_SERIALIZE(Line)

LineNode::LineNode(const Line& line, std::unique_ptr<Children> list) : line(line)
{
    // transfer moves the nodes across without copying them; the emptied list is deleted with its
    // unique_ptr.
    if (list)
        children.transfer(children.end(), *list);
}

}}} // namespace Orvelin::Gspt::Data
