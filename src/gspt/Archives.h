#pragma once
// The four archive kinds a GSPT file is read and written with. Stored classes define their
// serialize function in their .cpp file and instantiate it for exactly these.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>

#include <boost/serialization/base_object.hpp>

#include "Base/Math/StoredVersion.h"
#include "gspt/Storage.h"

#define GSPT_INSTANTIATE_SERIALIZE_FOR(Class, Archive) \
    template void Class::serialize<Archive>(Archive&, const unsigned int);

#define GSPT_INSTANTIATE_SERIALIZE(Class)                                     \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::binary_iarchive)    \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::binary_oarchive)    \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::text_iarchive)      \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::text_oarchive)
