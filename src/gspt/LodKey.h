#pragma once
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Math/Quantity.h"

namespace Orvelin { namespace Gspt { namespace Data {

// A screen resolution (pixels per length unit) and the level of detail used at it. Models keep
// their keys sorted by falling resolution.
struct LodKey
{
    Base::Math::InverseLengthF resolution;
    float level = 0.0f;

    LodKey() = default;
    LodKey(Base::Math::InverseLengthF resolution, float level) : resolution(resolution), level(level) {}
    LodKey(float resolution, float level) : resolution(resolution), level(level) {}

    friend bool operator==(const LodKey& a, const LodKey& b) { return a.resolution == b.resolution && a.level == b.level; }
    friend bool operator!=(const LodKey& a, const LodKey& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

static_assert(sizeof(LodKey) == 8, "a key is two floats");

using LodKeys = std::vector<LodKey>;

// The level for a resolution, interpolated linearly between the two keys around it; outside the
// table the end levels hold. An empty table gives level 0.
float InterpolateLodKeys(const LodKeys& keys, float resolution);

// The resolution at which a level is reached, interpolated the same way. An empty table gives 0.
float InterpolateResolution(const LodKeys& keys, float level);

// Size of one pixel in length units where the level begins: 0 for level 0, else one over
// InterpolateResolution.
float LevelToPixelSize(const LodKeys& keys, float level);

}}} // namespace Orvelin::Gspt::Data
