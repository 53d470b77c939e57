#pragma once
// Reader of LIPF documents: an XML plant skeleton with materials, turned into one mesh per
// material by the skeleton mesh generator. The skeleton and the materials stay with the model.
#include "plant/Model.h"

#include <memory>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant { namespace Loader {

// Signature test: an XML declaration and a root element "LIPF". Leaves the file at position 0
// when it answers; parse errors throw std::runtime_error "Error parsing file: " (or
// "Encountered DOM Exception: ") and the toolkit's message.
bool IsLipfFile(Assets::File& file);

// Fills variant with exactly one level of meshes and, on success, replaces formatData with the
// document's LipfModelData. Document problems are reported on the console and leave one empty
// level; parse errors throw std::runtime_error "LIPF Error: Error parsing file: " (or
// "LIPF ERROR: Encountered DOM Exception: ") and the toolkit's message; texture image errors
// pass unchanged.
void LoadLipf(std::unique_ptr<FileFormatSpecificModelData>& formatData, Assets::File& file, Assets::Loader& loader,
              ModelVariant& variant, bool& hasBillboardCloudLod);

}}}} // namespace Orvelin::API::Plant::Loader
