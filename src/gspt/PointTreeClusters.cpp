#include <stdexcept>

#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class P>
float PointTree<P>::AppendClusterLevel(unsigned)
{
    throw std::logic_error("not implemented, yet");
}

template float PointTree<PointPrimitives::Sphere>::AppendClusterLevel(unsigned);
template float PointTree<PointPrimitives::Triangle>::AppendClusterLevel(unsigned);
template float PointTree<PointPrimitives::Ellipsoid>::AppendClusterLevel(unsigned);

}}} // namespace Orvelin::Gspt::Data
