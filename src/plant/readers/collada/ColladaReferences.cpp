/*
 * Sorts reference attributes into same-document ids and references into other documents; Get reads
 * the attribute and hands it to Resolve, whose warning set lives as long as the object.
 */
#include "plant/readers/collada/ColladaReferences.h"

#include "plant/readers/xml/XmlDocument.h"

#include <cassert>
#include <iostream>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

ColladaReferences::Url ColladaReferences::Get(const DOMNode* element, std::string& id, const char* attribute)
{
    std::string reference;
    if (!GetAttribute(element, attribute, reference))
    {
        id.clear();
        return Url::None;
    }
    return Resolve(reference, id);
}

ColladaReferences::Url ColladaReferences::Resolve(const std::string& reference, std::string& id)
{
    // id is cleared first, so the two arguments must be distinct strings.
    assert(&reference != &id);
    id.clear();
    // "#a" yields id "a"; an empty reference also counts as same-document, with an empty id.
    if (reference.empty() || reference[0] == '#')
    {
        if (!reference.empty())
            id.assign(reference, 1, std::string::npos);
        return Url::Here;
    }
    // insert succeeds only the first time, so a repeated reference warns once.
    if (named.insert(reference).second)
        std::cerr << "COLLADA Warning: Reference to another document not followed (" << reference << ")!"
                  << std::endl;
    return Url::Elsewhere;
}

}}}} // namespace Orvelin::API::Plant::Loader
