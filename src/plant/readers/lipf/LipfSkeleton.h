#pragma once
// Turns the "root" element of a LIPF document and everything below it into a plant skeleton.
// A malformed element is reported on standard output ("Error!" without an attribute map, "Error"
// without a required attribute) and skipped with everything below it; the rest is read.
// The tree is walked without recursion, so document depth does not reach the call stack.
#include <xercesc/dom/DOMNode.hpp>

namespace skel { class Skeleton; class Node; class Internode; }

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// Sets the skeleton's root node from "root" and reads its first "internode" child.
void ReadLipfRoot(skel::Skeleton& skeleton, const xercesc::DOMNode* root);
// Sets (or replaces) the internode's child node from a "node" element and reads its internodes.
void ReadLipfNode(skel::Internode& internode, const xercesc::DOMNode* node);
// Appends one internode read from an "internode" element, with its nodes and leaves.
void ReadLipfInternodes(skel::Node& node, const xercesc::DOMNode* internode);
// Appends one leaf read from a "leaf" element.
void ReadLipfLeaf(skel::Internode& internode, const xercesc::DOMNode* leaf);

}}}} // namespace Orvelin::API::Plant::Loader
