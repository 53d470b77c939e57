// Feeds arbitrary bytes to LoadTextureImage with the flags the readers pass for colour textures
// (gamma correction, premultiplication, the premultiplied mipmap chain). Exceptions are the
// loader's way to refuse input; anything else (a crash, a sanitizer report, a hang, memory past
// the limit) is a finding.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/TextureImage.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

using namespace Orvelin::API;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Assets::Loader loader;
    const std::unique_ptr<Assets::File> file(loader.Load(data, static_cast<unsigned>(size)));
    try
    {
        Plant::Loader::LoadTextureImage(*file, true, true, true);
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
