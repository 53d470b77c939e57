#pragma once
// The decompressed bytes of a bzip2 File as a stream buffer for an archive to read from.
//
// Decoding either happens on the reading thread, as far as the reader reads (a probe that stops
// after the header decodes no more than that), or on a thread of its own that runs a few chunks
// ahead of the reader, so that decompressing and parsing a large model overlap. Either way the
// reader sees the same bytes, and a damaged stream fails at the same place with the same
// exception: decoded bytes are passed on in the pieces the decompressor delivers them in, and its
// exception is rethrown to the reader once the bytes decoded before it have been read.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <boost/iostreams/filtering_streambuf.hpp>

#include "assets/File.h"

namespace Orvelin { namespace Gspt { namespace Data {

// A run of decoded bytes; the last one of a stream ends it, or ends where decoding failed.
struct DecodedChunk
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool last = false;
    std::exception_ptr failure; // thrown once the bytes before it are read
};

class DecodedStreamBuffer : public std::streambuf
{
public:
    enum class Decoding
    {
        OnReadingThread,
        Ahead, // on a thread of its own, ended before the buffer is destroyed
    };

    // Decodes the file from its start. `expectedStart` is what the decoded stream must begin
    // with: a stream that begins otherwise fails with the archive library's invalid-signature
    // error before any of it is read.
    DecodedStreamBuffer(API::Assets::File& file, std::string expectedStart, Decoding decoding);
    ~DecodedStreamBuffer() override;
    DecodedStreamBuffer(const DecodedStreamBuffer&) = delete;
    DecodedStreamBuffer& operator=(const DecodedStreamBuffer&) = delete;

    // Decoded bytes in flight at most while decoding ahead: the chunk being read and those
    // decoded after it.
    static constexpr std::size_t ChunkBytes = std::size_t(256) << 10;
    static constexpr std::size_t ChunksAhead = 16;

protected:
    int_type underflow() override;

private:
    // The decompressor over the file; only the decoding thread uses it while there is one.
    class Decoder
    {
    public:
        explicit Decoder(API::Assets::File& file);
        // Fills the chunk with up to `capacity` decoded bytes.
        void Decode(DecodedChunk& chunk, std::size_t capacity);

    private:
        boost::iostreams::filtering_istreambuf decompressed;
    };

    void DecodeAhead();
    // Hands the chunk being read back and makes the next one current.
    void NextChunk();
    void CheckStart(const char* bytes, std::size_t size);

    Decoder decoder;
    std::string expectedStart;
    std::size_t startChecked = 0;

    // Decoding ahead: a ring of chunks; chunk i lives in slot i % slots.size(). The reader owns
    // the chunk it reads (number `taken` - 1), the decoding thread the slots of chunks from
    // `decoded` on that are free (fewer than `released` + slots.size()).
    std::vector<DecodedChunk> slots;
    std::size_t decoded = 0;  // chunks the thread has finished
    std::size_t taken = 0;    // chunks the reader has made current
    std::size_t released = 0; // chunks the reader has finished with
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable chunkDecoded;
    std::condition_variable slotReleased;
    std::thread thread;

    // Decoding on the reading thread: the one chunk.
    DecodedChunk* current = nullptr;
};

}}} // namespace Orvelin::Gspt::Data
