#pragma once
#include "assets/File.h"

#include <string>
#include <utility>

namespace Orvelin { namespace API { namespace Assets {

// A byte source: the same operations and contracts as FileImpl.
class Source
{
public:
    virtual ~Source() = default;
    virtual void Read(unsigned position, unsigned char* buffer, unsigned length) const = 0;
    virtual void Read(unsigned char* buffer, unsigned length) = 0;
    virtual unsigned GetLength() const = 0;
    virtual void Seek(unsigned position) = 0;
    virtual unsigned GetPosition() const = 0;
};

// Where a File opened by name was found. It lives in the File's implementation, so names
// referenced from a File resolve against it exactly as long as that File lives.
struct Location
{
    std::string path;    // absolute, "/"-separated UTF-8; ends in "/" for a package listing
    std::string package; // the 7z package file that path runs through, else empty

    bool IsEmpty() const { return path.empty(); }
    bool IsInPackage() const { return !package.empty(); }
};

// The one FileImpl of the system: forwards every operation to the source it owns.
class FileImplPlain : public FileImpl
{
public:
    explicit FileImplPlain(Source* source, Location location = Location())
        : source(source), location(std::move(location)) {}
    ~FileImplPlain() override { delete source; }
    FileImplPlain(const FileImplPlain&) = delete;
    FileImplPlain& operator=(const FileImplPlain&) = delete;

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override { source->Read(position, buffer, length); }
    void Read(unsigned char* buffer, unsigned length) override { source->Read(buffer, length); }
    unsigned GetLength() const override { return source->GetLength(); }
    void Seek(unsigned position) override { source->Seek(position); }
    unsigned GetPosition() const override { return source->GetPosition(); }

    Source& GetSource() const { return *source; }
    const Location& GetLocation() const { return location; }

private:
    Source* source;
    Location location;
};

}}} // namespace Orvelin::API::Assets
