#pragma once
#include "assets/File.h"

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

// The one FileImpl of the system: forwards every operation to the source it owns.
class FileImplPlain : public FileImpl
{
public:
    explicit FileImplPlain(Source* source) : source(source) {}
    ~FileImplPlain() override { delete source; }
    FileImplPlain(const FileImplPlain&) = delete;
    FileImplPlain& operator=(const FileImplPlain&) = delete;

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override { source->Read(position, buffer, length); }
    void Read(unsigned char* buffer, unsigned length) override { source->Read(buffer, length); }
    unsigned GetLength() const override { return source->GetLength(); }
    void Seek(unsigned position) override { source->Seek(position); }
    unsigned GetPosition() const override { return source->GetPosition(); }

    Source& GetSource() const { return *source; }

private:
    Source* source;
};

}}} // namespace Orvelin::API::Assets
