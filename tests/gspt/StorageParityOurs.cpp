// The holder with gspt/Storage.h, read with the archives model files are read with.
#include "gspt/Archives.h"

#include "StorageParity.h"

namespace StorageParity {

using Form = Holder<1>;

std::string WriteWithOurs(bool binary)
{
    return binary ? Write<boost::archive::binary_oarchive>(Form::Sample())
                  : Write<boost::archive::text_oarchive>(Form::Sample());
}

std::string RewriteWithOurs(const std::string& bytes, bool binary)
{
    using namespace Orvelin::Gspt::Data;
    return binary ? Rewrite<BinaryInputArchive, boost::archive::binary_oarchive, 1>(bytes)
                  : Rewrite<TextInputArchive, boost::archive::text_oarchive, 1>(bytes);
}

} // namespace StorageParity
