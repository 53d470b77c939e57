/*
 * Builds the GLSL sources for the mesh and billboard programs. Each vertex source is put together
 * from an optional version line, an optional INSTANCED define, the shared helpers for matrix,
 * scale and placement, and then that program's main body. Fragment sources are returned unchanged.
 * Compiling the same body with or without INSTANCED changes only what ToWorld, RotateToWorld and
 * the INSTANCED blocks expand to, so both variants share one body. Both billboard stages derive
 * the same morph weight from uLod, so they agree on how far the morph has gone.
 */
#include "render/Shaders.h"

namespace Orvelin { namespace API { namespace Render {

namespace {

// World matrix W and its rotation part W3; the plain variant leaves both out.
const char* const kInstanceMatrix = R"(
#ifdef INSTANCED
mat4 InstanceMatrix()
{
    return mat4(gl_MultiTexCoord2, gl_MultiTexCoord3, gl_MultiTexCoord4, gl_MultiTexCoord5);
}
vec4 ToWorld(vec4 v) { return InstanceMatrix() * v; }
vec3 RotateToWorld(vec3 v)
{
    mat4 w = InstanceMatrix();
    return mat3(w[0].xyz, w[1].xyz, w[2].xyz) * v;
}
#else
vec4 ToWorld(vec4 v) { return v; }
vec3 RotateToWorld(vec3 v) { return v; }
#endif

uniform float uGlobalScale;

// The global scale enlarges the model about its origin; w stays as it is.
vec4 Scaled(vec4 v) { return vec4(uGlobalScale * v.xyz, v.w); }

// Clip-space position; user clip planes see the eye-space one where the compiler asks for it.
void Place(vec4 world, vec4 eye)
{
    gl_Position = gl_ModelViewProjectionMatrix * world;
#ifdef __GLSL_CG_DATA_TYPES
    gl_ClipVertex = eye;
#endif
}
)";

// Position is scaled, moved to world space, then taken through the modelview matrix. The normal is
// renormalized here only in the instanced variant; the fragment stage normalizes it again in both.
// Ambient occlusion example: r = 0.2 gives x = 0.4 and y = clamp(0.14) = 0.14; r = 0.5 gives x =
// 1.0 and y = 1.0. Only y is read by the mesh fragment stage.
const char* const kMeshVertexBody = R"(
varying vec3 vNormal;
varying vec3 vHalfVec;
varying vec3 vViewDir;
varying vec2 vAmbientOcclusion;

void main()
{
    vec4 world = ToWorld(Scaled(gl_Vertex));
    vec4 eye = gl_ModelViewMatrix * world;
    Place(world, eye);
    vec3 viewDir = normalize(eye.xyz);
    vViewDir = viewDir;
#ifdef INSTANCED
    vNormal = normalize(gl_NormalMatrix * RotateToWorld(gl_Normal));
#else
    vNormal = gl_NormalMatrix * gl_Normal;
#endif
    // The red channel of the vertex colour carries the baked ambient occlusion.
    float r = gl_Color.r;
    vAmbientOcclusion = vec2(clamp(2.0 * r, 0.1, 1.0), clamp(4.0 * r - 0.66, 0.1, 1.0));
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vHalfVec = normalize(-viewDir + gl_LightSource[0].position.xyz);
}
)";

// Back faces flip the normal, so both sides of a leaf are lit. Specular is added only on the lit
// side. For shininess 50 it is weighted 0.5 and uses exponent 50, and the exponent is clamped to 1
// to 1000. Output alpha is 1.5 times the texture alpha, so 0.5 becomes 0.75.
const char* const kMeshFragment = R"(
uniform sampler2D uColorTexture;
uniform sampler2D uNormalTexture;

varying vec3 vNormal;
varying vec3 vHalfVec;
varying vec3 vViewDir;
varying vec2 vAmbientOcclusion;

void main()
{
    vec4 c = texture2D(uColorTexture, gl_TexCoord[0].st);
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 ld = normalize(gl_LightSource[0].position.xyz);
    vec3 v = normalize(vViewDir);
    float ndotl = dot(n, ld);
    vec3 diffuse = max(0.0, ndotl) * gl_LightSource[0].diffuse.rgb;
    vec3 ambient = gl_LightSource[0].ambient.rgb * vAmbientOcclusion.y;
    vec3 specular = vec3(0.0);
    if (ndotl > 0.0)
    {
        float shininess = gl_FrontMaterial.shininess;
        specular = (shininess * 0.01)
                 * pow(max(0.0, dot(reflect(ld, n), v)), clamp(shininess, 1.0, 1000.0))
                 * gl_LightSource[0].specular.rgb;
    }
    // Textures hold premultiplied colour; output gamma 1/2.2.
    gl_FragColor.rgb = pow((diffuse + ambient) * c.rgb / c.a + specular, vec3(1.0 / 2.2));
    gl_FragColor.a = 1.5 * c.a;
}
)";

// Morph weight examples: uLod 2.3 gives fract 0.3 and -0.4, clamped to 0; uLod 2.75 gives 0.5;
// uLod 2.99 gives 0.98. Set 0 packs the first billboard's colour coordinates in xy and its
// normal-map coordinates in zw; set 1 does the same for the second. vNMatrix carries the rotation
// to eye space, which the fragment stage applies to the normal map.
const char* const kBillboardVertexBody = R"(
uniform float uLod;

attribute vec3 aPosition2;
attribute vec3 aNormal2;
attribute vec2 aTexCoord2;
attribute vec2 aTexCoordNrm;
attribute vec2 aTexCoordNrm2;

varying float vNdotV;
varying vec3 vHalfVec;
varying mat3 vNMatrix;

void main()
{
    // First half of a level step: the first billboard set; second half: morph to the second.
    float t = clamp(2.0 * fract(uLod) - 1.0, 0.0, 1.0);
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy, aTexCoordNrm);
    gl_TexCoord[1] = vec4(aTexCoord2, aTexCoordNrm2);
    vec3 polyNormal = mix(gl_Normal, aNormal2, t);
    vec3 polyNormalCS = normalize(gl_NormalMatrix * RotateToWorld(polyNormal));
    vec4 world = ToWorld(Scaled(mix(gl_Vertex, vec4(aPosition2, 1.0), t)));
    vec4 eye = gl_ModelViewMatrix * world;
    Place(world, eye);
    vec3 viewDir = normalize(eye.xyz);
    vNdotV = dot(polyNormalCS, viewDir);
    vHalfVec = normalize(-viewDir + gl_LightSource[0].position.xyz);
#ifdef INSTANCED
    mat4 w = InstanceMatrix();
    vNMatrix = gl_NormalMatrix * mat3(w[0].xyz, w[1].xyz, w[2].xyz);
#else
    vNMatrix = gl_NormalMatrix;
#endif
}
)";

