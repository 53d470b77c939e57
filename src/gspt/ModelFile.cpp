#include "gspt/ModelFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <boost/iostreams/operations.hpp>

#include "assets/Loader.h"
#include "assets/TextConversion.h"
#include "gspt/Archives.h"
#include "gspt/ModelContainer.h"

namespace Orvelin { namespace Gspt { namespace Data {

const std::string ModelFileMagic = "Greenwarden-GSPT-Model";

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

// The archive library reads its signature as a string of a stored length before it checks it,
// so a damaged or foreign stream could make it allocate any size. This pass-through filter
// refuses a stream whose first bytes are not the signature our writer puts there.
class SignatureGuard
{
public:
    using char_type = char;
    struct category : boost::iostreams::input, boost::iostreams::filter_tag, boost::iostreams::multichar_tag
    {
    };

    explicit SignatureGuard(std::string expected) : expected(std::move(expected)), checked(0) {}

    template <class Source>
    std::streamsize read(Source& source, char* buffer, std::streamsize count)
    {
        const std::streamsize got = boost::iostreams::read(source, buffer, count);
        if (got > 0 && checked < expected.size())
        {
            const std::size_t n = std::min<std::size_t>(std::size_t(got), expected.size() - checked);
            if (std::memcmp(buffer, expected.data() + checked, n) != 0)
                throw boost::archive::archive_exception(boost::archive::archive_exception::invalid_signature);
            checked += n;
        }
        return got;
    }

private:
    std::string expected;
    std::size_t checked;
};

std::string ExpectedSignature(bool binary)
{
    const std::string signature = "serialization::archive";
    if (!binary)
        return std::to_string(signature.size()) + " " + signature + " ";
    const std::uint64_t length = signature.size();
    static_assert(sizeof(std::size_t) == sizeof(length), "binary archives of this build store 64-bit sizes");
    std::string prefix(reinterpret_cast<const char*>(&length), sizeof(length));
    return prefix + signature;
}

template <class Archive>
constexpr bool IsBinary()
{
    return std::is_same<Archive, BinaryInputArchive>::value;
}

constexpr std::streamsize BufferSize = 64 * 1024;

// Decompressor, stream and archive over a File; building it reads and checks the archive header.
template <class Archive>
class CompressedInputArchive
{
public:
    explicit CompressedInputArchive(File& file) : stream(&buffer)
    {
        // The archive reads a few bytes at a time; large buffers keep the chain out of its way.
        buffer.push(SignatureGuard(ExpectedSignature(IsBinary<Archive>())), BufferSize);
        buffer.push(boost::iostreams::bzip2_decompressor(), BufferSize);
        buffer.push(FileSource(file), BufferSize);
        archive.emplace(stream);
    }

