#pragma once
#include <memory>

#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"
#include "gspt/Material.h"

namespace Orvelin { namespace Gspt { namespace Data {

// A thick line segment of a branch: a truncated cone between two end points with a radius at
// each end, a material, a weight carried through merges and a volume.
class Line
{
public:
    using Position = Base::Math::Vector<Base::Math::LengthF, 3>;

    // Both points at the origin, radii, weight and volume 0, the default material.
    Line() : weight(0.0f), shapeScale(1.0f), volume(0.0f) {}
    // A volume below 0 is replaced by ComputeVolume.
    Line(const Position& start, const Position& end, Base::Math::LengthF startRadius, Base::Math::LengthF endRadius,
         const Material& material, float weight, float volume);

    const Position& GetStart() const { return start; }
    const Position& GetEnd() const { return end; }
    Base::Math::LengthF GetStartRadius() const { return startRadius; }
    Base::Math::LengthF GetEndRadius() const { return endRadius; }
    const Material& GetMaterial() const { return material; }
    float GetWeight() const { return weight; }
    void SetWeight(float value) { weight = value; }
    float GetShapeScale() const { return shapeScale; }
    float GetVolume() const { return volume; }

    // (startRadius^2 + endRadius^2) * length * pi/2.
    float ComputeVolume() const;
    // pi * m^2 * length with m the mean of the two radii: the volume of the mean-radius cylinder.
    float GetMeanRadiusVolume() const;
    // |end - start|.
    float GetLength() const;

    // Rescales radii and volume from the shape scale applied last to `scale`; construction is
    // scale 1, so the radii always correspond to the scale applied last.
    void SetShapeScale(float scale);
    // The radii at the current shape scale. The stored radii already carry it (SetShapeScale
    // rescales them), so these are the stored radii; merges and keys read them under this name
    // to make plain that they see the calibrated thickness.
    Base::Math::LengthF GetScaledStartRadius() const { return startRadius; }
    Base::Math::LengthF GetScaledEndRadius() const { return endRadius; }
    // Box of the two end spheres (stored radii); the maximum is exclusive.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    friend bool operator==(const Line& a, const Line& b)
    {
        return a.start == b.start && a.end == b.end && a.startRadius == b.startRadius && a.endRadius == b.endRadius &&
               a.material == b.material && a.weight == b.weight && a.shapeScale == b.shapeScale &&
               a.volume == b.volume;
    }
    friend bool operator!=(const Line& a, const Line& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Position start;
    Position end;
    Base::Math::LengthF startRadius;
    Base::Math::LengthF endRadius;
    Material material;
    float weight;
    float shapeScale; // not stored
    float volume;
};

// The line under a 4 x 4 transformation (column-major, row r and column c at 4c + r): both end
// points transformed as points, radii scaled by the factor f by which the length changed, the
// volume by f^3 (radius^2 x length), shape scale 1.
Line TransformLine(const Line& line, const float* matrix);

// Input record from which a line tree is created: a line and the lines attached to it.
class LineNode
{
public:
    using Children = boost::ptr_vector<LineNode>;

    LineNode(const Line& line, std::unique_ptr<Children> children);

    const Line& GetLine() const { return line; }
    Children::const_iterator ChildrenBegin() const { return children.begin(); }
    Children::const_iterator ChildrenEnd() const { return children.end(); }

private:
    Line line;
    Children children;
};

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::Line, 1)
