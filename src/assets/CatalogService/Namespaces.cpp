// The default namespace table of the gSOAP runtime, which looks it up by its global name.
#include "ServiceSoap.nsmap"
