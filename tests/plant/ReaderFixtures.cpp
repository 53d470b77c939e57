/*
 * Scratch folders, files and images for the reader tests, plus LoadedModel, which pairs a view
 * with a model created in it and tears both down in reverse order. LoadError wraps it to turn a
 * failed load into its message.
 */
#include "ReaderFixtures.h"

#include "PlantTestFiles.h"
#include "Packages.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ReaderTest {

using namespace Orvelin::API;

std::string Folder(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ARBOR_TEST_TMP) / name;
    // Removing first means files from an earlier run never reach a test.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Checked after close so a failure while flushing also throws.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFile(path, Bytes(text.begin(), text.end()));
}

void MakePng(const std::string& path, unsigned width, unsigned height, const std::string& colour)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The PNG32: prefix makes ImageMagick write 8-bit RGBA even for an opaque colour; a nonzero
    // exit throws.
    if (ArborTest::Run({"convert", "-size", size, "xc:" + colour, "PNG32:" + path}, ".") != 0)
        throw std::runtime_error("convert failed for " + path);
}

LoadedModel::LoadedModel(const std::string& path)
{
    Plant::CreateView(&view);
    try
    {
        const std::unique_ptr<Assets::File> file = PlantTest::OpenFile(path);
        handle = Plant::CreateModel(&view, PlantTest::TestLoader(), *file);
    }
    catch (...)
    {
        // A throwing constructor skips the destructor, so the view is destroyed here.
        Plant::DestroyView(&view);
        throw;
    }
}

LoadedModel::~LoadedModel()
{
    // The model goes before the view it was created in.
    Plant::DestroyModel(handle);
    Plant::DestroyView(&view);
}

std::string LoadError(const std::string& path)
{
    try
    {
        LoadedModel model(path);
        return "";
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

} // namespace ReaderTest
