#pragma once
#include "assets/Source.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/NameIndex.h"
#include "assets/Sources/PackagePass.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// A 7z package's entries as opening them by name finds them: its header directory, read once (the
// header check's map, or libarchive's walk where the check cannot measure the package), names
// resolved through a NameIndex, and the libarchive pass that decoded an entry last, kept where it
// stopped. An entry further on is reached on that pass, without libarchive reading the header
// database again or walking the entries before it once more, as long as that decodes no more
// than a new pass would (once libarchive has decoded data it decodes every entry it passes over);
// an entry behind it takes a new pass, as libarchive reads a package only front to back. Where
// going on fails on the way (damaged data in a block before the entry, say), the entry is read
// on a new pass, so its outcome is what opening it alone gives.
//
// Entries are found and fail as Archive describes. Each object serves one thread.
class PackageDirectory
{
public:
    // Reads the package's directory; throws "cannot open archive" where it cannot be read (as
    // opening any entry would). Takes the package over.
    explicit PackageDirectory(std::unique_ptr<Source> package);
    ~PackageDirectory();
    PackageDirectory(const PackageDirectory&) = delete;
    PackageDirectory& operator=(const PackageDirectory&) = delete;

    // The entry an inner path names, decoded whole or, where it is longer, its first `limit`
    // bytes (Decoded::whole tells), kept or only checked. A head is refused for what refuses the
    // whole entry before its data, and for damage within it.
    Decoded Extract(const std::string& innerPath, bool keep, std::uint64_t limit = kWholeEntry);

    // The package's listing.
    Decoded List();

private:
    std::size_t Resolve(const std::string& innerPath);
    bool Continues(std::size_t entry) const;

    const std::unique_ptr<Source> package;
    const HeaderMap map;
    NameIndex names;
    std::unique_ptr<PackagePass> pass; // the pass that decoded an entry last, or none
};

}}}} // namespace Orvelin::API::Assets::Sources
