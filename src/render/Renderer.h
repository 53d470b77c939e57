#pragma once
// Draws a field of plant instances with OpenGL 1.5, each at its level of detail; with OpenGL 2.0
// through the renderer's GLSL programs. Every draw call leaves the caller's GL state as it was.
#include "plant/Handles.h"

#include <cstddef>
#include <memory>

namespace Orvelin { namespace API { namespace Render {

class InstanceSet;
class RendererImpl;

// What the last DrawInstances did (tests and benchmarks read it).
struct DrawStatistics
{
    std::size_t batches = 0;
    std::size_t drawCalls = 0;
    std::size_t triangles = 0;
    std::size_t instancesSkipped = 0; // culled, or without a usable level of detail
};

class Renderer
{
public:
    // Touches no GL state; Init needs the window's context.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // std::runtime_error "cannot initialize GLew" or "OpenGL 1.5 required"; shader errors pass.
    void Init();
    void DrawInstances(const InstanceSet& instances, float lodFactor, float globalScale);
    void DrawModel(Plant::ModelHandle model, float lodValue);
    void DrawInstance(Plant::InstanceHandle instance, float lodFactor);

    void SetCullingEnabled(bool enabled);
    bool IsCullingEnabled() const;
    void ResetRenderMode();
    int GetRenderMode() const;

    // True once Init found OpenGL 2.0 and built the programs.
    bool AreShadersEnabled() const;
    const DrawStatistics& GetStatistics() const;

    RendererImpl& GetImpl() { return *impl; }

private:
    std::unique_ptr<RendererImpl> impl;
};

}}} // namespace Orvelin::API::Render
