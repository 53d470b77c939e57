#include "assets/PathNames.h"

#include "assets/TextConversion.h"

namespace Orvelin { namespace API { namespace Assets {

namespace {

// The elements of path, split at any of the separators, appended to result with "/" between them:
// "." and empty elements dropped, ".." taking back the element before it but nothing of the
// result's first `top` characters.
std::string Normalised(const std::string& path, const char* separators, std::string result)
{
    const std::size_t top = result.size();
    result.reserve(top + path.size());
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find_first_of(separators, start);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t length = end - start;
        if (length == 2 && path.compare(start, 2, "..") == 0) {
            const std::size_t slash = result.rfind('/');
            result.resize(slash == std::string::npos || slash < top ? top : slash);
        } else if (length > 0 && !(length == 1 && path[start] == '.')) {
            if (result.size() > top)
                result += '/';
            result.append(path, start, length);
        }
        start = end + 1;
    }
    return result;
}

} // namespace

std::string NormalisePath(const std::string& path)
{
    const bool rooted = !path.empty() && path[0] == '/';
    return Normalised(path, "/", rooted ? "/" : "");
}

std::string EntryName(const std::string& name)
{
    // Every name is taken from the package's top, which ".." never leaves.
    return Base::Misc::ComposeUtf8(Normalised(name, "/\\", std::string()));
}

}}} // namespace Orvelin::API::Assets
