#include "gspt/ModelFile.h"

#include <fstream>
#include <optional>
#include <stdexcept>

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include "assets/Loader.h"
#include "assets/TextConversion.h"
#include "gspt/Archives.h"
#include "gspt/DecodedStream.h"
#include "gspt/ModelContainer.h"

namespace Orvelin { namespace Gspt { namespace Data {

const std::string ModelFileMagic = "Greenwarden-GSPT-Model";

namespace {

using API::Assets::File;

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
// A probe decodes as far as it reads; a load decodes ahead on a thread of its own while the
// archive is read, and the thread ends with the holder.
template <class Archive>
class CompressedInputArchive
{
public:
    CompressedInputArchive(File& file, DecodedStreamBuffer::Decoding decoding)
        : buffer(file, ExpectedSignature(IsBinary<Archive>()), decoding), stream(&buffer)
    {
        archive.emplace(stream);
    }

    Archive& GetArchive() { return *archive; }
    std::istream& GetStream() { return stream; }

private:
    DecodedStreamBuffer buffer;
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
        CompressedInputArchive<Archive> holder(file, DecodedStreamBuffer::Decoding::OnReadingThread);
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
    CompressedInputArchive<Archive> holder(file, DecodedStreamBuffer::Decoding::Ahead);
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
