// Prints what the library makes of a name in a 7z package: for the package its "p3d" listing, for
// a package entry ("package/entry") its bytes; then each further name, resolved relative to the
// first (inside the same package). A name that does not run through a package is refused.
//   arborpack-list <package or package/entry> [<name relative to the first>...]
#include "assets/Loader.h"
#include "assets/LoaderImpl.h"
#include "assets/Source.h"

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
        std::cerr << "usage: arborpack-list <package or package/entry> [<name relative to it>...]\n";
        return 2;
    }
    try {
        Loader loader;
        std::unique_ptr<File> first(loader.Load(argv[1], nullptr));
        const Location* location = LoaderImpl::LocationOf(first.get());
        if (!location || !location->IsInPackage()) {
            std::cerr << "arborpack-list: " << argv[1] << " is not a 7z package or an entry of one\n";
            return 1;
        }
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
