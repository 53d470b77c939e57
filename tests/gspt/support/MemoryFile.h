/*
 * MemoryFileImpl serves reads and seeks from a byte vector it holds, with a cursor for the
 * sequential Read. MemoryFile wraps it in an API::Assets::File, and ReadWholeFile loads a file
 * from disk to feed it.
 */
#pragma once
// A File over bytes held in memory, for the model-file tests and the benchmark.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/File.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

class MemoryFileImpl : public API::Assets::FileImpl
{
public:
    explicit MemoryFileImpl(std::vector<unsigned char> bytes) : bytes(std::move(bytes)), position(0) {}

    void Read(unsigned at, unsigned char* buffer, unsigned length) const override
    {
        // The sum is formed in 64 bits so that at + length cannot wrap around unsigned. For
        // example, on 5 bytes, at 4 with length 2 throws, while at 3 with length 2 reads up to the
        // end.
        if (std::uint64_t(at) + length > bytes.size())
            throw std::runtime_error("file read failed");
        // A zero-length read copies nothing and never hands the vector's data pointer to memcpy.
        if (length)
            std::memcpy(buffer, bytes.data() + at, length);
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        // The cursor advances only after the read succeeded, so a throwing read leaves it
        // unchanged.
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(bytes.size()); }
    void Seek(unsigned at) override
    {
        // Seeking to exactly the length is allowed and places the cursor at the end.
        if (at > bytes.size())
            throw std::runtime_error("file seek failed");
        position = at;
    }
    unsigned GetPosition() const override { return position; }

private:
    std::vector<unsigned char> bytes;
    unsigned position;
};

inline std::unique_ptr<API::Assets::File> MemoryFile(std::vector<unsigned char> bytes)
{
    return std::make_unique<API::Assets::File>(new MemoryFileImpl(std::move(bytes)));
}

inline std::unique_ptr<API::Assets::File> MemoryFile(const std::string& bytes)
{
    return MemoryFile(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

inline std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The file is read in binary mode up to end of stream, so an empty file gives an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}}}} // namespace Orvelin::Gspt::Data::Testing
