#pragma once
#include "assets/Allocator.h"
#include "assets/Export.h"

namespace Orvelin { namespace API { namespace Assets {

class TemporaryFileImpl;

// Handle to a temporary disk copy of a file's bytes; the copy is removed when the handle is destroyed.
class ARBORPACK_API TemporaryFile : public Allocator
{
public:
    // Takes ownership of impl.
    explicit TemporaryFile(TemporaryFileImpl* impl);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The copy's path in the platform's form; valid while the handle lives.
    const wchar_t* GetFilename() const;

private:
    TemporaryFileImpl* impl;
};

}}} // namespace Orvelin::API::Assets
