/*
 * Draws plant models and instance fields either with fixed-function OpenGL or, once Init has built
 * them, with a mesh program and a billboard-cloud program. Init also sets hasGl20 and
 * shadersEnabled, which every later draw reads. Each draw call brackets its work with BeginState
 * and EndState, which push the caller's attributes and save its program and buffer bindings.
 * DrawInstances walks the instance set in runs of one model, culls each instance with ViewVolume,
 * collects the survivors with their level of detail in the member batch, sorts it and passes it to
 * DrawLodRange once per pass. DrawModel and DrawInstance go through DrawModelLod instead, which
 * draws a single model at one level value.
 */
#include "render/RendererImpl.h"

#include "Base/Misc/GlslText.h"
#include "Base/OpenGL/Shader.h"
#include "plant/LevelOfDetail.h"
#include "plant/Mesh.h"
#include "render/BillboardCloudExtension.h"
#include "render/InstanceSet.h"
#include "render/Shaders.h"

#include "plant/BadCast.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Render {

using Base::OpenGL::Program;
using Base::OpenGL::Shader;

namespace {

// These are the billboard program's generic attributes, in the order PrepareMesh reads them from
// the morph buffer. UseProgram looks up their locations.
const char* const kBillboardAttributes[5] = {"aPosition2", "aNormal2", "aTexCoord2", "aTexCoordNrm", "aTexCoordNrm2"};

// Every attribute group and every client attribute group.
const GLbitfield kAllAttribBits = 0x000FFFFF;
const GLbitfield kAllClientAttribBits = 0xFFFFFFFF;

unsigned ToUnsigned(double value)
{
    return Plant::CheckedCast<unsigned>(value);
}

std::unique_ptr<Program> BuildProgram(const std::string& vertexSource, const std::string& fragmentSource)
{
    auto program = std::make_unique<Program>();
    program->AttachShader(std::make_unique<Shader>(icu::UnicodeString::fromUTF8(vertexSource), Shader::Vertex));
    program->AttachShader(std::make_unique<Shader>(icu::UnicodeString::fromUTF8(fragmentSource), Shader::Fragment));
    program->Link();
    return program;
}

// The camera matrices and the view scale one draw call culls with.
struct ViewVolume
{
    double projection[16];
    double modelview[16];
    bool depthSign;
    double viewScale;

    explicit ViewVolume(double globalScale)
    {
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        // With a usual GL projection, projection[10] is negative and visible points have negative
        // eye-space z. The sign decides which side of the camera counts as behind it.
        depthSign = projection[10] < 0.0;
        const double* m = modelview;
        // This is the sum of squares of the modelview's upper-left 3×3. For a uniform scale s it
        // is 3s², and sqrt(0.33 × 3s²) ≈ 0.995s, so s = 2 gives a view scale of about 1.99 times
        // globalScale.
        const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[4] * m[4] + m[5] * m[5] + m[6] * m[6] +
                           m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
        viewScale = static_cast<float>(std::sqrt(static_cast<double>(0.33f) * sum) * globalScale);
    }

