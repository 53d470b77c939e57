#pragma once
// The renderer's state and its GL work: state bracket, batching by model and level of detail,
// and the texture, material and buffer caches of the meshes it draws.
#include "Base/OpenGL/GlewContext.h"
#include "Base/OpenGL/Program.h"
#include "plant/Handles.h"
#include "render/Renderer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { class Mesh; class Surface; class Texture; } } }

namespace Orvelin { namespace API { namespace Render {

class InstanceSet;

enum RenderMode : std::int32_t
{
    RenderModeOpaque = 0,    // alpha test, no blending
    RenderModeBlended = 1,   // alpha test and source-alpha blending
    RenderModeUntouched = 2, // no fixed-function state set, no programs
};

struct MeshBuffers
{
    GLuint vertexBuffer = 0;
    GLuint morphBuffer = 0; // made when the mesh is first drawn as a billboard cloud
    GLuint indexBuffer = 0;
};

// What BeginState saved beyond the attribute stacks.
struct SavedGlState
{
    GLint program = 0;
    GLint arrayBuffer = 0;
    GLint elementArrayBuffer = 0;
};

// One instance of a batch and its level-of-detail value.
struct BatchEntry
{
    BatchEntry(float lod, Plant::InstanceHandle instance) : lod(lod), instance(instance) {}
    float lod;
    Plant::InstanceHandle instance;
};

class RendererImpl
{
public:
    RendererImpl() = default;
    ~RendererImpl();
    RendererImpl(const RendererImpl&) = delete;
    RendererImpl& operator=(const RendererImpl&) = delete;

    void Init();
    void DrawInstances(const InstanceSet& instances, float lodFactor, float globalScale);
    void DrawModel(Plant::ModelHandle model, float lodValue);
    void DrawInstance(Plant::InstanceHandle instance, float lodFactor);

    bool cullingEnabled = false;
    RenderMode renderMode = RenderModeOpaque;
    bool shadersEnabled = false;
    bool matrixInTexCoords = false;
    DrawStatistics statistics;

    // Texture, material and buffers of one mesh (with billboard: the morph buffer and the
    // attributes of the billboard program too); no draw.
    void PrepareMesh(const Plant::Mesh& mesh, bool billboard);
    // PrepareMesh, then one draw of the whole mesh.
    void BindMesh(const Plant::Mesh& mesh, bool billboard);
    void BindTexture(const Plant::Texture& texture, std::map<int, GLuint>& cache, bool gammaCorrect);
    static void ApplyMaterial(const Plant::Surface& surface);

private:
    struct StateBracket;
    SavedGlState BeginState(RenderMode mode);
    void EndState(const SavedGlState& saved);
    void DrawLodRange(unsigned firstLevel, Plant::ModelHandle model, unsigned lastLevel,
                      float globalScale, int pass);
    void DrawModelLod(Plant::ModelHandle model, float lod);
    void DrawInstanceUnbracketed(Plant::InstanceHandle instance, float lodFactor);
    bool IsInstanceVisible(Plant::InstanceHandle instance);
    void UseProgram(Base::OpenGL::Program& program);
    void SelectMeshProgram(bool billboard, float globalScale);
    void LoadInstanceMatrix(const float matrix[16]);
    void LoadInstanceMatrix(Plant::InstanceHandle instance);
    void UnloadInstanceMatrix();
    void DrawElements(const Plant::Mesh& mesh);
    const MeshBuffers& UploadMesh(const Plant::Mesh& mesh, bool billboard);

    Base::OpenGL::ContextRecord glewContext;
    std::unique_ptr<Base::OpenGL::Program> meshProgram;
    std::unique_ptr<Base::OpenGL::Program> billboardProgram;
    std::map<int, MeshBuffers> meshBuffers;
    std::map<int, GLuint> colorTextures;
    std::map<int, GLuint> normalTextures;
    GLint billboardAttributes[5] = {-1, -1, -1, -1, -1};
    bool hasGl20 = false;

    // The current batch, sorted by level of detail (stable: equal values keep their order).
    std::vector<BatchEntry> batch;
};

// Uniform setters by name, looked up in the program in use.
void SetUniformInt(Base::OpenGL::Program& program, const char* name, int value);
void SetUniformFloat(Base::OpenGL::Program& program, const char* name, float value);
void SetGlobalScale(Base::OpenGL::Program& program, double scale);

}}} // namespace Orvelin::API::Render
