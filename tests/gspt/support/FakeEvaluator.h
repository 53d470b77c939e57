#pragma once
// A stand-in for the image-error evaluator that hosts install: merge, resolution and calibration
// metrics whose errors are scripted (a list consumed in order) or computed by a function of what
// is measured. Construction tests install them through ScopedErrorMetrics, which empties the
// service again when the test ends.
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "gspt/ErrorEvaluator.h"
#include "gspt/MergeCandidate.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

// Installs the given metrics (null leaves that one empty) and puts empty pointers back on
// destruction.
class ScopedErrorMetrics
{
public:
    ScopedErrorMetrics(MergeErrorMetric* merge, ResolutionErrorMetric* resolution, CalibrationErrorMetric* calibration)
    {
        ErrorEvaluatorImpl& service = ErrorEvaluatorImpl::Instance();
        service.SetMergeMetric(merge);
        service.SetResolutionMetric(resolution);
        service.SetCalibrationMetric(calibration);
    }
    ScopedErrorMetrics(const ScopedErrorMetrics&) = delete;
    ScopedErrorMetrics& operator=(const ScopedErrorMetrics&) = delete;
    ~ScopedErrorMetrics()
    {
        ErrorEvaluatorImpl& service = ErrorEvaluatorImpl::Instance();
        service.SetMergeMetric(nullptr);
        service.SetResolutionMetric(nullptr);
        service.SetCalibrationMetric(nullptr);
    }
};

// Errors are taken from the script while it lasts, then from the function.
template <class... Args>
class ErrorSource
{
public:
    using Function = std::function<float(Args...)>;
    explicit ErrorSource(Function function) : function(std::move(function)) {}
    void Script(std::vector<float> errors) { scripted.insert(scripted.end(), errors.begin(), errors.end()); }
    float Next(Args... args)
    {
        if (!scripted.empty())
        {
            const float error = scripted.front();
            scripted.pop_front();
            return error;
        }
        return function(args...);
    }

private:
    Function function;
    std::deque<float> scripted;
};

// What was enqueued since the last Evaluate, and how much was evaluated so far.
template <class Item>
class Pending
{
public:
    void Add(Item* item) { items.push_back(item); }
    // Hands every pending item to `measure` once, then forgets them.
    template <class Measure>
    void Drain(Measure measure)
    {
        ++evaluations;
        for (Item* item : items)
            measure(*item);
        measured += items.size();
        items.clear();
    }

    unsigned evaluations = 0;
    std::size_t measured = 0;

private:
    std::vector<Item*> items;
};

// Measures every candidate with SetError when evaluated (by default its own estimate) and records
// the applied ones. Keeps no candidate beyond Evaluate.
class FakeMergeMetric : public MergeErrorMetric
{
public:
    using Function = ErrorSource<MergeCandidate&>::Function;
    explicit FakeMergeMetric(Function function = [](MergeCandidate& c) { return c.GetCachedError(); })
        : errors(std::move(function))
    {
    }
    void Script(std::vector<float> values) { errors.Script(std::move(values)); }

    Pending<MergeCandidate> pending;
    std::vector<MergeCandidate*> applied; // for identity checks only; never dereferenced later

protected:
    void DoEnqueue(MergeCandidate* candidate) override { pending.Add(candidate); }
    void DoEvaluate() override
    {
        pending.Drain([this](MergeCandidate& candidate) { candidate.SetError(errors.Next(candidate)); });
    }
    void DoCandidateApplied(MergeCandidate* candidate) override { applied.push_back(candidate); }

private:
    ErrorSource<MergeCandidate&> errors;
};

// Fills one error per resolution and the overall error. By default the error grows with the level
// and shrinks with the resolution: level / resolution, and the level itself overall.
class FakeResolutionMetric : public ResolutionErrorMetric
{
public:
    using Function = ErrorSource<const ResolutionSample&, float>::Function;
    using OverallFunction = ErrorSource<const ResolutionSample&>::Function;
    explicit FakeResolutionMetric(
        Function function = [](const ResolutionSample& s, float resolution) { return s.GetLevel() / resolution; },
        OverallFunction overall = [](const ResolutionSample& s) { return s.GetLevel(); })
        : errors(std::move(function)), overallErrors(std::move(overall))
    {
    }
    void Script(std::vector<float> values) { errors.Script(std::move(values)); }
    void ScriptOverall(std::vector<float> values) { overallErrors.Script(std::move(values)); }

    Pending<ResolutionSample> pending;

protected:
    void DoEnqueue(ResolutionSample* sample) override { pending.Add(sample); }
    void DoEvaluate() override
    {
        pending.Drain([this](ResolutionSample& sample) {
            std::vector<float> values;
            for (const auto& resolution : sample.GetResolutions())
                values.push_back(errors.Next(sample, resolution.GetValue()));
            sample.SetErrors(values);
            sample.SetOverallError(overallErrors.Next(sample));
        });
    }

private:
    ErrorSource<const ResolutionSample&, float> errors;
    ErrorSource<const ResolutionSample&> overallErrors;
};

// Applies each sample (as an evaluator renders the model with it) and stores the error that the
// function computes from the changed model, or the scripted one.
class FakeCalibrationMetric : public CalibrationErrorMetric
{
public:
    using Function = ErrorSource<CalibrationSample&>::Function;
    explicit FakeCalibrationMetric(Function function = [](CalibrationSample&) { return 0.0f; })
        : errors(std::move(function))
    {
    }
    void Script(std::vector<float> values) { errors.Script(std::move(values)); }

    Pending<CalibrationSample> pending;

protected:
    void DoEnqueue(CalibrationSample* sample) override { pending.Add(sample); }
    void DoEvaluate() override
    {
        pending.Drain([this](CalibrationSample& sample) {
            if (sample.IsApplicable())
                sample.Apply();
            sample.SetError(errors.Next(sample));
        });
    }

private:
    ErrorSource<CalibrationSample&> errors;
};

}}}} // namespace Orvelin::Gspt::Data::Testing
