#pragma once
// GLSL 1.10 sources of the renderer's two programs. Each vertex shader comes in two variants: the
// instanced one reads the instance's world matrix from texture coordinate sets 2 to 5, the plain
// one expects it on the modelview stack.
#include <string>

namespace Orvelin { namespace API { namespace Render {

std::string MeshVertexSource(bool instanced);
std::string MeshFragmentSource();
std::string BillboardVertexSource(bool instanced);
std::string BillboardFragmentSource();

}}} // namespace Orvelin::API::Render