// Normal-map normals are decoded from 0..1 to -1..1 and flipped so z is non-negative. Edge fade: a
// |NdotV| of 0.0625 or less gives 0, 0.1 gives 0.3, and 0.1875 or more gives 1. fade is 1 up to
// uLod 1, 0.5 at 1.5 and 0 from 2 on, so translucency and specular vanish by level 2. The
// translucent term has no blue.
const char* const kBillboardFragment = R"(
uniform sampler2D uColorTexture;
uniform sampler2D uNormalTexture;
uniform float uLod;

varying float vNdotV;
varying vec3 vHalfVec;
varying mat3 vNMatrix;

void main()
{
    vec4 color1 = texture2D(uColorTexture, gl_TexCoord[0].xy);
    vec4 normal1 = texture2D(uNormalTexture, gl_TexCoord[0].zw);
    vec4 color2 = texture2D(uColorTexture, gl_TexCoord[1].xy);
    vec4 normal2 = texture2D(uNormalTexture, gl_TexCoord[1].zw);
    float t = clamp(2.0 * fract(uLod) - 1.0, 0.0, 1.0);
    color1.a *= 1.0 + 0.5 * t;
    vec4 color = mix(color1, color2, t);
    vec4 normal = mix(normal1, normal2, t);
    // The normal map's alpha carries the ambient occlusion.
    vec2 ao = vec2(clamp(2.0 * normal.a, 0.1, 1.0), clamp(4.0 * normal.a - 0.66, 0.1, 1.0));
    vec3 n = normalize(vNMatrix * normalize(2.0 * normal.xyz - 1.0));
    if (n.z < 0.0)
        n = -n;
    // Billboards seen edge-on fade out.
    float normalBlending = clamp(8.0 * abs(vNdotV) - 0.5, 0.0, 1.0);
    float ldotn = dot(gl_LightSource[0].position.xyz, n);
    float fade = clamp(2.0 - uLod, 0.0, 1.0);
    vec3 translucent = 2.0 * clamp(-ldotn, 0.0, 1.0) * gl_FrontMaterial.specular.a * ao.y
                     * gl_LightSource[0].diffuse.rgb * fade;
    translucent.b = 0.0;
    // x^0 is 1; pow(0, 0) is undefined in GLSL, so an exponent of 0 is taken care of here.
    float exponent = gl_FrontMaterial.shininess * 8.0;
    float base = clamp(dot(vHalfVec, n), 0.0, 1.0);
    float highlight = exponent > 0.0 ? pow(base, exponent) : 1.0;
    vec3 specular = clamp(highlight, 0.0, 1.0) * gl_FrontMaterial.specular.rgb * ao.y * fade;
    vec3 light = gl_LightSource[0].diffuse.rgb * gl_FrontMaterial.diffuse.rgb * abs(ldotn) * ao.x
               + gl_LightSource[0].ambient.rgb * gl_FrontMaterial.ambient.rgb * ao.x;
    gl_FragColor.rgb = pow((translucent + light) * 2.0 * color.rgb / color.a + specular, vec3(1.0 / 2.2));
    gl_FragColor.a = color.a * normalBlending;
}
)";

// Order matters: a version directive must come before everything else, and INSTANCED must be
// defined before the #ifdef in kInstanceMatrix. The body comes last because it calls the helpers.
std::string VertexSource(const char* version, bool instanced, const char* body)
{
    std::string source = version;
    if (instanced)
        source += "#define INSTANCED 1\n";
    source += kInstanceMatrix;
    source += body;
    return source;
}

} // namespace

std::string MeshVertexSource(bool instanced)
{
    return VertexSource("", instanced, kMeshVertexBody);
}

std::string MeshFragmentSource()
{
    return kMeshFragment;
}

// Unlike the mesh variant, this one begins with an explicit "#version 110" line.
std::string BillboardVertexSource(bool instanced)
{
    return VertexSource("#version 110\n", instanced, kBillboardVertexBody);
}

std::string BillboardFragmentSource()
{
    return kBillboardFragment;
}

}}} // namespace Orvelin::API::Render
