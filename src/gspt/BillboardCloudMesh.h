#pragma once
#include <memory>
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Image/ImageLinear.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Gspt { namespace Data {

// One textured mesh of a billboard cloud: a few quads whose texture alpha cuts out the leaves.
class BillboardCloudMesh
{
public:
    struct Vertex
    {
        Base::Math::Vector<Base::Math::LengthF, 3> position;
        Base::Math::Vector3f normal;
        Base::Math::Vector2f texCoord;
        Base::Math::Vector2f texCoord2;
        Base::Math::Vector4ub color;
        Base::Math::Vector<Base::Math::LengthF, 3> position2;
        Base::Math::Vector3f normal2;
        Base::Math::Vector2f texCoordB;
        Base::Math::Vector2f texCoord2B;

        // Lexicographic over the members in declaration order, element by element.
        friend bool operator<(const Vertex& a, const Vertex& b);
        friend bool operator>(const Vertex& a, const Vertex& b) { return b < a; }
        friend bool operator==(const Vertex& a, const Vertex& b) { return !(a < b) && !(b < a); }
        friend bool operator!=(const Vertex& a, const Vertex& b) { return !(a == b); }

        template <class Archive>
        void serialize(Archive& ar, const unsigned int version);
    };

    using Vertices = std::vector<Vertex>;
    using Triangles = std::vector<Base::Math::Vector3u>;
    using Texture = Base::Image::ImageRgbaPremultiplied;
    using Textures = std::vector<Texture>;

    // Empty vectors, zero colours and shininess, alpha threshold 0.5.
    BillboardCloudMesh() = default;
    // Takes over the vectors; the alpha of every texel of `textures` becomes 0 or 255 (at least
    // 128 counts as opaque), `textures2` is taken unchanged; the alpha threshold is 0.5.
    // A texel whose colour exceeds its alpha throws boost::numeric::positive_overflow.
    BillboardCloudMesh(std::unique_ptr<Vertices> vertices, std::unique_ptr<Triangles> triangles,
                       const Base::Math::Vector3f& diffuseColor, const Base::Math::Vector3f& specularColor,
                       float shininess, std::unique_ptr<Textures> textures, std::unique_ptr<Textures> textures2);

    const Vertices& GetVertices() const { return vertices; }
    const Triangles& GetTriangles() const { return triangles; }
    const Textures& GetTextures() const { return textures; }
    const Textures& GetTextures2() const { return textures2; }
    Base::Math::Vector3f GetDiffuseColor() const { return diffuseColor; }
    Base::Math::Vector3f GetSpecularColor() const { return specularColor; }
    float GetShininess() const { return shininess; }
    float GetAlphaThreshold() const { return alphaThreshold; }
    void SetAlphaThreshold(float value) { alphaThreshold = value; }

    friend bool operator==(const BillboardCloudMesh& a, const BillboardCloudMesh& b)
    {
        return a.vertices == b.vertices && a.triangles == b.triangles && a.diffuseColor == b.diffuseColor &&
               a.specularColor == b.specularColor && a.shininess == b.shininess && a.textures == b.textures &&
               a.textures2 == b.textures2 && a.alphaThreshold == b.alphaThreshold;
    }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Vertices vertices;
    Triangles triangles;
    Base::Math::Vector3f diffuseColor;
    Base::Math::Vector3f specularColor;
    float shininess = 0.0f;
    Textures textures;
    Textures textures2;
    float alphaThreshold = 0.5f;
};

// a * b / 255, truncated; a result above 255 throws boost::numeric::positive_overflow.
unsigned char MultiplyBytes(unsigned a, unsigned b);

// Replaces the alpha of a premultiplied texel: un-premultiply with the old alpha (c * 255 / a,
// 0 when a is 0; a colour above its alpha throws boost::numeric::positive_overflow), store the
// new alpha, premultiply again (c * a' / 255).
void SetPixelAlpha(Base::Image::PixelRgbaPremultiplied& pixel, unsigned char alpha);

}}} // namespace Orvelin::Gspt::Data
