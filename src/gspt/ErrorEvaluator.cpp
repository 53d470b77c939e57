/*
 * Gives the evaluation service its process-wide instance and checked access to the installed
 * metrics, each returning the metric or throwing std::logic_error when none is set. Also defines
 * the destructors of the metric interfaces.
 */
#include "gspt/ErrorEvaluator.h"

#include <stdexcept>

#include "gspt/Service.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

unsigned int GetLongevity(ErrorEvaluatorImpl*) { return ServiceLongevity; }

ErrorEvaluatorImpl& ErrorEvaluatorImpl::Instance() { return ServiceHolder<ErrorEvaluatorImpl>::Instance(); }

MergeErrorMetric& ErrorEvaluatorImpl::RequireMergeMetric() const
{
    // A null pointer means no metric of this kind is installed.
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

// The tree must be set, since its owner is read without a check.
IModel* CalibrationTreeSample::GetModel() const { return tree->GetOwner(); }

MergeErrorMetric::~MergeErrorMetric() = default;
ResolutionErrorMetric::~ResolutionErrorMetric() = default;
CalibrationErrorMetric::~CalibrationErrorMetric() = default;

}}} // namespace Orvelin::Gspt::Data
