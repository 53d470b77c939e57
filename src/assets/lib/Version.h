#pragma once
#include "assets/Export.h"

namespace Orvelin { namespace API { namespace Assets {

// Revision of the library's exported boundary; the library itself never compares it.
ARBORPACK_API unsigned GetInterfaceVersion();
// Build number of the implementation behind the boundary.
ARBORPACK_API unsigned GetImplementationVersion();

}}} // namespace Orvelin::API::Assets
