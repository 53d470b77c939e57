#include "gspt/Line.h"

#include <cmath>

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {
float Distance(const Line::Position& a, const Line::Position& b)
{
    const float dx = (b[0] - a[0]).GetValue(), dy = (b[1] - a[1]).GetValue(), dz = (b[2] - a[2]).GetValue();
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

Line::Line(const Position& start, const Position& end, Base::Math::LengthF startRadius, Base::Math::LengthF endRadius,
           const Material& material, float weight, float volume)
    : start(start), end(end), startRadius(startRadius), endRadius(endRadius), material(material), weight(weight),
      shapeScale(1.0f), volume(volume)
{
    if (volume < 0.0f)
        this->volume = ComputeVolume();
}

float Line::ComputeVolume() const
{
    const float r0 = startRadius.GetValue(), r1 = endRadius.GetValue();
    return (r0 * r0 + r1 * r1) * Distance(start, end) * 1.5707964f;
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
    if (Archive::is_loading::value)
        shapeScale = 1.0f;
}

GSPT_INSTANTIATE_SERIALIZE(Line)

LineNode::LineNode(const Line& line, std::unique_ptr<Children> list) : line(line)
{
    if (list)
        children.transfer(children.end(), *list);
}

}}} // namespace Orvelin::Gspt::Data
