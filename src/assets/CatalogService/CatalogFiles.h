#pragma once
#include "assets/CatalogService/Client.h"

#include <string>
#include <vector>

namespace Orvelin { namespace CatalogService {

// A number as a default-formatted stream writes it, independent of the process locale:
// general notation, at most 6 significant digits, no trailing zeros.
std::string FormatCatalogueNumber(double value);

// Writes the catalogue master file: root "MasterFile" holding "Version" and "Models" with one
// "ORV_ModelMinimum" per model. Any failure to serialise or to write the file throws.
void WriteMasterFile(const std::string& path, double version, const std::vector<Client::ModelMinimum>& models);

// Writes image i to prefix + i + ".png", bytes as received. A file that cannot be created or
// written throws.
void WritePreviewImages(const std::string& prefix, const std::vector<std::vector<unsigned char>>& images);

}} // namespace Orvelin::CatalogService
