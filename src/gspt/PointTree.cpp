#include "gspt/PointTree.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class P>
template <class Archive>
void PointLodNode<P>::serialize(Archive& ar, const unsigned int version)
{
    const Storage::NestingGuard nesting(ar);
    Base::RefuseNewerVersion<PointLodNode<P>>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("children", children);
    ar & make_nvp("primitive", primitive);
    ar & make_nvp("error", error);
    ar & make_nvp("levelLow", levelLow);
    ar & make_nvp("levelHigh", levelHigh);
}

template <class P>
template <class Archive>
void PointTree<P>::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<PointTree<P>>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("Tree", boost::serialization::base_object<Tree>(*this));
    ar & make_nvp("nodes", nodes);
    ar & make_nvp("config", config);
    ar & make_nvp("lodKeys", lodKeys);
}

template class PointLodNode<PointPrimitives::Sphere>;
template class PointLodNode<PointPrimitives::Triangle>;
template class PointLodNode<PointPrimitives::Ellipsoid>;
template class PointTree<PointPrimitives::Sphere>;
template class PointTree<PointPrimitives::Triangle>;
template class PointTree<PointPrimitives::Ellipsoid>;

GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Sphere>)
GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Triangle>)
GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Ellipsoid>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Sphere>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Triangle>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Ellipsoid>)

}}} // namespace Orvelin::Gspt::Data
