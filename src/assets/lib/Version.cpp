/*
 * Reports the library's boundary revision and build number as fixed constants.
 */
#include "assets/lib/Version.h"

namespace Orvelin { namespace API { namespace Assets {

unsigned GetInterfaceVersion() { return 2; }
unsigned GetImplementationVersion() { return 2314; }

}}} // namespace Orvelin::API::Assets
