// A host program of arborpack: lists a 7z package, reads one of its entries by a name relative to
// the listing, reads a copy of bytes held in memory, and serves one name itself through a file
// filter.
//   arborpack-example <package> <entry>
#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/lib/Version.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Orvelin::API::Assets;

namespace {

// The whole of a File as text.
std::string ReadAll(File& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    return bytes;
}

// A file the host supplies itself: its bytes never touch the disk. Hosts derive from FileImpl,
// which the header defines wholly.
class HostFile : public FileImpl
{
public:
    explicit HostFile(std::string bytes) : bytes(std::move(bytes)) {}
    void Read(unsigned at, unsigned char* buffer, unsigned length) const override
    {
        if (at > bytes.size() || length > bytes.size() - at)
            throw std::out_of_range("file size exceeded");
        std::copy_n(bytes.data() + at, length, buffer);
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(bytes.size()); }
    void Seek(unsigned to) override { position = to; }
    unsigned GetPosition() const override { return position; }

private:
    std::string bytes;
    unsigned position = 0;
};

// Asked before the Loader resolves a name; null lets the Loader resolve it. The File is made
// with new, so that the library's allocator serves it.
File* HostFilter(const char* name, void*)
{
    return std::string(name) == "host:greeting" ? new File(new HostFile("from the host")) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: arborpack-example <package> <entry>\n";
        return 2;
    }
    try {
        std::cout << "arborpack interface " << GetInterfaceVersion() << ", implementation "
                  << GetImplementationVersion() << "\n";
        Loader loader;
        loader.SetFileFilter(HostFilter, nullptr);

        // Every File that Load returns belongs to the caller.
        std::unique_ptr<File> listing(loader.Load(argv[1], nullptr));
        std::cout << ReadAll(*listing);
        std::unique_ptr<File> entry(loader.Load(argv[2], listing.get()));
        std::cout << argv[2] << ": " << entry->GetLength() << " bytes\n";

        const unsigned char bytes[] = { 'i', 'n', ' ', 'm', 'e', 'm', 'o', 'r', 'y' };
        std::unique_ptr<File> memory(loader.Load(bytes, sizeof bytes));
        std::unique_ptr<File> greeting(loader.Load("host:greeting", nullptr));
        std::cout << "[" << ReadAll(*memory) << "] [" << ReadAll(*greeting) << "]\n";
    } catch (const std::exception& e) {
        std::cerr << "arborpack-example: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
