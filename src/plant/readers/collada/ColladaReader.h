#pragma once
// Reader of COLLADA documents: the instanced visual scene's geometry, one mesh per material, in
// the only level of the model's first variant.
#include "plant/Model.h"

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant { namespace Loader {

// Signature test: an XML declaration, or a first markup that is the root element "COLLADA" (after
// an optional byte-order mark, white space and comments), and a document that parses with that
// root element. Leaves the file at position 0;
// a document that is not well-formed throws std::runtime_error "Error parsing file: " (or
// "Encountered DOM Exception: ") and the toolkit's message.
bool IsColladaFile(Assets::File& file);

// Fills variant with exactly one level of meshes. Document problems are reported on the console
// and end the load with what was built; parse errors throw std::runtime_error
// "COLLARA Error: Error parsing file: " (or "Encountered DOM Exception: ") and the toolkit's
// message; a cycle of node references or too many instances throws std::runtime_error.
void LoadCollada(ModelVariant& variant, Assets::File& file, Assets::Loader& loader, bool& hasBillboardCloudLod);

class ImageShare;

// The same with the texture images of a whole load: an image named again is decoded once, and
// the load's images are held to the share's budget (ImageBudgetExceeded, "COLLADA Error: ...").
void LoadCollada(ModelVariant& variant, Assets::File& file, Assets::Loader& loader, ImageShare& share,
                 bool& hasBillboardCloudLod);

}}}} // namespace Orvelin::API::Plant::Loader
