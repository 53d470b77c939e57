// Opens three names through the library's Loader, and one file the host supplies itself through
// the file filter, and prints what it read:
//   arborpack_host <file> <package>/<entry> <package>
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
#include <vector>

using namespace Orvelin::API::Assets;

namespace {

// A file the host supplies itself through the file filter: its bytes never touch the disk.
class HostFile : public FileImpl
{
public:
    explicit HostFile(std::string bytes) : bytes(std::move(bytes)) {}
    void Read(unsigned position, unsigned char* buffer, unsigned length) const override
    {
        // Written as length > size - position, after checking position, so the sum cannot wrap in
        // unsigned arithmetic.
        if (position > bytes.size() || length > bytes.size() - position)
            throw std::out_of_range("file size exceeded");
        std::copy_n(bytes.data() + position, length, buffer);
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        // The position moves only after a successful read; a throwing read leaves it unchanged.
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(bytes.size()); }
    void Seek(unsigned to) override { position = to; }
    unsigned GetPosition() const override { return position; }

private:
    std::string bytes;
    unsigned position = 0;
};

File* HostFilter(const char* name, void*)
{
    // Only the one name yields a file; any other name returns null.
    if (std::string(name) != "host:greeting")
        return nullptr;
    // Each call builds a new File around a new HostFile, whose position starts at 0.
    return new File(new HostFile("from the host"));
}

std::string ReadAll(File& file)
{
    std::vector<unsigned char> bytes(file.GetLength());
    // An empty file is never read, so no zero-length Read is made on an empty vector.
    if (!bytes.empty())
        file.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: arborpack_host <file> <package>/<entry> <package>\n";
        // Exit status 2 means wrong usage, 1 means a missing file or an error, and 0 means all
        // four names were read.
        return 2;
    }
    try {
        std::cout << "interface " << GetInterfaceVersion() << " implementation " << GetImplementationVersion() << "\n";
        Loader loader;
        loader.SetFileFilter(HostFilter, nullptr);
        // The last name is the one HostFilter serves; the three arguments go through the same
        // loader with the filter set.
        const char* names[] = {argv[1], argv[2], argv[3], "host:greeting"};
        for (const char* name : names) {
            std::unique_ptr<File> file(loader.Load(name, nullptr));
            if (!file) {
                std::cout << "missing " << name << "\n";
                return 1;
            }
            // Brackets mark where each file's content starts and ends, so an empty file still
            // shows as "[]".
            std::cout << "[" << ReadAll(*file) << "]\n";
        }
    } catch (const std::exception& e) {
        // Errors go to standard output as well, so a caller capturing stdout sees them together
        // with the results.
        std::cout << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