    // Screen-space bounding circle of an instance against the slightly widened unit square.
    bool IsVisible(const float matrix[16], float instanceScale, double extent) const
    {
        // The bounding radius in eye units is the instance scale times the view scale times the
        // model's largest box side.
        const double r = instanceScale * viewScale * extent;
        // Only the instance's origin is transformed: its translation, held in elements 12 to 14 of
        // the column-major matrix. The circle around that point stands in for the whole model.
        const double p[4] = {matrix[12], matrix[13], matrix[14], 1.0};
        double q[4];
        for (int row = 0; row < 4; ++row)
            q[row] = modelview[row] * p[0] + modelview[4 + row] * p[1] + modelview[8 + row] * p[2] + modelview[12 + row] * p[3];
        // Rejects a sphere lying wholly behind the camera before the division by w below.
        if (depthSign ? q[2] - r > 0.0 : q[2] + r < 0.0)
            return false;
        const double* P = projection;
        // The projected radius treats the radius as a y offset at the centre's depth and passes it
        // through the projection's y and w rows.
        const double rr = (P[5] * r + P[9] * q[2] + P[13]) / (P[7] * r + P[11] * q[2] + P[15]);
        double c[4];
        for (int row = 0; row < 4; ++row)
            c[row] = P[row] * q[0] + P[4 + row] * q[1] + P[8 + row] * q[2] + P[12 + row] * q[3];
        const double x = c[0] / c[3];
        const double y = c[1] / c[3];
        const double limit = static_cast<double>(1.01f);
        // The instance counts as visible unless its circle lies entirely beyond one side of the
        // square [-1.01, 1.01].
        return !(x - rr > limit || x + rr < -limit || y - rr > limit || y + rr < -limit);
    }
};

// Returns the largest side of the model's bounding box; for example, a 2 × 5 × 3 box gives 5.
double LargestExtent(Plant::ModelHandle model)
{
    double extent = static_cast<double>(Plant::GetBoundingBoxMax(model, 0)) - Plant::GetBoundingBoxMin(model, 0);
    const double dy = static_cast<double>(Plant::GetBoundingBoxMax(model, 1)) - Plant::GetBoundingBoxMin(model, 1);
    const double dz = static_cast<double>(Plant::GetBoundingBoxMax(model, 2)) - Plant::GetBoundingBoxMin(model, 2);
    if (dy > extent)
        extent = dy;
    if (dz > extent)
        extent = dz;
    return extent;
}

// A mesh without vertices or without triangles has nothing to draw, and both draw paths skip it.
bool IsEmpty(const Plant::Mesh& mesh)
{
    const Plant::MeshVertex* vertices;
    const Plant::Triangle* triangles;
    std::size_t vertexCount, triangleCount;
    mesh.GetVertices(vertices, vertexCount);
    mesh.GetTriangles(triangles, triangleCount);
    return vertexCount == 0 || triangleCount == 0;
}

// A run of one model longer than this is split into several batches, each sorted and drawn on its
// own.
const std::size_t kBatchSize = 1024;

} // namespace

// The program must be current, since glUniform acts on the current program.
void SetUniformInt(Program& program, const char* name, int value)
{
    glUniform1i(program.GetUniformLocation(name), value);
}

void SetUniformFloat(Program& program, const char* name, float value)
{
    glUniform1f(program.GetUniformLocation(name), Base::OpenGL::ClampUniformFloat(value));
}

void SetGlobalScale(Program& program, double scale)
{
    Program::SetUniform(program.GetUniformLocation("uGlobalScale"), scale);
}

RendererImpl::~RendererImpl() = default;

void RendererImpl::Init()
{
    glewContext.MakeCurrent();
    glewContextInit(glewContext.Get());
    if (glewContextInit(glewContext.Get()) != GLEW_OK)
        throw std::runtime_error("cannot initialize GLew");
    if (!GLEW_VERSION_1_5)
        throw std::runtime_error("OpenGL 1.5 required");
    hasGl20 = GLEW_VERSION_2_0 != 0;

    // PopOnExit undoes Init's own state changes, both on return and when an exception is thrown.
    glPushAttrib(kAllAttribBits);
    glPushClientAttrib(kAllClientAttribBits);
    struct PopOnExit
    {
        ~PopOnExit()
        {
            glPopClientAttrib();
            glPopAttrib();
        }
    } pop;

    // RenderModeUntouched, or a context older than 2.0, leaves rendering fixed-function.
    if (!hasGl20 || renderMode == RenderModeUntouched)
    {
        shadersEnabled = false;
        return;
    }
    shadersEnabled = true;
    GLint coordinateSets = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &coordinateSets);
    // Six coordinate sets are needed because LoadInstanceMatrix writes the four matrix columns to
    // sets 2 to 5, after units 0 and 1 used for the colour texture and normal map.
    matrixInTexCoords = coordinateSets >= 6;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    struct RestoreProgram
    {
        GLint program;
        // This restore runs last, so the program current before Init is current again even though
        // each build ends with glUseProgram(0). It also runs when building a shader throws.
        ~RestoreProgram() { glUseProgram(static_cast<GLuint>(program)); }
    } restore{previous};

    meshProgram = BuildProgram(MeshVertexSource(matrixInTexCoords), MeshFragmentSource());
    UseProgram(*meshProgram);
    // The samplers read texture units 0 and 1, the units PrepareMesh binds the colour texture and
    // normal map to.
    SetUniformInt(*meshProgram, "uColorTexture", 0);
    SetUniformInt(*meshProgram, "uNormalTexture", 1);
    glUseProgram(0);

    billboardProgram = BuildProgram(BillboardVertexSource(matrixInTexCoords), BillboardFragmentSource());
    UseProgram(*billboardProgram);
    SetUniformInt(*billboardProgram, "uColorTexture", 0);
    SetUniformInt(*billboardProgram, "uNormalTexture", 1);
    glUseProgram(0);
}

