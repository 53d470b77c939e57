#pragma once
// The error evaluation service: everything the construction decides is decided by image errors,
// which an evaluator installed from outside measures through three metric interfaces.
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "Base/Math/Quantity.h"

namespace Orvelin { namespace Gspt { namespace Data {

class IModel;
class MergeCandidate;
class Tree;

// A model shown at one level of detail, to be measured at a list of resolutions (pixels per
// length unit, falling). The evaluator fills one error per resolution and the overall error.
class ResolutionSample
{
public:
    using Resolutions = std::vector<Base::Math::InverseLengthF>;
    using AuxiliaryQuantity = Base::Math::Quantity<float, Base::Math::Dimensionless>;

    ResolutionSample(IModel* model, float level) : model(model), level(level), overallError(std::numeric_limits<float>::quiet_NaN()) {}
    ResolutionSample(IModel* model, float level, const Resolutions& resolutions)
        : model(model), level(level), resolutions(resolutions), overallError(std::numeric_limits<float>::quiet_NaN())
    {
    }

    IModel* GetModel() const { return model; }
    float GetLevel() const { return level; }
    const Resolutions& GetResolutions() const { return resolutions; }
    Resolutions& GetResolutions() { return resolutions; }
    const std::vector<float>& GetErrors() const { return errors; }
    std::vector<float>& GetErrors() { return errors; }
    void SetErrors(const std::vector<float>& values) { errors = values; }
    AuxiliaryQuantity GetAuxiliaryQuantity() const { return auxiliaryQuantity; }
    void SetAuxiliaryQuantity(AuxiliaryQuantity value) { auxiliaryQuantity = value; }
    float GetOverallError() const { return overallError; }
    void SetOverallError(float value) { overallError = value; }

private:
    IModel* model;
    float level;
    Resolutions resolutions;
    std::vector<float> errors;
    AuxiliaryQuantity auxiliaryQuantity;
    float overallError; // not a number until the evaluator writes it
};

// One parameter choice of a calibration: the evaluator applies it, renders the model and stores
// the image error (lower is better). Samples are deleted through their own type.
class CalibrationSample
{
public:
    virtual void Apply() = 0;
    virtual bool IsApplicable() const = 0;
    virtual IModel* GetModel() const = 0;

    float GetError() const { return error; }
    void SetError(float value) { error = value; }
    float GetLevel() const { return level; }
    void SetLevel(float value) { level = value; }
    bool IsAtLevel() const { return atLevel; }
    void SetAtLevel(bool value) { atLevel = value; }

protected:
    CalibrationSample() : error(-1.0f), level(0.0f), atLevel(false) {}
    CalibrationSample(const CalibrationSample&) = default;
    CalibrationSample& operator=(const CalibrationSample&) = default;
    ~CalibrationSample() = default;

private:
    float error;
    float level;
    bool atLevel;
};

// A calibration sample that changes the primitives of one tree; the model shown is the tree's
// owner.
class CalibrationTreeSample : public CalibrationSample
{
public:
    IModel* GetModel() const override;
    Tree* GetTree() const { return tree; }

protected:
    explicit CalibrationTreeSample(Tree* tree) : tree(tree) {}
    ~CalibrationTreeSample() = default;

private:
    Tree* tree;
};

// Index of the best of a non-empty list of measured calibration samples (objects or pointers to
// them): the smallest error, the later one among equals. An error that is negative (the evaluator
// left the initial -1) or not a number was not measured and never wins; when nothing was measured
// the first sample stays the best, which the searches treat as a border case.
template <class Samples>
std::size_t ChooseBestSample(const Samples& samples)
{
    const auto errorAt = [&samples](std::size_t i) {
        const auto& element = samples[i];
        if constexpr (std::is_base_of<CalibrationSample, std::decay_t<decltype(element)>>::value)
            return element.GetError();
        else
            return element->GetError();
    };
    const auto measured = [](float error) { return error >= 0.0f; };
    std::size_t best = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
    {
        const float error = errorAt(i);
        const float bestError = errorAt(best);
        if (measured(error) && (!measured(bestError) || bestError >= error))
            best = i;
    }
    return best;
}

// Measures merge candidates: after Evaluate every candidate enqueued since the last Evaluate holds
// its image error (MergeCandidate::SetError). CandidateApplied follows a chosen candidate's merge.
class MergeErrorMetric
{
public:
    virtual ~MergeErrorMetric();
    void Enqueue(MergeCandidate* candidate) { DoEnqueue(candidate); }
    void Evaluate() { DoEvaluate(); }
    void CandidateApplied(MergeCandidate* candidate) { DoCandidateApplied(candidate); }

protected:
    virtual void DoEnqueue(MergeCandidate* candidate) = 0;
    virtual void DoEvaluate() = 0;
    virtual void DoCandidateApplied(MergeCandidate* candidate) = 0;
};

// Measures resolution samples: after Evaluate each sample holds one error per resolution (FLT_MAX
// where the model cannot be measured) and its overall error.
class ResolutionErrorMetric
{
public:
    virtual ~ResolutionErrorMetric();
    void Enqueue(ResolutionSample* sample) { DoEnqueue(sample); }
    void Evaluate() { DoEvaluate(); }

protected:
    virtual void DoEnqueue(ResolutionSample* sample) = 0;
    virtual void DoEvaluate() = 0;
};

// Measures calibration samples: after Evaluate each sample holds its error.
class CalibrationErrorMetric
{
public:
    virtual ~CalibrationErrorMetric();
    void Enqueue(CalibrationSample* sample) { DoEnqueue(sample); }
    void Evaluate() { DoEvaluate(); }

protected:
    virtual void DoEnqueue(CalibrationSample* sample) = 0;
    virtual void DoEvaluate() = 0;
};

// The process-wide service through which construction reaches the installed metrics. It owns
// none of them; all three are empty until a host installs its own.
class ErrorEvaluatorImpl
{
public:
    ErrorEvaluatorImpl() : mergeMetric(nullptr), resolutionMetric(nullptr), calibrationMetric(nullptr) {}
    ErrorEvaluatorImpl(const ErrorEvaluatorImpl&) = delete;
    ErrorEvaluatorImpl& operator=(const ErrorEvaluatorImpl&) = delete;

    // Created on first use; a request after its destruction at exit throws std::logic_error
    // "Dead Reference Detected".
    static ErrorEvaluatorImpl& Instance();

    MergeErrorMetric* GetMergeMetric() const { return mergeMetric; }
    ResolutionErrorMetric* GetResolutionMetric() const { return resolutionMetric; }
    CalibrationErrorMetric* GetCalibrationMetric() const { return calibrationMetric; }
    void SetMergeMetric(MergeErrorMetric* metric) { mergeMetric = metric; }
    void SetResolutionMetric(ResolutionErrorMetric* metric) { resolutionMetric = metric; }
    void SetCalibrationMetric(CalibrationErrorMetric* metric) { calibrationMetric = metric; }

    // The installed metric; a construction step that needs one that is missing cannot measure
    // anything and fails with std::logic_error "no merge error metric installed" (and likewise).
    MergeErrorMetric& RequireMergeMetric() const;
    ResolutionErrorMetric& RequireResolutionMetric() const;
    CalibrationErrorMetric& RequireCalibrationMetric() const;

private:
    MergeErrorMetric* mergeMetric;
    ResolutionErrorMetric* resolutionMetric;
    CalibrationErrorMetric* calibrationMetric;
};

}}} // namespace Orvelin::Gspt::Data