    Archive& GetArchive() { return *archive; }
    std::istream& GetStream() { return stream; }

private:
    boost::iostreams::filtering_istreambuf buffer;
    std::istream stream;
    std::optional<Archive> archive;
};

// Reads the magic string in the archive's string form, but compares its length before reading
// its characters, so that a foreign length is never allocated.
bool ReadMagic(BinaryInputArchive& ar, std::istream& /*stream*/)
{
    std::size_t length = 0;
    ar >> length;
    if (length != ModelFileMagic.size())
        return false;
    std::string text(length, '\0');
    ar.load_binary(&text[0], length);
    return text == ModelFileMagic;
}

bool ReadMagic(TextInputArchive& ar, std::istream& stream)
{
    std::size_t length = 0;
    ar >> length;
    if (length != ModelFileMagic.size())
        return false;
    stream.get(); // the separating space
    std::string text(length, '\0');
    stream.read(&text[0], std::streamsize(length));
    if (!stream)
        throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
    return text == ModelFileMagic;
}

// Reading the file from its start leaves it at its end, whatever the archive made of it.
class SeekToEndOnExit
{
public:
    explicit SeekToEndOnExit(File& file) : file(file) {}
    ~SeekToEndOnExit()
    {
        try
        {
            file.Seek(file.GetLength());
        }
        catch (...)
        {
        }
    }
    SeekToEndOnExit(const SeekToEndOnExit&) = delete;
    SeekToEndOnExit& operator=(const SeekToEndOnExit&) = delete;

private:
    File& file;
};

template <class Archive>
bool Probe(File& file)
{
    SeekToEndOnExit atEnd(file);
    try
    {
        file.Seek(0);
        CompressedInputArchive<Archive> holder(file);
        return ReadMagic(holder.GetArchive(), holder.GetStream());
    }
    catch (...)
    {
        return false;
    }
}

// Reads the model after the magic. The archive library frees nothing it created when reading
// fails, so what no owner took over is deleted here; an archive that leaves an object without an
// owner (only a damaged one can) is refused as well.
template <class Archive>
std::unique_ptr<IModel> ReadModel(Archive& ar)
{
    ModelContainer container;
    try
    {
        ar >> container;
    }
    catch (...)
    {
        ar.DeleteObjectsWithoutOwner();
        throw;
    }
    std::unique_ptr<IModel> model(container.model);
    if (ar.DeleteObjectsWithoutOwner() != 0)
        throw boost::archive::archive_exception(boost::archive::archive_exception::pointer_conflict);
    return model;
}

template <class Archive>
std::unique_ptr<IModel> Load(File& file)
{
    SeekToEndOnExit atEnd(file);
    file.Seek(0);
    CompressedInputArchive<Archive> holder(file);
    if (!ReadMagic(holder.GetArchive(), holder.GetStream()))
        return nullptr;
    return ReadModel(holder.GetArchive());
}

// The Loader's file for a path, owned; null when it finds nothing.
std::unique_ptr<File> OpenWithLoader(const std::wstring& path)
{
    const API::Assets::Loader loader;
    return std::unique_ptr<File>(loader.Load(path.c_str(), nullptr));
}

// Writes the archive through a bzip2 compressor (block size 9, work factor 30) into the file.
// The archive library and Iostreams swallow errors in destructors, so every stage is finished
// explicitly and checked: archive, stream flush, compressor (ends the bzip2 stream), file close.
template <class Archive>
void Save(IModel* model, const std::wstring& path)
{
    std::ofstream file(Base::Misc::WStringToString(path), std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        throw std::ios_base::failure("cannot create file");
    {
        boost::iostreams::filtering_ostreambuf buffer;
        buffer.push(boost::iostreams::bzip2_compressor(boost::iostreams::bzip2_params(9, 30)), BufferSize);
        buffer.push(file, BufferSize);
        std::ostream stream(&buffer);
        {
            Archive ar(stream);
            ar << ModelFileMagic;
            ModelContainer container;
            container.model = model;
            ar << container;
        }
        stream.flush();
        if (!stream)
            throw std::ios_base::failure("file write failed");
        buffer.reset();
    }
    file.close();
    if (!file)
        throw std::ios_base::failure("file write failed");
}

} // namespace

bool IsBinaryModelFile(File& file)
{
    return Probe<BinaryInputArchive>(file);
}

bool IsTextModelFile(File& file)
{
    return Probe<TextInputArchive>(file);
}

bool IsModelFile(File& file)
{
    bool isBinary = false;
    return IsModelFile(file, isBinary);
}

bool IsModelFile(File& file, bool& isBinary)
{
    if (IsBinaryModelFile(file))
    {
        isBinary = true;
        return true;
    }
    if (IsTextModelFile(file))
    {
        isBinary = false;
        return true;
    }
    return false;
}

std::unique_ptr<IModel> LoadModel(File& file)
{
    if (IsBinaryModelFile(file))
        return LoadModel(file, true);
    if (IsTextModelFile(file))
        return LoadModel(file, false);
    return nullptr;
}

std::unique_ptr<IModel> LoadModel(File& file, bool binary)
{
    return binary ? LoadBinaryModel(file) : LoadTextModel(file);
}

std::unique_ptr<IModel> LoadBinaryModel(File& file)
{
    return Load<BinaryInputArchive>(file);
}

std::unique_ptr<IModel> LoadTextModel(File& file)
{
    return Load<TextInputArchive>(file);
}

bool IsModelFile(const std::wstring& path)
{
    bool isBinary = false;
    return IsModelFile(path, isBinary);
}

bool IsModelFile(const std::wstring& path, bool& isBinary)
{
    const std::unique_ptr<File> file = OpenWithLoader(path);
    return file && IsModelFile(*file, isBinary);
}

std::unique_ptr<IModel> LoadModelFile(const std::wstring& path)
{
    const std::unique_ptr<File> file = OpenWithLoader(path);
    return file ? LoadModel(*file) : nullptr;
}

std::unique_ptr<IModel> LoadModelFile(const std::wstring& path, bool binary)
{
    const std::unique_ptr<File> file = OpenWithLoader(path);
    return file ? LoadModel(*file, binary) : nullptr;
}

void SaveBinaryModel(IModel* model, const std::wstring& path)
{
    Save<boost::archive::binary_oarchive>(model, path);
}

void SaveTextModel(IModel* model, const std::wstring& path)
{
    Save<boost::archive::text_oarchive>(model, path);
}

void SaveModel(IModel* model, const std::wstring& path, bool binary)
{
    if (binary)
        SaveBinaryModel(model, path);
    else
        SaveTextModel(model, path);
}

}}} // namespace Orvelin::Gspt::Data
