#pragma once
// Rhino 3dm files as plant models: one level of detail holding one white mesh made of every
// polygon mesh, every solid's render meshes and the contents of linked block instances.
#include "plant/Dispatcher.h"

#include <boost/shared_ptr.hpp>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; class PackageSession; }
namespace Plant {

class Texture;

namespace Loader { namespace Rhino3dm {

// Whether the file starts with "3D Geometry File Format"; seeks back to 0. Also asked by the txfc
// signature test so that a 3dm file is never taken for a txfc file.
bool Is3dmFile(Assets::File& file);

// Fills the variant with one level of one mesh; prints "3dm: #v=N, #i=M" on standard output and
// a line per object it cannot use on standard error. A linked file that cannot be opened fails
// the load with the Loader's error.
void Load3dm(Assets::File& file, Assets::Loader& loader, ModelVariant& variant, bool* hasBillboardCloudLod,
             std::int32_t* lodBase);
// The same within a load, whose package session opens the linked files.
void Load3dm(Assets::File& file, Assets::Loader& loader, Assets::PackageSession& packages, ModelVariant& variant,
             bool* hasBillboardCloudLod, std::int32_t* lodBase);

// 1 x 1 opaque white texture with the next object id, premultiplied chain, gamma 1.0.
boost::shared_ptr<Texture> MakeWhiteTexture();

// The dispatcher's entry points.
bool Accepts(Assets::File& file);
void Read(const ReaderCall& call);

}}}}} // namespace Orvelin::API::Plant::Loader::Rhino3dm
