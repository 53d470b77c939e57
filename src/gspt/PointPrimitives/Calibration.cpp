#include "gspt/PointPrimitives/Calibration.h"

#include <stdexcept>

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

void CalibrateSphereTree(PointTree<Sphere>&) { throw std::logic_error("not implemented, yet"); }
void SearchSphereShapeScale(PointTree<Sphere>&, const SphereNodeList&) { throw std::logic_error("not implemented, yet"); }
void CalibrateTriangleTree(PointTree<Triangle>&) { throw std::logic_error("not implemented, yet"); }
void ApplyDefaultTriangleFit(PointTree<Triangle>&, const TriangleNodeList&) { throw std::logic_error("not implemented, yet"); }
void CalibrateEllipsoidTree(PointTree<Ellipsoid>&) { throw std::logic_error("not implemented, yet"); }
void SearchEllipsoidParameters(PointTree<Ellipsoid>&, float, bool, float, float, bool, bool, const EllipsoidNodeList&)
{
    throw std::logic_error("not implemented, yet");
}
void LevelEllipsoidRadii(const EllipsoidNodeList&) { throw std::logic_error("not implemented, yet"); }

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
