#pragma once
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"
#include "gspt/Material.h"

namespace Orvelin { namespace Gspt { namespace Data {

// One surface sample of a plant: position, normal, material and weight.
class PointSample
{
public:
    using Position = Base::Math::Vector<Base::Math::LengthF, 3>;

    // At the origin with a zero normal, the default material and weight 1.
    PointSample() : weight(1.0f) {}
    PointSample(const Position& position, const Base::Math::Vector3f& normal, const Material& material, float weight)
        : position(position), normal(normal), material(material), weight(weight)
    {
    }

    const Position& GetPosition() const { return position; }
    const Base::Math::Vector3f& GetNormal() const { return normal; }
    const Material& GetMaterial() const { return material; }
    Material& GetMaterial() { return material; }
    float GetWeight() const { return weight; }
    void SetWeight(float value) { weight = value; }

    friend bool operator==(const PointSample& a, const PointSample& b)
    {
        return a.position == b.position && a.normal == b.normal && a.material == b.material && a.weight == b.weight;
    }
    friend bool operator!=(const PointSample& a, const PointSample& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Position position;
    Base::Math::Vector3f normal;
    Material material;
    float weight; // stored from class version 2
};

// Mean material of a sample list, every sample counting once: the five values summed in list
// order and multiplied by 1 / n. An empty list gives not-a-number everywhere.
Material MeanMaterial(const std::vector<PointSample>& samples);
// Mean material with every sample counting by its weight (sum of w * x over sum of w).
Material WeightedMeanMaterial(const std::vector<PointSample>& samples);

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::PointSample, 2)
