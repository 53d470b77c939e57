#include "gspt/PointSample.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class Archive>
void Material::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Material>(ar, version);
    ar & boost::serialization::make_nvp("color", color);
    ar & boost::serialization::make_nvp("ambient", ambient);
    ar & boost::serialization::make_nvp("secondary", secondary);
}

template <class Archive>
void PointSample::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<PointSample>(ar, version);
    ar & boost::serialization::make_nvp("position", position);
    ar & boost::serialization::make_nvp("normal", normal);
    ar & boost::serialization::make_nvp("material", material);
    if (Archive::is_saving::value || version >= 2)
        ar & boost::serialization::make_nvp("weight", weight);
}

GSPT_INSTANTIATE_SERIALIZE(Material)
GSPT_INSTANTIATE_SERIALIZE(PointSample)

}}} // namespace Orvelin::Gspt::Data
