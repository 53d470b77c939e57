#pragma once
#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

class IModel;

// The root object of a GSPT archive: one polymorphic model pointer. It does not own the model.
struct ModelContainer
{
    IModel* model = nullptr;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::ModelContainer, 2)
