#pragma once
// Point trees for tests: an owning model whose box gives the candidates their scale, and trees of
// each primitive kind built from primitives of growing size.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gspt/ModelSpt.h"
#include "gspt/PointTree.h"
#include "support/ModelBuilder.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

// A point model with a box from (-1, -2, -3) to (1, 2, 3) (diagonal sqrt(56)), to own trees.
inline std::unique_ptr<ModelSpt> MakeOwner()
{
    auto model = std::make_unique<ModelSpt>();
    ModelTestAccess::Box(*model) = Base::Geometry::BoundingBox3(Pos(-1, -2, -3), Pos(1, 2, 3));
    return model;
}

// Primitive number k (k >= 1) of each kind, all different in size and place.
template <class P>
P MakePrimitive(float k);
template <>
inline PointPrimitives::Sphere MakePrimitive<PointPrimitives::Sphere>(float k)
{
    return MakeSphere(k, false);
}
template <>
inline PointPrimitives::Triangle MakePrimitive<PointPrimitives::Triangle>(float k)
{
    return MakeTriangle(k, false);
}
template <>
inline PointPrimitives::Ellipsoid MakePrimitive<PointPrimitives::Ellipsoid>(float k)
{
    return MakeEllipsoid(k);
}

template <class P>
std::vector<P> MakePrimitives(unsigned count)
{
    std::vector<P> primitives;
    for (unsigned k = 1; k <= count; ++k)
        primitives.push_back(MakePrimitive<P>(float(k)));
    return primitives;
}

template <class P>
std::vector<PointLodNode<P>*> TopLevel(PointTree<P>& tree)
{
    return tree.TopLevelNodes();
}

inline std::string Message(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no exception";
}

}}}} // namespace Orvelin::Gspt::Data::Testing
