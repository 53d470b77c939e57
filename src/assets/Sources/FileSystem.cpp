/*
 * Reads a regular file from disk through one binary stream that serves both sequential reads and
 * positioned reads. Positioned reads move the stream and then put it back, so the sequential
 * position holds between them. Sizes of 2^32 bytes or more are refused both when the file is
 * opened and whenever its length is asked for.
 */
#include "assets/Sources/FileSystem.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const std::uintmax_t kLimit = std::uintmax_t(1) << 32;

bool IsRegularFile(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    // The error-code overload turns a missing or unreadable path into false rather than an
    // exception, so the constructor reports it with its own message.
    return boost::filesystem::is_regular_file(path, error);
}

} // namespace

FileSystem::FileSystem(const boost::filesystem::path& path) : path(path)
{
    // On Linux a directory opens "successfully" as a stream; only regular files are files here.
    if (IsRegularFile(path))
        stream.open(path.string(), std::ios::in | std::ios::binary);
    if (!stream.is_open())
        throw std::runtime_error("Cannot open file " + path.string());
    // A file that opens but is 4 GiB or more is still refused here, before any read.
    if (boost::filesystem::file_size(path) >= kLimit)
        throw std::runtime_error("Cannot open file " + path.string() + " (4 GiB or more)");
}

void FileSystem::Read(unsigned char* buffer, unsigned length)
{
    stream.read(reinterpret_cast<char*>(buffer), length);
    if (stream.fail())
        throw std::runtime_error("file read failed");
}

void FileSystem::Read(unsigned position, unsigned char* buffer, unsigned length) const
{
    const std::streampos noted = stream.tellg();
    stream.seekg(position);
    stream.read(reinterpret_cast<char*>(buffer), length);
    // The noted position is restored even after the read, so the next sequential Read continues
    // where it left off.
    stream.seekg(noted);
    if (stream.fail())
        throw std::runtime_error("file read failed");
}

unsigned FileSystem::GetLength() const
{
    const std::uintmax_t size = boost::filesystem::file_size(path);
    // Checked again on every call, since the file may have grown past the limit after it was
    // opened.
    if (size >= kLimit)
        throw std::runtime_error("file too large (4 GiB or more): " + path.string());
    return static_cast<unsigned>(size);
}

void FileSystem::Seek(unsigned position)
{
    stream.seekg(position);
    if (stream.fail())
        throw std::runtime_error("file seek failed");
}

unsigned FileSystem::GetPosition() const
{
    return static_cast<unsigned>(static_cast<std::streamoff>(stream.tellg()));
}

}}}} // namespace Orvelin::API::Assets::Sources
