#include "gspt/DecodedStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <system_error>

#include <boost/archive/archive_exception.hpp>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/bzip2.hpp>

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

using API::Assets::File;

// Streams a File from its start to its end, without moving the file's position.
class FileSource
{
public:
    using char_type = char;
    using category = boost::iostreams::source_tag;

    explicit FileSource(File& file) : file(&file), position(0), length(file.GetLength()) {}

    std::streamsize read(char* buffer, std::streamsize count)
    {
        if (position >= length)
            return -1;
        const unsigned n = static_cast<unsigned>(std::min<std::streamsize>(count, length - position));
        file->Read(position, reinterpret_cast<unsigned char*>(buffer), n);
        position += n;
        return n;
    }

private:
    File* file;
    unsigned position;
    unsigned length;
};

// The decompressor's stream buffers, and what one chunk decoded on the reading thread holds: a
// probe that reads a few bytes decodes no more than the first block of the stream.
constexpr std::streamsize PieceBytes = 64 * 1024;

} // namespace

DecodedStreamBuffer::Decoder::Decoder(File& file)
{
    decompressed.push(boost::iostreams::bzip2_decompressor(), PieceBytes);
    decompressed.push(FileSource(file), PieceBytes);
}

// Takes what the decompressor delivers in whole pieces: it asks for more only once the last
// piece is taken, so the bytes before a failure are exactly those it delivered before it.
void DecodedStreamBuffer::Decoder::Decode(DecodedChunk& chunk, std::size_t capacity)
{
    chunk.size = 0;
    chunk.last = false;
    chunk.failure = nullptr;
    try
    {
        if (!chunk.bytes)
            chunk.bytes.reset(new char[capacity]);
        while (chunk.size < capacity)
        {
            if (traits_type::eq_int_type(decompressed.sgetc(), traits_type::eof()))
            {
                chunk.last = true;
                return;
            }
            const std::size_t n = std::min<std::size_t>(std::size_t(decompressed.in_avail()), capacity - chunk.size);
            chunk.size += std::size_t(decompressed.sgetn(chunk.bytes.get() + chunk.size, std::streamsize(n)));
        }
    }
    catch (...)
    {
        chunk.failure = std::current_exception();
        chunk.last = true;
    }
}

DecodedStreamBuffer::DecodedStreamBuffer(File& file, std::string expectedStart, Decoding decoding)
    : decoder(file), expectedStart(std::move(expectedStart)), slots(decoding == Decoding::Ahead ? ChunksAhead : 1)
{
    if (decoding == Decoding::Ahead)
    {
        try
        {
            thread = std::thread(&DecodedStreamBuffer::DecodeAhead, this);
        }
        catch (const std::system_error&)
        {
            slots.resize(1); // no thread to be had: decode as the reader reads
        }
    }
    setg(nullptr, nullptr, nullptr);
}

DecodedStreamBuffer::~DecodedStreamBuffer()
{
    if (!thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    slotReleased.notify_one();
    thread.join();
}

void DecodedStreamBuffer::DecodeAhead()
{
    const std::size_t capacity = ChunkBytes;
    for (;;)
    {
        DecodedChunk* chunk = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            slotReleased.wait(lock, [&] { return stopping || decoded < released + slots.size(); });
            if (stopping)
                return;
            chunk = &slots[decoded % slots.size()];
        }
        decoder.Decode(*chunk, capacity);
        const bool last = chunk->last;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++decoded;
        }
        chunkDecoded.notify_one();
        if (last)
            return;
    }
}

void DecodedStreamBuffer::NextChunk()
{
    if (!thread.joinable())
    {
        current = &slots.front();
        decoder.Decode(*current, std::size_t(PieceBytes));
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        released = taken;
        chunkDecoded.wait(lock, [&] { return decoded > taken; });
        current = &slots[taken % slots.size()];
        ++taken;
    }
    slotReleased.notify_one();
}

// The archive library reads its signature as a string of a stored length before it checks it,
// so a damaged or foreign stream could make it allocate any size: a stream that does not begin
// as our writer begins it is refused before the archive sees it.
void DecodedStreamBuffer::CheckStart(const char* bytes, std::size_t size)
{
    if (startChecked >= expectedStart.size())
        return;
    const std::size_t n = std::min(size, expectedStart.size() - startChecked);
    if (std::memcmp(bytes, expectedStart.data() + startChecked, n) != 0)
        throw boost::archive::archive_exception(boost::archive::archive_exception::invalid_signature);
    startChecked += n;
}

DecodedStreamBuffer::int_type DecodedStreamBuffer::underflow()
{
    while (gptr() == egptr())
    {
        if (current && current->last)
        {
            if (current->failure)
                std::rethrow_exception(current->failure);
            return traits_type::eof();
        }
        NextChunk();
        try
        {
            CheckStart(current->bytes.get(), current->size);
        }
        catch (...)
        {
            current->size = 0;
            current->last = true;
            current->failure = std::current_exception();
            throw;
        }
        char* begin = current->bytes.get();
        setg(begin, begin, begin + current->size);
    }
    return traits_type::to_int_type(*gptr());
}

}}} // namespace Orvelin::Gspt::Data
