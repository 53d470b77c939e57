#include "gspt/ErrorEvaluator.h"

#include <stdexcept>

#include <loki/Singleton.h>

#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Destroyed at exit after every shorter-lived service.
inline unsigned int GetLongevity(ErrorEvaluatorImpl*) { return 2147483647u; }

namespace {
using ErrorEvaluatorHolder =
    Loki::SingletonHolder<ErrorEvaluatorImpl, Loki::CreateUsingNew, Loki::SingletonWithLongevity, Loki::SingleThreaded>;
}

ErrorEvaluatorImpl& ErrorEvaluatorImpl::Instance() { return ErrorEvaluatorHolder::Instance(); }

MergeErrorMetric& ErrorEvaluatorImpl::RequireMergeMetric() const
{
    if (!mergeMetric)
        throw std::logic_error("no merge error metric installed");
    return *mergeMetric;
}

ResolutionErrorMetric& ErrorEvaluatorImpl::RequireResolutionMetric() const
{
    if (!resolutionMetric)
        throw std::logic_error("no resolution error metric installed");
    return *resolutionMetric;
}

CalibrationErrorMetric& ErrorEvaluatorImpl::RequireCalibrationMetric() const
{
    if (!calibrationMetric)
        throw std::logic_error("no calibration error metric installed");
    return *calibrationMetric;
}

IModel* CalibrationTreeSample::GetModel() const { return tree->GetOwner(); }

MergeErrorMetric::~MergeErrorMetric() = default;
ResolutionErrorMetric::~ResolutionErrorMetric() = default;
CalibrationErrorMetric::~CalibrationErrorMetric() = default;

}}} // namespace Orvelin::Gspt::Data
