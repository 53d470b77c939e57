// Prints what the library makes of a name: for a 7z package its "p3d" listing, for a package
// entry ("package/entry") or any other file its bytes.
//   arborpack-list <name> [<name relative to the first>...]
#include "assets/Loader.h"

#include <iostream>
#include <memory>
#include <string>

using namespace Orvelin::API::Assets;

namespace {

void Print(File& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    std::cout << bytes;
    if (!bytes.empty() && bytes.back() != '\n')
        std::cout << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: arborpack-list <package or file> [<name relative to it>...]\n";
        return 2;
    }
    try {
        Loader loader;
        std::unique_ptr<File> first(loader.Load(argv[1], nullptr));
        Print(*first);
        for (int i = 2; i < argc; ++i) {
            std::unique_ptr<File> file(loader.Load(argv[i], first.get()));
            std::cout << "--- " << argv[i] << " (" << file->GetLength() << " bytes)\n";
            Print(*file);
        }
    } catch (const std::exception& e) {
        std::cerr << "Fatal error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