void RendererImpl::UseProgram(Program& program)
{
    // A program marked dirty is relinked before it is made current.
    if (program.IsDirty())
        program.Link();
    glUseProgram(program.GetHandle());
    // The billboard attribute locations are refreshed on every use of that program, so they match
    // its latest link. PrepareMesh and SelectMeshProgram skip any negative location.
    if (&program == billboardProgram.get())
        for (int i = 0; i < 5; ++i)
            billboardAttributes[i] = program.GetAttributeLocation(kBillboardAttributes[i]);
}

// Pushes the caller's attributes and saves the current program and the two buffer bindings, which
// EndState sets back after popping. The program is queried only with 2.0, where programs exist.
SavedGlState RendererImpl::BeginState(RenderMode mode)
{
    glewContext.MakeCurrent();
    glPushAttrib(kAllAttribBits);
    glPushClientAttrib(kAllClientAttribBits);
    SavedGlState saved;
    if (hasGl20)
        glGetIntegerv(GL_CURRENT_PROGRAM, &saved.program);
    // Buffer objects exist from 1.5 on, which Init requires.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &saved.elementArrayBuffer);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &saved.arrayBuffer);
    // RenderModeUntouched keeps the caller's polygon, depth, alpha, blend and lighting state. The
    // other modes set the state the plant meshes are drawn with: opaque mode without blending, and
    // the rest with alpha blending.
    if (mode != RenderModeUntouched)
    {
        glPolygonMode(GL_FRONT, GL_FILL);
        glPolygonMode(GL_BACK, GL_FILL);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.5f);
        if (mode == RenderModeOpaque)
            glDisable(GL_BLEND);
        else
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
        glEnable(GL_COLOR_MATERIAL);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
    }
    // These are the four fixed-function arrays that PrepareMesh points into the vertex buffer.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    return saved;
}

// Pops first, then restores the program and buffer bindings saved by BeginState.
void RendererImpl::EndState(const SavedGlState& saved)
{
    glPopClientAttrib();
    glPopAttrib();
    if (hasGl20)
        glUseProgram(static_cast<GLuint>(saved.program));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved.arrayBuffer));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(saved.elementArrayBuffer));
}

void RendererImpl::DrawInstances(const InstanceSet& instances, float lodFactor, float globalScale)
{
    // The statistics describe this call only.
    statistics = DrawStatistics();
    const SavedGlState saved = BeginState(renderMode);
    // When the call is left, including by an exception, Bracket pops the modelview and then calls
    // EndState. It is created right after the push, so the push and pop stay paired.
    struct Bracket
    {
        RendererImpl* self;
        SavedGlState saved;
        ~Bracket()
        {
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            self->EndState(saved);
        }
    };
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    Bracket bracket{this, saved};

    const ViewVolume view(globalScale);
    const float lodScale = lodFactor * globalScale;
    const Plant::InstanceHandle* const handles = instances.data();
    const std::size_t count = instances.size();
    std::size_t current = 0;
    // Each pass of this loop handles one batch: consecutive instances of one model, at most
    // kBatchSize of them.
    while (current < count)
    {
        const Plant::ModelHandle model = Plant::GetInstanceModel(handles[current]);
        const int maxLevel = Plant::GetMaxLodLevel(model);
        const double extent = cullingEnabled ? LargestExtent(model) : 0.0;
        batch.clear();
        // The batch's level range: floor of its smallest value, ceiling of its largest.
        float lowest = std::numeric_limits<float>::infinity();
        float highest = -std::numeric_limits<float>::infinity();
        // The loop stops at a different model without advancing current, so the next batch starts
        // at that instance. Culled and skipped instances still advance current.
        for (; current < count && batch.size() < kBatchSize; ++current)
        {
            // A field larger than the caches would otherwise wait for memory at every instance.
            Plant::PrefetchAhead(handles, current, count);
            const Plant::InstanceHandle instance = handles[current];
            if (Plant::GetInstanceModel(instance) != model)
                break;
            if (cullingEnabled)
            {
                float matrix[16];
                Plant::GetInstanceMatrix(instance, matrix);
                if (!view.IsVisible(matrix, Plant::GetInstanceScale(instance), extent))
                {
                    ++statistics.instancesSkipped;
                    continue;
                }
            }
            const float lod = Plant::GetInstanceLodLevel(instance, lodScale);
            // A model without levels has nothing to draw, and a NaN would break the ordering.
            if (maxLevel < 0 || std::isnan(lod))
            {
                ++statistics.instancesSkipped;
                continue;
            }
            lowest = std::min(lowest, lod);
            highest = std::max(highest, lod);
            batch.emplace_back(lod, instance);
        }
        // Every instance of this batch was culled or skipped, and current has already moved past
        // them.
        if (batch.empty())
            continue;
        // For example, levels 0.3, 1.7 and 2.2 give firstLevel 0 and lastLevel 3, which is then
        // cut to maxLevel when that is smaller, say 2.
        const unsigned firstLevel = std::min(1000u, ToUnsigned(std::floor(lowest)));
        unsigned lastLevel = ToUnsigned(std::ceil(highest));
        lastLevel = std::min(lastLevel, static_cast<unsigned>(maxLevel));
        // Ascending level of detail, equal values in set order. Fields of one distance or one
        // level come sorted already.
        const auto byLod = [](const BatchEntry& a, const BatchEntry& b) { return a.lod < b.lod; };
        if (!std::is_sorted(batch.begin(), batch.end(), byLod))
            std::stable_sort(batch.begin(), batch.end(), byLod);
        ++statistics.batches;
        // Meshes flagged for pass 1 are drawn for the whole batch before the meshes of pass 0.
        DrawLodRange(firstLevel, model, lastLevel, globalScale, 1);
        DrawLodRange(firstLevel, model, lastLevel, globalScale, 0);
    }
}

