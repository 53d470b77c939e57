// The extension function that hands a client the GSPT model a plant model was loaded from.
#include "plant/Extensions.h"

#include "plant/Model.h"
#include "plant/readers/gspt/GsptReader.h"

namespace Orvelin { namespace API { namespace Plant {

Gspt::Data::IModel* Orv_GetGspt(ModelHandle model)
{
    const auto* data = dynamic_cast<const GsptModelData*>((*model)->GetFormatData());
    return data ? data->GetModel() : nullptr;
}

}}} // namespace Orvelin::API::Plant
