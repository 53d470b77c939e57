/*
 * Holds the vertex ordering, the texel alpha helpers and the archive layout of a billboard cloud
 * mesh. The constructor moves the given vectors in, then rewrites the alpha of each texel of the
 * first texture set through SetPixelAlpha. Both serialize functions refuse archives of a newer
 * version before touching any field, then read or write the fields in one fixed order. They are
 * instantiated here for every archive kind that Archives.h lists.
 */
#include "gspt/BillboardCloudMesh.h"

#include <boost/numeric/conversion/cast.hpp>

#include "gspt/Archives.h"
#include "gspt/Mesh.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {
// Three-way comparison using only operator<; the first differing element decides. For example,
// (1,5) against (1,3) gives 1 at i=1. All V::Size elements being equal gives 0.
template <class V>
int CompareVectors(const V& a, const V& b)
{
    for (unsigned i = 0; i < V::Size; ++i)
    {
        if (a[i] < b[i])
            return -1;
        if (b[i] < a[i])
            return 1;
    }
    return 0;
}
} // namespace

bool operator<(const BillboardCloudMesh::Vertex& a, const BillboardCloudMesh::Vertex& b)
{
    // The first nonzero result decides, in member order. Equal vertices fall through to false,
    // which is what lets the header's operator== treat them as equal.
    const int order[] = {CompareVectors(a.position, b.position), CompareVectors(a.normal, b.normal),
                         CompareVectors(a.texCoord, b.texCoord), CompareVectors(a.texCoord2, b.texCoord2),
                         CompareVectors(a.color, b.color),       CompareVectors(a.position2, b.position2),
                         CompareVectors(a.normal2, b.normal2),   CompareVectors(a.texCoordB, b.texCoordB),
                         CompareVectors(a.texCoord2B, b.texCoord2B)};
    for (int c : order)
        if (c != 0)
            return c < 0;
    return false;
}

template <class Archive>
void BillboardCloudMesh::Vertex::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<BillboardCloudMesh::Vertex>(ar, version);
    using boost::serialization::make_nvp;
    // This order is the stored layout: reordering or inserting fields changes what existing
    // archives decode into.
    ar & make_nvp("position", position);
    ar & make_nvp("normal", normal);
    ar & make_nvp("texCoord", texCoord);
    ar & make_nvp("texCoord2", texCoord2);
    ar & make_nvp("color", color);
    ar & make_nvp("position2", position2);
    ar & make_nvp("normal2", normal2);
    ar & make_nvp("texCoordB", texCoordB);
    ar & make_nvp("texCoord2B", texCoord2B);
}

// Truncates, so 200 and 128 give 25600 / 255 = 100.
unsigned char MultiplyBytes(unsigned a, unsigned b)
{
    return boost::numeric_cast<unsigned char>(a * b / 255u);
}

void SetPixelAlpha(Base::Image::PixelRgbaPremultiplied& pixel, unsigned char alpha)
{
    // The old alpha has to be read before it is overwritten, because un-premultiplying needs it.
    const unsigned oldAlpha = pixel.channels[3];
    unsigned char straight[3];
    for (unsigned i = 0; i < 3; ++i)
        straight[i] = oldAlpha == 0 ? 0 : boost::numeric_cast<unsigned char>(pixel.channels[i] * 255u / oldAlpha);
    pixel.channels[3] = alpha;
    for (unsigned i = 0; i < 3; ++i)
        pixel.channels[i] = static_cast<unsigned char>(straight[i] * unsigned(alpha) / 255u);
}

BillboardCloudMesh::BillboardCloudMesh(std::unique_ptr<Vertices> vertexList, std::unique_ptr<Triangles> triangleList,
                                       const Base::Math::Vector3f& diffuse, const Base::Math::Vector3f& specular,
                                       float shininessValue, std::unique_ptr<Textures> textureList,
                                       std::unique_ptr<Textures> textureList2)
    : diffuseColor(diffuse), specularColor(specular), shininess(shininessValue), alphaThreshold(0.5f)
{
    TakeOverContents(vertices, std::move(vertexList));
    TakeOverContents(triangles, std::move(triangleList));
    TakeOverContents(textures, std::move(textureList));
    TakeOverContents(textures2, std::move(textureList2));
    // Only the first texture set is binarized. For example, (60,30,0,128) un-premultiplies to
    // (119,59,0) and is stored as (119,59,0,255). A texel with alpha 127 becomes all zeros.
    for (Texture& texture : textures)
        for (auto& pixel : texture.GetPixels())
            SetPixelAlpha(pixel, pixel.GetAlpha() >= 128 ? 255 : 0);
}

template <class Archive>
void BillboardCloudMesh::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<BillboardCloudMesh>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("vertices", vertices);
    ar & make_nvp("triangles", triangles);
    ar & make_nvp("diffuseColor", diffuseColor);
    ar & make_nvp("specularColor", specularColor);
    ar & make_nvp("shininess", shininess);
    ar & make_nvp("textures", textures);
    ar & make_nvp("textures2", textures2);
    // alphaThreshold is the last field, after both texture sets.
    ar & make_nvp("alphaThreshold", alphaThreshold);
}

// The templates are defined only in this file, so each archive kind the program reads or writes
// with needs its instantiation here.
GSPT_INSTANTIATE_SERIALIZE(BillboardCloudMesh::Vertex)
GSPT_INSTANTIATE_SERIALIZE(BillboardCloudMesh)

}}} // namespace Orvelin::Gspt::Data
