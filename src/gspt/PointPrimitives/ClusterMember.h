#pragma once

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

// One member of a cluster of primitives: a copy of a base primitive and its responsibility
// (weight) for the cluster. The input of a primitive's cluster constructor.
template <class P>
struct ClusterMember
{
    P primitive;
    float weight;
};

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
