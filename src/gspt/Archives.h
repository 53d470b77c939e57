#pragma once
// The archive kinds a GSPT file is read and written with: files are read with the checked input
// archives; the library's own input archives stay for code that reads the stored forms directly.
// Stored classes define their serialize function in their .cpp file and instantiate it for these.
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>

#include <boost/serialization/base_object.hpp>

#include "Base/Math/StoredVersion.h"
#include "gspt/InputArchives.h"
#include "gspt/Storage.h"

#define GSPT_INSTANTIATE_SERIALIZE_FOR(Class, Archive) \
    template void Class::serialize<Archive>(Archive&, const unsigned int);

#define GSPT_INSTANTIATE_SERIALIZE(Class)                                     \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::binary_iarchive)    \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::binary_oarchive)    \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::text_iarchive)      \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, boost::archive::text_oarchive)      \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, Orvelin::Gspt::Data::BinaryInputArchive) \
    GSPT_INSTANTIATE_SERIALIZE_FOR(Class, Orvelin::Gspt::Data::TextInputArchive)
