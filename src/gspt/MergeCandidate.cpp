/*
 * Implements the shared state of merge candidates. Construction takes a seed from the process-wide
 * randomizer. The estimate is cached on first request, and a stored error is reported to the error
 * statistics while they record.
 */
#include "gspt/MergeCandidate.h"

#include "gspt/ErrorAnalyzer.h"
#include "gspt/Randomizer.h"
#include "gspt/Service.h"

namespace Orvelin { namespace Gspt { namespace Data {

// Gives the randomizer service the common service longevity for its holder.
unsigned int GetLongevity(RandomizerImpl*) { return ServiceLongevity; }

RandomizerImpl& RandomizerImpl::Instance() { return ServiceHolder<RandomizerImpl>::Instance(); }

// The error stays at 1e20 until SetError stores a measured value.
MergeCandidate::MergeCandidate(Tree* tree)
    : seed(RandomizerImpl::Instance().Draw()), tree(tree), error(1e20f), applied(false), evaluationStep(0),
      cachedErrorValid(false), cachedError(0.0f)
{
}

MergeCandidate::~MergeCandidate() = default;

float MergeCandidate::GetCachedError()
{
    if (!cachedErrorValid)
    {
        cachedError = EstimateError();
        cachedErrorValid = true;
    }
    return cachedError;
}

void MergeCandidate::SetError(float value)
{
    error = value;
    ErrorAnalyzerImpl& statistics = ErrorAnalyzerImpl::Instance();
    if (!statistics.IsRecording())
        return;
    // The name and measurements are gathered only when a statistics row is actually added.
    const Measurements measurements = GetMeasurements();
    const std::string name = GetName();
    statistics.AddSample(name, error, measurements);
}

}}} // namespace Orvelin::Gspt::Data