// With matrixInTexCoords, the four columns become the current texture coordinates of sets 2 to 5
// for the program to read, and nothing is pushed. Otherwise the matrix is pushed onto the
// modelview. Every call must be paired with UnloadInstanceMatrix.
void RendererImpl::LoadInstanceMatrix(const float matrix[16])
{
    if (matrixInTexCoords)
    {
        glMultiTexCoord4fv(GL_TEXTURE2, matrix);
        glMultiTexCoord4fv(GL_TEXTURE3, matrix + 4);
        glMultiTexCoord4fv(GL_TEXTURE4, matrix + 8);
        glMultiTexCoord4fv(GL_TEXTURE5, matrix + 12);
    }
    else
    {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(matrix);
    }
}

void RendererImpl::LoadInstanceMatrix(Plant::InstanceHandle instance)
{
    float matrix[16];
    Plant::GetInstanceMatrix(instance, matrix);
    LoadInstanceMatrix(matrix);
}

// Pops only when LoadInstanceMatrix pushed.
void RendererImpl::UnloadInstanceMatrix()
{
    if (!matrixInTexCoords)
        glPopMatrix();
}

// Makes the chosen program current and sets its global scale. It also resets the alpha reference
// that cross-fades change, enables texturing on unit 1 only for clouds, and switches the billboard
// attribute arrays on or off to match.
void RendererImpl::SelectMeshProgram(bool billboard, float globalScale)
{
    Program& program = billboard ? *billboardProgram : *meshProgram;
    UseProgram(program);
    glUniform1f(program.GetUniformLocation("uGlobalScale"), Base::OpenGL::ClampUniformFloat(globalScale));
    glAlphaFunc(GL_GREATER, 0.5f);
    glActiveTexture(GL_TEXTURE1);
    if (billboard)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    for (GLint location : billboardAttributes)
    {
        if (location < 0)
            continue;
        if (billboard)
            glEnableVertexAttribArray(static_cast<GLuint>(location));
        else
            glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
}

// Draws every level from firstLevel to lastLevel for the sorted batch, mesh by mesh, taking only
// meshes whose pass flag equals pass.
void RendererImpl::DrawLodRange(unsigned firstLevel, Plant::ModelHandle model, unsigned lastLevel,
                                float globalScale, int pass)
{
    const BillboardCloudExtensionImpl& extension = BillboardCloudExtension::Instance();
    const bool hasBillboardCloud = extension.hasBillboardCloudLod(model);
    auto levelBegins = [this](unsigned level) {
        // Because the batch is sorted by lod, this returns the first entry whose lod is at least
        // level. For example, lods 0.3, 0.9, 1.2 and 2.0 give level 1 the range from 1.2 up to,
        // but not including, 2.0.
        return std::lower_bound(batch.begin(), batch.end(), static_cast<float>(level),
                                [](const BatchEntry& e, float value) { return e.lod < value; });
    };
    for (unsigned level = firstLevel; level <= lastLevel; ++level)
    {
        const int levelIndex = static_cast<int>(level);
        const std::size_t meshCount = Plant::GetNumMeshes(model, levelIndex);
        // The instances whose level is this one: floor(lod) == level.
        const auto levelFirst = levelBegins(level);
        const auto levelLast = levelBegins(level + 1);
        for (std::size_t index = 0; index < meshCount; ++index)
        {
            const Plant::Mesh& mesh = *Plant::GetMesh(model, index, levelIndex);
            // A mesh is drawn as a cloud only with shaders, above level 0, when it has
            // object-space normal-map levels and the model has a cloud level of detail.
            const bool billboard = shadersEnabled && level > 0 &&
                                   extension.getNumObjectSpaceNormalMapMipmapLevels(&mesh) != 0 && hasBillboardCloud;
            if (mesh.GetPassFlag() != pass || IsEmpty(mesh))
                continue;
            if (shadersEnabled)
                SelectMeshProgram(billboard, globalScale);
            PrepareMesh(mesh, billboard);

            // Without shaders, and for meshes whose pass flag is 0, there is no cross-fade, so
            // each instance of this level is drawn as is.
            if (!shadersEnabled || !mesh.GetPassFlag())
            {
                // No per-instance state: only the instances of this level are visited.
                for (auto entry = levelFirst; entry != levelLast; ++entry)
                {
                    LoadInstanceMatrix(entry->instance);
                    DrawElements(mesh);
                    UnloadInstanceMatrix();
                }
                continue;
            }

            // Cross-fade between the full geometry and the billboard clouds: the alpha reference
            // (and for clouds the morph position) follows every instance of the batch in order,
            // drawn or not, so each drawn instance sees the settings of the walk so far.
            const GLint lodLocation = billboard ? billboardProgram->GetUniformLocation("uLod") : -1;
            float previousLod = -1.0f;
            for (const BatchEntry& entry : batch)
            {
                const float lod = entry.lod;
                if (billboard)
                {
                    // Cloud fade-in: the alpha reference 0.7/a falls as lod rises. Lod 0.65 gives
                    // a = 0.5 and a reference of 1.4, which GL clamps to 1 so no fragment passes;
                    // lod 0.8 gives a ≈ 1 and a reference of about 0.7. The uniform and reference
                    // change only when lod differs from the last value set.
                    if (lod > 0.5f && std::fabs(previousLod - lod) > 1e-5f)
                    {
                        const float a = std::min((lod - 0.5f) * 3.3333333f, 1.0f);
                        glUniform1f(lodLocation, Base::OpenGL::ClampUniformFloat(std::max(lod, 1.0f)));
                        glAlphaFunc(GL_GREATER, 0.7f / a);
                        previousLod = lod;
                    }
                }
                else if (lod < 1.0f && hasBillboardCloud)
                {
                    // Geometry fade-out as lod nears 1: lod 0.8 gives b = 0.2 and a reference of
                    // 0.625, while lod 0.875 gives b = 0.5 and a reference of 1.0, which no
                    // fragment passes.
                    const float b = std::max((lod - 0.75f) * 4.0f, 0.0f);
                    glAlphaFunc(GL_GREATER, 0.5f / (1.0f - b));
                }
                // Besides its own level, an instance with lod between 0.5 and 1 also gets the
                // level-1 clouds while its level-0 geometry fades out.
                const bool draw = std::floor(lod) == static_cast<float>(level) ||
                                  (level == 1 && lod > 0.5f && lod < 1.0f && billboard);
                if (!draw)
                    continue;
                LoadInstanceMatrix(entry.instance);
                DrawElements(mesh);
                UnloadInstanceMatrix();
            }
        }
    }
}

// Draws from the bound element buffer, three unsigned int indices per triangle, and adds the call
// and its triangles to the statistics.
void RendererImpl::DrawElements(const Plant::Mesh& mesh)
{
    const Plant::Triangle* triangles;
    std::size_t count;
    mesh.GetTriangles(triangles, count);
    const GLsizei indices = Plant::CheckedCast<GLsizei>(static_cast<unsigned long long>(count) * 3u);
    glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_INT, nullptr);
    ++statistics.drawCalls;
    statistics.triangles += count;
}

