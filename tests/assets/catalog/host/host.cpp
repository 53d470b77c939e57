// Opens three names through the library's Loader and prints what it read:
//   arborpack_host <file> <package>/<entry> <package>
#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/lib/Version.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace Orvelin::API::Assets;

namespace {

std::string ReadAll(File& file)
{
    std::vector<unsigned char> bytes(file.GetLength());
    if (!bytes.empty())
        file.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: arborpack_host <file> <package>/<entry> <package>\n";
        return 2;
    }
    try {
        std::cout << "interface " << GetInterfaceVersion() << " implementation " << GetImplementationVersion() << "\n";
        Loader loader;
        for (int i = 1; i < argc; ++i) {
            std::unique_ptr<File> file(loader.Load(argv[i], nullptr));
            if (!file) {
                std::cout << "missing " << argv[i] << "\n";
                return 1;
            }
            std::cout << "[" << ReadAll(*file) << "]\n";
        }
    } catch (const std::exception& e) {
        std::cout << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
