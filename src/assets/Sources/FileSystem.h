#pragma once
#include "assets/Source.h"

#include <boost/filesystem/path.hpp>

#include <fstream>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// A regular file on disk, read through a binary file stream. Once a read or seek has failed
// the stream stays failed: every later read and seek on the same source fails as well.
// Files of 4 GiB or more are refused, since positions and lengths are 32-bit.
class FileSystem : public Source
{
public:
    // Throws std::runtime_error "Cannot open file " + path when the path is not a readable
    // regular file.
    explicit FileSystem(const boost::filesystem::path& path);

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override;
    void Read(unsigned char* buffer, unsigned length) override;
    // Asks the file system on every call, so a file that grows reports its new size.
    unsigned GetLength() const override;
    void Seek(unsigned position) override;
    unsigned GetPosition() const override;

private:
    const boost::filesystem::path path;
    mutable std::ifstream stream; // the positioned read moves it and puts it back
};

}}}} // namespace Orvelin::API::Assets::Sources
