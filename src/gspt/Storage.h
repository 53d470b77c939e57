#pragma once
// Stored forms of the standard and pointer containers the models use: std::vector,
// std::unique_ptr, boost::ptr_vector and boost::ptr_set. They write exactly what the archive
// library's own serializations of these containers write (so files are exchangeable with them),
// but read defensively:
// - a vector grows only as its elements actually arrive, so a damaged count cannot make us
//   allocate more than the archive holds;
// - every object read through an owning pointer is claimed once per archive; an archive that
//   names the same object from two owners (which would end in a double delete), or an object
//   from an owner inside it (a cycle nothing could free), is refused with the archive library's
//   pointer-conflict error.
// The library's own headers for these containers must not be mixed with this one.
#if defined(BOOST_SERIALIZATION_VECTOR_HPP) || defined(BOOST_SERIALIZATION_UNIQUE_PTR_HPP) || \
    defined(BOOST_PTR_CONTAINER_SERIALIZE_PTR_VECTOR_HPP) || defined(BOOST_PTR_CONTAINER_SERIALIZE_PTR_SET_HPP)
#error "gspt/Storage.h replaces the archive library's vector, unique_ptr and pointer-container serialization"
#endif

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/ptr_container/ptr_set.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Math/StoredVersion.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Storage {

// Binary archives store scalars in their native sizes; these are the sizes of the stored form.
static_assert(sizeof(bool) == 1 && sizeof(int) == 4 && sizeof(unsigned) == 4 && sizeof(float) == 4,
              "stored scalars have the sizes of the stored form");
static_assert(sizeof(std::size_t) == 8, "binary archives of this build store 64-bit counts");

// Addresses of the objects that owning pointers took over while reading one archive, each the
// address of the whole object (as the archive created it), whatever pointer type it came through.
struct OwnedObjects
{
    std::unordered_set<const void*> addresses;
    // Set by archives that can tell whether an object is still being read: such an object is
    // one of the objects that contain the owner, and cannot be owned by it.
    std::function<bool(const void*)> isBeingRead;
};

inline void* OwnedObjectsKey()
{
    static char key;
    return &key;
}

template <class T>
const void* WholeObject(const T* object)
{
    if constexpr (std::is_polymorphic<T>::value)
        return dynamic_cast<const void*>(object);
    else
        return object;
}

template <class Archive, class T>
void ClaimOwnership(Archive& ar, const T* object)
{
    if (!object)
        return;
    auto& owned = ar.template get_helper<OwnedObjects>(OwnedObjectsKey());
    const void* whole = WholeObject(object);
    if ((owned.isBeingRead && owned.isBeingRead(whole)) || !owned.addresses.insert(whole).second)
        throw boost::archive::archive_exception(boost::archive::archive_exception::pointer_conflict);
}

// Elements reserved ahead of the stored count at most; beyond it the vector grows as it reads.
constexpr std::size_t ReserveLimit = 4096;

// The archive library reads and writes nested objects recursively, some hundreds of bytes of
// stack per level of tree nodes; a default 8 MB stack ends somewhere past 7000 levels. Deeper
// node nesting is refused with an exception instead.
constexpr unsigned MaxNodeNesting = 4096;

struct NodeNesting
{
    unsigned depth = 0;
};

inline void* NodeNestingKey()
{
    static char key;
    return &key;
}

// Counts one level of node nesting for as long as it lives.
class NestingGuard
{
public:
    template <class Archive>
    explicit NestingGuard(Archive& ar) : nesting(ar.template get_helper<NodeNesting>(NodeNestingKey()))
    {
        if (nesting.depth >= MaxNodeNesting)
            throw std::runtime_error("model tree nested too deeply");
        ++nesting.depth;
    }
    ~NestingGuard() { --nesting.depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    NodeNesting& nesting;
};

}}}} // namespace Orvelin::Gspt::Data::Storage

