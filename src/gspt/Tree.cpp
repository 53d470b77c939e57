/*
 * Base behaviour of every tree: merge candidates and shape calibration throw std::logic_error
 * here, and serialization stores the owning model, then treeFloat from version 2.
 */
#include "gspt/Tree.h"

#include <stdexcept>

#include "gspt/Archives.h"
#include "gspt/Model.h"

namespace Orvelin { namespace Gspt { namespace Data {

Tree::~Tree() = default;

std::unique_ptr<MergeCandidates> Tree::MakeMergeCandidates(unsigned /*n*/)
{
    throw std::logic_error("not implemented, yet");
}

void Tree::CalibrateShapes() { throw std::logic_error("not implemented, yet"); }

template <class Archive>
void Tree::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Tree>(ar, version);
    // An owner that is not a Model is written as null; loading reads into a null pointer.
    Model* stored = Archive::is_saving::value ? dynamic_cast<Model*>(owner) : nullptr;
    ar & boost::serialization::make_nvp("owner", stored);
    if (version >= 2)
        ar & boost::serialization::make_nvp("treeFloat", treeFloat);
    if (Archive::is_loading::value)
        owner = stored;
}

GSPT_INSTANTIATE_SERIALIZE(Tree)

}}} // namespace Orvelin::Gspt::Data
