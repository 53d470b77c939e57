#include "gspt/ModelContainer.h"

#include "gspt/Archives.h"
#include "gspt/Model.h"
#include "gspt/ModelSpt.h"
#include "gspt/ModelTxfc.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Model classes are identified by number in the order they are registered here; the point model
// exists from container version 2.
template <class Archive>
void ModelContainer::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<ModelContainer>(ar, version);
    ar.template register_type<Model>();
    ar.template register_type<ModelTxfc>();
    if (version >= 2)
        ar.template register_type<ModelSpt>();
    ar & boost::serialization::make_nvp("model", model);
    if (Archive::is_loading::value)
        Storage::ClaimOwnership(ar, model);
}

GSPT_INSTANTIATE_SERIALIZE(ModelContainer)

}}} // namespace Orvelin::Gspt::Data
