#pragma once
#include "assets/Allocator.h"
#include "assets/Export.h"

namespace Orvelin { namespace API { namespace Assets {

class LoaderImpl;

// Abstract implementation behind a File. Positions and lengths are unsigned 32-bit byte counts.
// A read delivers exactly the requested bytes or throws; there is no short read.
// Hosts that supply files through the Loader's file filter derive from it: it is defined wholly in
// this header, so a host needs no symbol of the library to do so.
class FileImpl
{
public:
    virtual ~FileImpl() = default;
    // Copies length bytes from position; the current position is unchanged.
    virtual void Read(unsigned position, unsigned char* buffer, unsigned length) const = 0;
    // Copies length bytes from the current position and advances it.
    virtual void Read(unsigned char* buffer, unsigned length) = 0;
    virtual unsigned GetLength() const = 0;
    virtual void Seek(unsigned position) = 0;
    virtual unsigned GetPosition() const = 0;
};

// Read and seek handle over one FileImpl, which it owns. Files from Loader::Load belong to the caller.
class ARBORPACK_API File : public Allocator
{
public:
    explicit File(FileImpl* impl);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Read(unsigned char* buffer, unsigned length);
    void Read(unsigned position, unsigned char* buffer, unsigned length) const;
    unsigned GetLength() const;
    void Seek(unsigned position);
    unsigned GetPosition() const;

private:
    friend class LoaderImpl; // reads where a File it opened was found
    FileImpl* impl;
};

}}} // namespace Orvelin::API::Assets
