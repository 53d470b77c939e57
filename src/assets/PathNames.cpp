#include "assets/PathNames.h"

#include "assets/TextConversion.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace Orvelin { namespace API { namespace Assets {

std::string NormalisePath(const std::string& path)
{
    std::vector<std::string> elements;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string element = path.substr(start, end - start);
        if (element == "..") {
            if (!elements.empty())
                elements.pop_back();
        } else if (!element.empty() && element != ".") {
            elements.push_back(element);
        }
        start = end + 1;
    }
    std::string result = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < elements.size(); ++i)
        result += (i ? "/" : "") + elements[i];
    return result;
}

std::string EntryName(const std::string& name)
{
    std::string rooted = "/" + name;
    std::replace(rooted.begin(), rooted.end(), '\\', '/');
    const std::string normal = NormalisePath(rooted);
    assert(!normal.empty() && normal[0] == '/');
    return Base::Misc::ComposeUtf8(normal.substr(1));
}

}}} // namespace Orvelin::API::Assets
