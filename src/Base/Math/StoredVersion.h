#pragma once
#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/version.hpp>

namespace Orvelin { namespace Base {

// Reading an object stored with a newer class version than the program's is refused. The
// archive library of this build no longer checks this itself, and reading such an object would
// silently misread the members that follow.
template <class T, class Archive>
void RefuseNewerVersion(const Archive& /*ar*/, unsigned int storedVersion)
{
    if (Archive::is_loading::value && storedVersion > unsigned(boost::serialization::version<T>::value))
        throw boost::archive::archive_exception(boost::archive::archive_exception::unsupported_class_version);
}

}} // namespace Orvelin::Base
