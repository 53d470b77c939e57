// Textures, material and buffer objects of the meshes the renderer draws: uploaded once per id,
// bound for every mesh of a batch.
#include "render/BillboardCloudExtension.h"
#include "render/RendererImpl.h"

#include "plant/Mesh.h"
#include "plant/Texture.h"

#include "plant/BadCast.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvelin { namespace API { namespace Render {

namespace {

// floor(255 (c / 255)^(1/2.2)) in single precision for every byte value.
const std::array<std::uint8_t, 256>& GammaTable()
{
    // The table is built once, on the first call, and every later upload shares it. For example,
    // byte 64 maps to floor(255 × 0.5335) = 136.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c)
        {
            const float v = std::floor(255.0f * std::pow(static_cast<float>(c) * 0.003921569f, 0.45454544f));
            // The value always lies between 0 and 255, so the checked conversion to a byte holds
            // for every entry.
            t[c] = Plant::CheckedCast<std::uint8_t>(v);
        }
        return t;
    }();
    return table;
}

template <class T>
GLsizeiptr ByteSize(std::size_t count)
{
    // The product is formed in 64-bit arithmetic and only then narrowed to GL's signed size type.
    // A count too large for GLsizeiptr therefore goes through the checked cast instead of wrapping
    // silently.
    return Plant::CheckedCast<GLsizeiptr>(static_cast<unsigned long long>(count) * sizeof(T));
}

// The new buffer stays bound to target. PrepareMesh rebinds the buffers it draws with afterwards.
GLuint GenBuffer(GLenum target, GLsizeiptr size, const void* data)
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, size, data, GL_STATIC_DRAW);
    return name;
}

// Byte offset inside the bound buffer, as GL's pointer arguments take it.
const void* Offset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

} // namespace

