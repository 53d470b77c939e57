#pragma once
// Files a reader opens beside the one it reads (texture images, package entries), released on
// every path.
#include "assets/File.h"
#include "assets/Loader.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using FilePtr = std::unique_ptr<Assets::File>;

// The file named relative to parent; the Loader's errors pass through.
inline FilePtr OpenCompanion(Assets::Loader& loader, const std::string& name, const Assets::File& parent)
{
    FilePtr file(loader.Load(name.c_str(), &parent));
    if (!file)
        throw std::runtime_error("cannot open file: " + name);
    return file;
}

}}}} // namespace Orvelin::API::Plant::Loader