// Draws levels from floor(lod) up to lod raised to at least 1 and capped at maxLevel. Lod 0.8 with
// maxLevel 3 draws levels 0 and 1, while lod 5.2 with maxLevel 3 gives first 5 above last 3 and
// draws nothing.
void RendererImpl::DrawModelLod(Plant::ModelHandle model, float lod)
{
    const int maxLevel = Plant::GetMaxLodLevel(model);
    if (maxLevel < 0 || std::isnan(lod))
        return;
    const unsigned first = ToUnsigned(std::floor(lod));
    const unsigned last = ToUnsigned(std::min(std::max(lod, 1.0f), static_cast<float>(maxLevel)));
    if (first > last)
        return;
    const BillboardCloudExtensionImpl& extension = BillboardCloudExtension::Instance();
    for (unsigned level = first; level <= last; ++level)
    {
        const int levelIndex = static_cast<int>(level);
        const std::size_t meshCount = Plant::GetNumMeshes(model, levelIndex);
        for (std::size_t index = 0; index < meshCount; ++index)
        {
            const Plant::Mesh& mesh = *Plant::GetMesh(model, index, levelIndex);
            if (IsEmpty(mesh))
                continue;
            // Without shaders, every mesh of the range is drawn plain, with no fading.
            if (!shadersEnabled)
            {
                BindMesh(mesh, false);
                continue;
            }
            if (!extension.hasBillboardCloudLod(model) || !mesh.GetPassFlag())
            {
                SelectMeshProgram(false, 1.0f);
                BindMesh(mesh, false);
                continue;
            }
            // While lod is under 1, the lower level fades out as in DrawLodRange: lod 0.8 gives f
            // = 0.8 and a reference of 0.625.
            if (lod < 1.0f && level == first)
            {
                const float f = 1.0f - std::max(0.0f, (lod - 0.75f) * 4.0f);
                SelectMeshProgram(false, 1.0f);
                glAlphaFunc(GL_GREATER, 0.5f / f);
                BindMesh(mesh, false);
            }
            if (lod > 0.5f && level > 0)
            {
                const float a = std::min((lod - 0.5f) * 3.3333333f, 1.0f);
                // The billboard program must be current before its uLod uniform can be set.
                // SelectMeshProgram then makes it current again and resets the alpha reference,
                // which the following line overrides.
                UseProgram(*billboardProgram);
                SetUniformFloat(*billboardProgram, "uLod", std::max(lod, 1.0f));
                SelectMeshProgram(true, 1.0f);
                glAlphaFunc(GL_GREATER, 0.7f / a);
                BindMesh(mesh, true);
            }
        }
    }
}

