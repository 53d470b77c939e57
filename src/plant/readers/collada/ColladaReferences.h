#pragma once
// References between the elements of a COLLADA document ("#id"), and the naming of those that
// lead into other documents, which are not read.
#include <xercesc/dom/DOMNode.hpp>

#include <set>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The references of one document: the url of an instance, the target of a material binding, the
// source of an input or an accessor. A same-document reference ("#id") names the element of that
// id. Any other reference names something in another document, which is not read: each such
// reference is named once per load on standard error, whole, and refers to nothing here.
class ColladaReferences
{
public:
    enum class Url
    {
        None,      // the element has no such attribute
        Here,      // a same-document reference
        Elsewhere, // another document's, named
    };

    // What the element's attribute names; id is the id of a same-document reference, else empty.
    Url Get(const xercesc::DOMNode* element, std::string& id, const char* attribute = "url");

    // What a reference read before names, as Get.
    Url Resolve(const std::string& reference, std::string& id);

private:
    std::set<std::string> named; // references into other documents already named
};

}}}} // namespace Orvelin::API::Plant::Loader