namespace boost { namespace serialization {

template <class Archive, class T, class A>
void save(Archive& ar, const std::vector<T, A>& v, const unsigned int /*version*/)
{
    static_assert(!std::is_arithmetic<T>::value, "vectors of numbers have another stored form");
    collection_size_type count(v.size());
    ar << make_nvp("count", count);
    const item_version_type itemVersion(version<T>::value);
    ar << make_nvp("item_version", itemVersion);
    for (const T& item : v)
        ar << make_nvp("item", item);
}

template <class Archive, class T, class A>
void load(Archive& ar, std::vector<T, A>& v, const unsigned int /*version*/)
{
    static_assert(!std::is_arithmetic<T>::value, "vectors of numbers have another stored form");
    const library_version_type libraryVersion(ar.get_library_version());
    collection_size_type count;
    ar >> make_nvp("count", count);
    item_version_type itemVersion(0);
    if (library_version_type(3) < libraryVersion)
        ar >> make_nvp("item_version", itemVersion);
    v.clear();
    v.reserve(std::min<std::size_t>(count, Orvelin::Gspt::Data::Storage::ReserveLimit));
    for (std::size_t i = 0; i < count; ++i)
    {
        v.emplace_back();
        ar >> make_nvp("item", v.back());
    }
}

template <class Archive, class T, class A>
void serialize(Archive& ar, std::vector<T, A>& v, const unsigned int version)
{
    Orvelin::Base::RefuseNewerVersion<std::vector<T, A>>(ar, version);
    split_free(ar, v, version);
}

template <class Archive, class T>
void save(Archive& ar, const std::unique_ptr<T>& p, const unsigned int /*version*/)
{
    const T* const tx = p.get();
    ar << make_nvp("tx", tx);
}

template <class Archive, class T>
void load(Archive& ar, std::unique_ptr<T>& p, const unsigned int /*version*/)
{
    T* tx = nullptr;
    ar >> make_nvp("tx", tx);
    Orvelin::Gspt::Data::Storage::ClaimOwnership(ar, tx);
    p.reset(tx);
}

template <class Archive, class T>
void serialize(Archive& ar, std::unique_ptr<T>& p, const unsigned int version)
{
    Orvelin::Base::RefuseNewerVersion<std::unique_ptr<T>>(ar, version);
    split_free(ar, p, version);
}

namespace Detail {
template <class Archive, class Container>
void SavePointers(Archive& ar, const Container& c)
{
    const std::size_t count = c.size();
    ar << make_nvp("count", count);
    for (auto it = c.begin(); it != c.end(); ++it)
    {
        const typename Container::object_type* item = &*it;
        ar << make_nvp("item", item);
    }
}

template <class Archive, class Container>
void LoadPointers(Archive& ar, Container& c)
{
    std::size_t count = 0;
    ar >> make_nvp("count", count);
    c.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        typename Container::object_type* item = nullptr;
        ar >> make_nvp("item", item);
        Orvelin::Gspt::Data::Storage::ClaimOwnership(ar, item);
        c.insert(c.end(), item); // a null element fails with the container's bad-pointer error
    }
}
} // namespace Detail

template <class Archive, class T, class C, class A>
void save(Archive& ar, const boost::ptr_vector<T, C, A>& c, const unsigned int /*version*/)
{
    Detail::SavePointers(ar, c);
}

template <class Archive, class T, class C, class A>
void load(Archive& ar, boost::ptr_vector<T, C, A>& c, const unsigned int /*version*/)
{
    Detail::LoadPointers(ar, c);
}

template <class Archive, class T, class C, class A>
void serialize(Archive& ar, boost::ptr_vector<T, C, A>& c, const unsigned int version)
{
    Orvelin::Base::RefuseNewerVersion<boost::ptr_vector<T, C, A>>(ar, version);
    split_free(ar, c, version);
}

template <class Archive, class K, class Cmp, class C, class A>
void save(Archive& ar, const boost::ptr_set<K, Cmp, C, A>& c, const unsigned int /*version*/)
{
    Detail::SavePointers(ar, c);
}

template <class Archive, class K, class Cmp, class C, class A>
void load(Archive& ar, boost::ptr_set<K, Cmp, C, A>& c, const unsigned int /*version*/)
{
    Detail::LoadPointers(ar, c);
}

template <class Archive, class K, class Cmp, class C, class A>
void serialize(Archive& ar, boost::ptr_set<K, Cmp, C, A>& c, const unsigned int version)
{
    Orvelin::Base::RefuseNewerVersion<boost::ptr_set<K, Cmp, C, A>>(ar, version);
    split_free(ar, c, version);
}

}} // namespace boost::serialization
