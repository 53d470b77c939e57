#include "assets/TemporaryFileImpl.h"

#include "assets/TextConversion.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace Orvelin { namespace API { namespace Assets {

namespace {

const unsigned chunkSize = 65536;

// Closes the descriptor and, unless released, removes the file: a failed copy leaves nothing behind.
class PartialFile
{
public:
    PartialFile(int descriptor, const std::string& path) : descriptor(descriptor), path(path) {}
    ~PartialFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        if (!kept)
            ::unlink(path.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void Write(const unsigned char* bytes, size_t length)
    {
        while (length > 0) {
            const ssize_t written = ::write(descriptor, bytes, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw std::runtime_error("cannot write temporary file");
            bytes += written;
            length -= static_cast<size_t>(written);
        }
    }

    void Close()
    {
        const int result = ::close(descriptor);
        descriptor = -1;
        if (result != 0)
            throw std::runtime_error("cannot write temporary file");
        kept = true;
    }

private:
    int descriptor;
    const std::string& path;
    bool kept = false;
};

} // namespace

TemporaryFileImpl::TemporaryFileImpl(const FileImpl& source)
{
    // The platform's temporary folder (TMPDIR, else /tmp); one that does not exist is an error.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        throw std::runtime_error("cannot generate temporary filename");
    std::string pattern = (folder / "arborpack-XXXXXX").string();
    const int descriptor = ::mkstemp(&pattern[0]);
    if (descriptor < 0)
        throw std::runtime_error("cannot open temporary file");
    path = pattern;
    PartialFile file(descriptor, path);
    name = Base::Misc::StringToWString(path);

    // The length is asked again before every chunk; a source that shrinks ends the copy.
    std::vector<unsigned char> buffer(chunkSize);
    unsigned done = 0;
    for (unsigned length = source.GetLength(); done < length; length = source.GetLength()) {
        const unsigned count = std::min(chunkSize, length - done);
        source.Read(done, buffer.data(), count);
        file.Write(buffer.data(), count);
        done += count;
    }
    file.Close();
}

TemporaryFileImpl::~TemporaryFileImpl()
{
    // A file that is already gone, or cannot be removed, is no reason to end the program here.
    ::unlink(path.c_str());
}

TemporaryFile::TemporaryFile(TemporaryFileImpl* impl) : impl(impl) {}
TemporaryFile::~TemporaryFile() { delete impl; }
const wchar_t* TemporaryFile::GetFilename() const { return impl ? impl->GetName().c_str() : L""; }

TemporaryFile* CreateTemporaryFile(FileImpl& file)
{
    std::unique_ptr<TemporaryFileImpl> impl(new TemporaryFileImpl(file));
    TemporaryFile* handle = new TemporaryFile(impl.get());
    impl.release();
    return handle;
}

}}} // namespace Orvelin::API::Assets
