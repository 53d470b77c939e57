#pragma once
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

namespace Orvelin { namespace Base { namespace Math {

// A pair of lower and upper values. Stored as min, then max.
template <class V>
struct Range
{
    V min;
    V max;

    Range() = default;
    Range(const V& min, const V& max) : min(min), max(max) {}

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<Range>(ar, version);
        ar & boost::serialization::make_nvp("min", min);
        ar & boost::serialization::make_nvp("max", max);
    }
};

}}} // namespace Orvelin::Base::Math
