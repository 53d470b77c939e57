#pragma once
// Reader of LIPF documents: an XML plant skeleton with materials, turned into one mesh per
// material by the skeleton mesh generator. The skeleton and the materials stay with the model.
#include "plant/Model.h"

#include <cstdint>
#include <memory>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant { namespace Loader {

// Signature test: an XML declaration and a root element "LIPF". Leaves the file at position 0
// when it answers; parse errors throw std::runtime_error "Error parsing file: " (or
// "Encountered DOM Exception: ") and the toolkit's message.
bool IsLipfFile(Assets::File& file);

// Budget on the faces the refinement of one plant writes (a face of subdivision level L >= 1
// becomes corners x 4^(L-1) quads): refinement multiplies a trunk face 64 times, so a trunk of
// ten thousand internodes, a 1.3 MB document, would refine to 2.5 million faces and take 1.7 GB.
// The large generated sample plant (8,000 internodes, 22,500 leaves) refines to a quarter of it.
constexpr std::uint64_t kMaxLipfRefinedFaces = std::uint64_t(1) << 20;

// Fills variant with exactly one level of meshes and, on success, replaces formatData with the
// document's LipfModelData. Document problems are reported on the console and leave one empty
// level; parse errors throw std::runtime_error "LIPF Error: Error parsing file: " (or
// "LIPF ERROR: Encountered DOM Exception: ") and the toolkit's message; texture image errors
// pass unchanged. A plant that would refine to more than kMaxLipfRefinedFaces faces throws
// std::runtime_error "LIPF Error: ..." before it is refined.
void LoadLipf(std::unique_ptr<FileFormatSpecificModelData>& formatData, Assets::File& file, Assets::Loader& loader,
              ModelVariant& variant, bool& hasBillboardCloudLod);

}}}} // namespace Orvelin::API::Plant::Loader
