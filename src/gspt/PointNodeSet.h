#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include <boost/ptr_container/ptr_set.hpp>
#include <boost/serialization/nvp.hpp>

#include "gspt/CreationNumber.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The top-level nodes of a point tree: an owning set ordered by identity (the order of every
// traversal, of the candidate drawing and of the archive) with an index of the same nodes by
// creation number beside it. Merge candidates ask through the index whether their nodes are still
// top-level, which never reads a node that a revert may have freed. Every change goes through
// this class, and the index only ever names nodes that the set holds. The index is built on the
// first lookup, so a tree that is only loaded and shown pays nothing for it.
template <class Node>
class PointNodeSet
{
public:
    using Owned = boost::ptr_set<Node>;
    using iterator = typename Owned::iterator;
    using const_iterator = typename Owned::const_iterator;

    PointNodeSet() = default;
    PointNodeSet(const PointNodeSet&) = delete;
    PointNodeSet& operator=(const PointNodeSet&) = delete;

    iterator begin() { return owned.begin(); }
    iterator end() { return owned.end(); }
    const_iterator begin() const { return owned.begin(); }
    const_iterator end() const { return owned.end(); }
    std::size_t size() const { return owned.size(); }
    bool empty() const { return owned.empty(); }

    // Takes the node over; a null node fails with the container's bad-pointer exception.
    void insert(Node* node)
    {
        const iterator position = owned.insert(node).first;
        if (indexed)
            index.emplace(position->GetCreationNumber(), &*position);
    }
    // The held node, or end; a node that is not held must still exist (it is read).
    iterator find(const Node& node) { return owned.find(node); }
    void erase(iterator position)
    {
        index.erase(position->GetCreationNumber());
        owned.erase(position);
    }
    // Takes the node out of the set and hands it to the caller.
    std::unique_ptr<Node> release(iterator position)
    {
        index.erase(position->GetCreationNumber());
        return std::unique_ptr<Node>(owned.release(position).release());
    }

    // The held node the reference names, or end. Reads no node the set does not hold.
    iterator Find(const NodeRef<const Node>& node) { return Contains(node) ? owned.find(*node.Get()) : owned.end(); }
    bool Contains(const NodeRef<const Node>& node) const
    {
        const NumberIndex& numbers = Index();
        const auto found = numbers.find(node.GetNumber());
        return found != numbers.end() && found->second == node.Get();
    }

    // Reads or writes the set as the archive stores it (the index is not stored).
    template <class Archive>
    void Serialize(Archive& ar, const char* name)
    {
        if (Archive::is_loading::value)
        {
            index.clear();
            indexed = false;
        }
        ar & boost::serialization::make_nvp(name, owned);
    }

private:
    using NumberIndex = std::map<std::uint64_t, const Node*>;

    const NumberIndex& Index() const
    {
        if (!indexed)
        {
            for (const Node& node : owned)
                index.emplace(node.GetCreationNumber(), &node);
            indexed = true;
        }
        return index;
    }

    Owned owned;
    // Filled on the first lookup, then kept in step by every change.
    mutable NumberIndex index;
    mutable bool indexed = false;
};

}}} // namespace Orvelin::Gspt::Data
