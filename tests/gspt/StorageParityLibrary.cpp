// The holder with the archive library's own container serialization.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/ptr_container/serialize_ptr_set.hpp>
#include <boost/ptr_container/serialize_ptr_vector.hpp>
#include <boost/serialization/unique_ptr.hpp>
#include <boost/serialization/vector.hpp>

#include "StorageParity.h"

namespace StorageParity {

using Form = Holder<0>;

std::string WriteWithLibrary(bool binary)
{
    return binary ? Write<boost::archive::binary_oarchive>(Form::Sample())
                  : Write<boost::archive::text_oarchive>(Form::Sample());
}

std::string RewriteWithLibrary(const std::string& bytes, bool binary)
{
    return binary ? Rewrite<boost::archive::binary_iarchive, boost::archive::binary_oarchive, 0>(bytes)
                  : Rewrite<boost::archive::text_iarchive, boost::archive::text_oarchive, 0>(bytes);
}

} // namespace StorageParity
