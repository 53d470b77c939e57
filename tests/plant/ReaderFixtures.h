#pragma once
// Support for the reader tests: scratch folders, files written from bytes, PNG images made with
// ImageMagick, and models loaded through the format dispatcher with the system's readers.
#include "plant/Handles.h"
#include "plant/Model.h"

#include <memory>
#include <string>
#include <vector>

namespace ReaderTest {

using Bytes = std::vector<unsigned char>;

// A fresh, empty folder under the test executable's scratch folder.
std::string Folder(const std::string& name);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
// A width x height PNG of one colour, "rgba(r,g,b,a)" in ImageMagick's notation, alpha 0..1.
void MakePng(const std::string& path, unsigned width, unsigned height, const std::string& colour);

// A model loaded from a path through the dispatcher; destroyed with its view.
class LoadedModel
{
public:
    explicit LoadedModel(const std::string& path);
    ~LoadedModel();
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    const Orvelin::API::Plant::Model& operator*() const { return **handle; }
    const Orvelin::API::Plant::Model* operator->() const { return *handle; }
    Orvelin::API::Plant::ModelHandle Handle() const { return handle; }

private:
    Orvelin::API::Plant::View* view = nullptr;
    Orvelin::API::Plant::ModelHandle handle = nullptr;
};

// The error text loading path through the dispatcher gives; "" when it loads.
std::string LoadError(const std::string& path);

} // namespace ReaderTest
