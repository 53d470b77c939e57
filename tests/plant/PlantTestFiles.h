#pragma once
// Files and models for the plant tests: fixture files and byte buffers opened through the asset
// Loader, and models loaded over a table of test readers.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Dispatcher.h"
#include "plant/Handles.h"

#include <memory>
#include <string>
#include <vector>

namespace PlantTest {

Orvelin::API::Assets::Loader& TestLoader();
std::unique_ptr<Orvelin::API::Assets::File> OpenFile(const std::string& path);
std::unique_ptr<Orvelin::API::Assets::File> BytesFile(const std::vector<unsigned char>& bytes);

// A model handle like CreateModel's, loaded over the given readers instead of the system's.
Orvelin::API::Plant::ModelHandle LoadWithReaders(Orvelin::API::Plant::ViewHandle view,
                                                 Orvelin::API::Assets::File& file,
                                                 const std::vector<Orvelin::API::Plant::ReaderEntry>& readers);

// A mesh whose vertices sit at the given positions (no triangles).
boost::shared_ptr<Orvelin::API::Plant::Mesh> MeshAt(const std::vector<std::vector<float>>& positions);

} // namespace PlantTest