// BeginState now, EndState when the draw call is left, also by an exception.
struct RendererImpl::StateBracket
{
    explicit StateBracket(RendererImpl& impl) : impl(impl), saved(impl.BeginState(impl.renderMode)) {}
    ~StateBracket() { impl.EndState(saved); }
    RendererImpl& impl;
    SavedGlState saved;
};

void RendererImpl::DrawModel(Plant::ModelHandle model, float lodValue)
{
    const StateBracket bracket(*this);
    // The instanced programs read the world matrix from texture coordinates: the model is drawn
    // where the modelview puts it, as without them.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (matrixInTexCoords)
        LoadInstanceMatrix(identity);
    DrawModelLod(model, lodValue);
}

void RendererImpl::DrawInstance(Plant::InstanceHandle instance, float lodFactor)
{
    const StateBracket bracket(*this);
    DrawInstanceUnbracketed(instance, lodFactor);
}

// Unload pops the instance matrix when DrawModelLod returns or throws.
void RendererImpl::DrawInstanceUnbracketed(Plant::InstanceHandle instance, float lodFactor)
{
    // Culled against the camera alone, before the instance's matrix joins the modelview.
    if (cullingEnabled && !IsInstanceVisible(instance))
        return;
    float matrix[16];
    Plant::GetInstanceMatrix(instance, matrix);
    LoadInstanceMatrix(matrix);
    struct Unload
    {
        RendererImpl* self;
        ~Unload() { self->UnloadInstanceMatrix(); }
    } unload{this};
    DrawModelLod(Plant::GetInstanceModel(instance), Plant::GetInstanceLodLevel(instance, lodFactor));
}

// Culls with a global scale of 1 against the current camera matrices.
bool RendererImpl::IsInstanceVisible(Plant::InstanceHandle instance)
{
    float matrix[16];
    Plant::GetInstanceMatrix(instance, matrix);
    const ViewVolume view(1.0);
    return view.IsVisible(matrix, Plant::GetInstanceScale(instance), LargestExtent(Plant::GetInstanceModel(instance)));
}

}}} // namespace Orvelin::API::Render