// Each texture is uploaded once per cache, keyed by its id, and bound to the active unit; a later
// call with the same id only binds. The colour and normal caches are separate maps, so a texture
// stored gamma-converted in the colour cache is never returned from the normal cache.
void RendererImpl::BindTexture(const Plant::Texture& texture, std::map<int, GLuint>& cache, bool gammaCorrect)
{
    const int key = texture.GetId();
    auto cached = cache.find(key);
    if (cached != cache.end())
    {
        glBindTexture(GL_TEXTURE_2D, cached->second);
        return;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Without shaders nothing applies the output gamma, so the colour texture carries it.
    const bool convert = gammaCorrect && !shadersEnabled;
    // This buffer is reused across mip levels to hold the converted copy.
    std::vector<std::uint8_t> corrected;
    for (std::size_t level = 0; level < texture.GetNumMipmapLevels(); ++level)
    {
        const std::uint8_t* pixels = nullptr;
        std::size_t pixelCount = 0;
        std::uint32_t width = 0, height = 0;
        texture.GetMipmap(level, pixels, pixelCount);
        texture.GetMipmapSize(level, width, height);
        // Each pixel is four RGBA bytes, so a 4 × 2 level has 8 pixels and 32 bytes.
        assert(pixelCount >= 1 && pixelCount == static_cast<std::size_t>(width) * height);
        if (convert)
        {
            const auto& table = GammaTable();
            // The conversion runs on a copy, leaving the texture's own pixels untouched. All four
            // channels go through the table, alpha included.
            corrected.assign(pixels, pixels + pixelCount * 4);
            for (std::uint8_t& byte : corrected)
                byte = table[byte];
            pixels = corrected.data();
        }
        glTexImage2D(GL_TEXTURE_2D, Plant::CheckedCast<GLint>(level), GL_RGBA8, Plant::CheckedCast<GLsizei>(width),
                     Plant::CheckedCast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // The name is cached only after every level has been uploaded.
    cache[key] = name;
}

// Sets the specular colour and shininess for both faces. The diffuse colour is then passed through
// glColor, which with colour material tracking ambient and diffuse sets both.
void RendererImpl::ApplyMaterial(const Plant::Surface& surface)
{
    const Plant::SurfaceData& data = surface.GetData();
    const GLfloat specular[4] = {data.specular[0], data.specular[1], data.specular[2], data.specular4};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    // GL refuses a shininess outside [0, 128] and would keep the previous mesh's value.
    GLfloat shininess = data.shininess;
    // The negated test also turns a NaN shininess into 0.
    if (!(shininess >= 0.0f))
        shininess = 0.0f;
    if (shininess > 128.0f)
        shininess = 128.0f;
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glColor3fv(data.diffuse);
}

// Vertex and index buffers are created once per mesh id and kept in meshBuffers; later calls
// return the stored entry.
const MeshBuffers& RendererImpl::UploadMesh(const Plant::Mesh& mesh, bool billboard)
{
    auto found = meshBuffers.find(mesh.GetId());
    if (found == meshBuffers.end())
    {
        const Plant::MeshVertex* vertices;
        const Plant::Triangle* triangles;
        std::size_t vertexCount, triangleCount;
        mesh.GetVertices(vertices, vertexCount);
        mesh.GetTriangles(triangles, triangleCount);
        MeshBuffers buffers;
        buffers.vertexBuffer = GenBuffer(GL_ARRAY_BUFFER, ByteSize<Plant::MeshVertex>(vertexCount), vertices);
        buffers.indexBuffer = GenBuffer(GL_ELEMENT_ARRAY_BUFFER, ByteSize<Plant::Triangle>(triangleCount), triangles);
        found = meshBuffers.emplace(mesh.GetId(), buffers).first;
    }
    // A mesh drawn plain before gets its morph buffer the first time it is drawn as a cloud.
    if (billboard && found->second.morphBuffer == 0)
    {
        const Plant::MorphVertex* morph = nullptr;
        std::size_t count = 0;
        BillboardCloudExtension::Instance().getMorphVertices(&mesh, &morph, &count);
        // With no morph vertices, morphBuffer stays 0, so the query is repeated on every later
        // cloud draw of this mesh.
        if (count != 0)
            found->second.morphBuffer = GenBuffer(GL_ARRAY_BUFFER, ByteSize<Plant::MorphVertex>(count), morph);
    }
    return found->second;
}

// The colour texture goes on unit 0 and the normal map on unit 1. These are the units Init assigns
// to uColorTexture and uNormalTexture.
void RendererImpl::PrepareMesh(const Plant::Mesh& mesh, bool billboard)
{
    glActiveTexture(GL_TEXTURE0);
    BindTexture(*mesh.GetReflectivityTexture(), colorTextures, true);
    if (billboard)
    {
        glActiveTexture(GL_TEXTURE1);
        BindTexture(*BillboardCloudExtension::Instance().getObjectSpaceNormalMapTexture(&mesh, 0), normalTextures, false);
    }
    else if (mesh.HasNormalMap())
    {
        glActiveTexture(GL_TEXTURE1);
        BindTexture(*mesh.GetNormalMap(), normalTextures, false);
    }
    if (const auto& surface = mesh.GetSurface())
        ApplyMaterial(*surface);

    const MeshBuffers& buffers = UploadMesh(mesh, billboard);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffers.vertexBuffer);
    // The fixed-function arrays read MeshVertex as follows: position and normal as three floats
    // each at offsets 0 and 12, texture coordinates as two floats at 24, and colour as three bytes
    // at 32.
    const GLsizei stride = sizeof(Plant::MeshVertex);
    glVertexPointer(3, GL_FLOAT, stride, Offset(0));
    glNormalPointer(GL_FLOAT, stride, Offset(12));
    glTexCoordPointer(2, GL_FLOAT, stride, Offset(24));
    glColorPointer(3, GL_UNSIGNED_BYTE, stride, Offset(32));
    if (!billboard)
        return;

    // Each morph attribute starts where the previous one's floats end: three floats take 12 bytes,
    // giving 0, 12 and 24, then two floats (8 bytes) each, giving 32 and 40. Index i pairs with
    // name i of kBillboardAttributes through billboardAttributes.
    static const GLint components[5] = {3, 3, 2, 2, 2};
    static const std::size_t offsets[5] = {0, 12, 24, 32, 40};
    // The fixed-function pointers set above keep the vertex buffer that was bound when they were
    // set. Rebinding the array buffer here therefore affects only the generic attributes.
    if (buffers.morphBuffer != 0)
        glBindBuffer(GL_ARRAY_BUFFER, buffers.morphBuffer);
    for (int i = 0; i < 5; ++i)
    {
        const GLint location = billboardAttributes[i];
        if (location < 0)
            continue;
        if (buffers.morphBuffer == 0)
        {
            // A cloud without morph vertices: the attributes keep their constant value instead
            // of reading client memory at address 0.
            glDisableVertexAttribArray(static_cast<GLuint>(location));
            continue;
        }
        glVertexAttribPointer(static_cast<GLuint>(location), components[i], GL_FLOAT, GL_FALSE,
                              sizeof(Plant::MorphVertex), Offset(offsets[i]));
    }
}

// Prepares and draws one mesh once. DrawModelLod uses it, while DrawLodRange calls PrepareMesh and
// DrawElements itself so it can draw once per instance.
void RendererImpl::BindMesh(const Plant::Mesh& mesh, bool billboard)
{
    PrepareMesh(mesh, billboard);
    DrawElements(mesh);
}

}}} // namespace Orvelin::API::Render
