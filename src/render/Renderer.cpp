/*
 * Forwards each Renderer call to the RendererImpl it owns. The culling and render-mode accessors
 * read or write the implementation's fields directly, so a change takes effect at the next draw
 * call.
 */
#include "render/Renderer.h"

#include "render/RendererImpl.h"

namespace Orvelin { namespace API { namespace Render {

Renderer::Renderer() : impl(std::make_unique<RendererImpl>()) {}
Renderer::~Renderer() = default;

void Renderer::Init() { impl->Init(); }
void Renderer::DrawInstances(const InstanceSet& instances, float lodFactor, float globalScale)
{
    impl->DrawInstances(instances, lodFactor, globalScale);
}
void Renderer::DrawModel(Plant::ModelHandle model, float lodValue) { impl->DrawModel(model, lodValue); }
void Renderer::DrawInstance(Plant::InstanceHandle instance, float lodFactor) { impl->DrawInstance(instance, lodFactor); }
void Renderer::SetCullingEnabled(bool enabled) { impl->cullingEnabled = enabled; }
bool Renderer::IsCullingEnabled() const { return impl->cullingEnabled; }
// Returns to opaque drawing, the mode in which BeginState disables blending.
void Renderer::ResetRenderMode() { impl->renderMode = RenderModeOpaque; }
int Renderer::GetRenderMode() const { return impl->renderMode; }
bool Renderer::AreShadersEnabled() const { return impl->shadersEnabled; }
const DrawStatistics& Renderer::GetStatistics() const { return impl->statistics; }

}}} // namespace Orvelin::API::Render
