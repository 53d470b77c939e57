#pragma once
#include <cstdint>
#include <type_traits>

namespace Orvelin { namespace Gspt { namespace Data {

// A number drawn from a process-wide counter when an object is made (a copy is a new object and
// draws its own). Sets of nodes are ordered by it rather than by address: addresses differ
// between builds, allocators and sanitizers, and construction runs must repeat. A loaded tree's
// nodes are numbered in archive order, so saving writes them back in the order they were read.
// Not stored.
class CreationNumber
{
public:
    CreationNumber() : value(Next()) {}
    CreationNumber(const CreationNumber&) : value(Next()) {}
    CreationNumber& operator=(const CreationNumber&) { return *this; }

    std::uint64_t Get() const { return value; }

private:
    static std::uint64_t Next()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }

    std::uint64_t value;
};

// What a merge candidate keeps of a tree node: the address, to reach the node, and its creation
// number, to ask the tree whether it still holds that node. Trees look nodes up by number, which
// reads only nodes they hold: a node that a revert freed may pass its address on to a new node,
// never its number.
template <class Node>
class NodeRef
{
public:
    NodeRef() = default;
    // Reads the node: take the reference while the node is known to exist.
    explicit NodeRef(Node* node) : node(node), number(node ? node->GetCreationNumber() : 0) {}
    template <class Other, class = std::enable_if_t<std::is_convertible<Other*, Node*>::value>>
    NodeRef(const NodeRef<Other>& other) : node(other.Get()), number(other.GetNumber())
    {
    }

    Node* Get() const { return node; }
    // 0 for no node; creation numbers start at 1.
    std::uint64_t GetNumber() const { return number; }

private:
    Node* node = nullptr;
    std::uint64_t number = 0;
};

template <class Node>
NodeRef<Node> RefTo(Node* node)
{
    return NodeRef<Node>(node);
}

}}} // namespace Orvelin::Gspt::Data
