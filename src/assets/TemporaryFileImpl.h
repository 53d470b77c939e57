#pragma once
#include "assets/File.h"
#include "assets/TemporaryFile.h"

#include <string>

namespace Orvelin { namespace API { namespace Assets {

// A private file (created exclusively, mode 0600) in the temporary folder holding a copy of a
// FileImpl's bytes. The file is removed on destruction; a failed copy removes what was written.
class TemporaryFileImpl
{
public:
    explicit TemporaryFileImpl(const FileImpl& source);
    ~TemporaryFileImpl();
    TemporaryFileImpl(const TemporaryFileImpl&) = delete;
    TemporaryFileImpl& operator=(const TemporaryFileImpl&) = delete;

    const std::string& GetPath() const { return path; }
    const std::wstring& GetName() const { return name; }

private:
    std::string path;   // native path, UTF-8
    std::wstring name;  // the same path as wide text
};

// Copies file into a new temporary file; the returned handle is allocated through Allocator.
TemporaryFile* CreateTemporaryFile(FileImpl& file);

}}} // namespace Orvelin::API::Assets
