#pragma once
// The lexical forms in which the Loader compares names: paths on disk, and entry names inside a
// package. Both are UTF-8 text.
#include <string>

namespace Orvelin { namespace API { namespace Assets {

// A "/"-separated path with "." and empty elements removed and each ".." taking back the element
// before it; at the root ".." stays at the root, as the operating system has it. A rooted path
// stays rooted; nothing else changes ("\" is an ordinary character on disk).
std::string NormalisePath(const std::string& path);

// The form in which a package's entry names, stored or requested, are compared and listed: "/" and
// "\" both separate (writers on Windows store "\"); normalised as by NormalisePath from the
// package's top, so a leading "/" goes and ".." never climbs out of the package; composed (NFC).
// Case is kept. Empty for a name of the package's top itself ("", ".", "./", "/").
std::string EntryName(const std::string& name);

}}} // namespace Orvelin::API::Assets
