/*
 * Gives the tests one shared asset Loader and opens paths or byte buffers through it as owned File
 * objects. LoadWithReaders builds a model handle by hand around a chosen reader table, and MeshAt
 * builds a triangle-free mesh from positions. A suppression hook keeps the leak sanitizer quiet
 * about libIL.
 */
#include "PlantTestFiles.h"

#include "plant/Model.h"

#include <cstdlib>
#include <new>

namespace PlantTest {

using namespace Orvelin::API;

Assets::Loader& TestLoader()
{
    // Created on first call and shared by every test in the process.
    static Assets::Loader loader;
    return loader;
}

std::unique_ptr<Assets::File> OpenFile(const std::string& path)
{
    return std::unique_ptr<Assets::File>(TestLoader().Load(path.c_str(), nullptr));
}

std::unique_ptr<Assets::File> BytesFile(const std::vector<unsigned char>& bytes)
{
    return std::unique_ptr<Assets::File>(TestLoader().Load(bytes.data(), static_cast<unsigned>(bytes.size())));
}

Plant::ModelHandle LoadWithReaders(Plant::ViewHandle view, Assets::File& file,
                                   const std::vector<Plant::ReaderEntry>& readers)
{
    // The handle is a malloc'd cell holding the Model pointer, and the Model is given the cell
    // itself; if construction throws, the cell is freed before rethrowing.
    Plant::ModelHandle cell = static_cast<Plant::ModelHandle>(std::malloc(sizeof(Plant::Model*)));
    if (!cell)
        throw std::bad_alloc();
    try
    {
        *cell = new Plant::Model(cell, *view, file, TestLoader(), readers.data(), readers.size());
    }
    catch (...)
    {
        std::free(cell);
        throw;
    }
    return cell;
}

boost::shared_ptr<Plant::Mesh> MeshAt(const std::vector<std::vector<float>>& positions)
{
    std::vector<Plant::MeshVertex> vertices;
    for (const std::vector<float>& p : positions)
    {
        Plant::MeshVertex v{};
        // Each position needs at least three values; only the first three are read.
        v.position[0] = p[0];
        v.position[1] = p[1];
        v.position[2] = p[2];
        vertices.push_back(v);
    }
    return boost::shared_ptr<Plant::Mesh>(new Plant::Mesh(std::make_unique<Plant::MeshData>(
        std::move(vertices), std::vector<Plant::MorphVertex>(), std::vector<Plant::Triangle>(), 1, 0, nullptr,
        nullptr, nullptr, nullptr, nullptr)));
}

} // namespace PlantTest

// DevIL's PNG decoder leaves one small block behind when the image data ends early (its error
// path); the leak checker of the sanitizer build is told so instead of failing the texture tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libIL.so\n";
}
