#pragma once
// Files for the plant tests: fixture files on disk and byte buffers, as File objects.
#include "assets/File.h"

#include <memory>
#include <string>
#include <vector>

namespace PlantTest {

std::unique_ptr<Orvelin::API::Assets::File> OpenFile(const std::string& path);
std::unique_ptr<Orvelin::API::Assets::File> BytesFile(std::vector<unsigned char> bytes);

} // namespace PlantTest
