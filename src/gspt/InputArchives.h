#pragma once
// The archive kinds GSPT files are read with: the archive library's native binary and text input
// archives, same stored form, but the class and object ids a pointer is read through are checked
// before the library acts on them. The library trusts them: an id of a class it has only read as
// a plain object (it has no way to create one through a pointer), an id past the classes it
// knows, or an id of an earlier object of another class makes it dereference null or stray
// memory. Here each is refused with the archive library's exception instead.
//
// The library also never frees an object it created through a pointer: when reading fails, the
// object being read and everything it had read so far are lost. These archives remember every
// object they created, so that a failed load can delete those no owner took over.
#include <cstddef>
#include <istream>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/array_optimization.hpp>

#include "gspt/Storage.h"

namespace Orvelin { namespace Gspt { namespace Data {

// What an input archive has registered and read so far, kept in step with the archive library's
// own class and object tables, so the ids read from the stream can be checked against them.
class ReferenceTable
{
public:
    using Serializer = boost::archive::detail::basic_iserializer;
    using PointerSerializer = boost::archive::detail::basic_pointer_iserializer;

    // An object the library created through a pointer: the address of the whole object and the
    // serializer of its class, which can delete it.
    struct CreatedObject
    {
        void* address;
        const Serializer* serializer;
    };

    // A class the library registers by its serializer: explicitly, or on reading an object.
    void RegisterClass(const Serializer& serializer);
    // Reading an object of a class at the given address: its object id (if the class is
    // tracked) comes next.
    void BeginObject(const Serializer& serializer, const void* address);
    // Reading a pointer declared as the given type into `slot`: its class id comes next.
    void BeginPointer(const PointerSerializer* declared, void*& slot);
    // The pointer of the innermost BeginPointer is read, or reading it failed: notes the object
    // it created, if any.
    void EndPointer();
    // Checks a class id just read; throws when the library could not act on it safely.
    void CheckClassId(int classId);
    // Checks an object id just read, or notes the new object it announces.
    void CheckObjectId(unsigned objectId);

    // Whether the object at this address is one whose pointer is still being read.
    bool IsBeingRead(const void* address) const;

    // Every object created through a pointer so far whose constructor had finished, in
    // creation order.
    const std::vector<CreatedObject>& GetCreatedObjects() const { return created; }
    void ForgetCreatedObjects() { created.clear(); }

private:
    struct Class
    {
        const Serializer* serializer;
        bool readableThroughPointer;
    };
    struct Object
    {
        int classId;
        bool readThroughPointer;
    };
    // A pointer being read. The library puts the address of a new object into the slot before
    // it reads the object, also when reading it fails afterwards.
    struct Pointer
    {
        void** slot;
        int classId;
        bool refersToEarlierObject;
        bool constructed;
    };

    int FindClass(const Serializer& serializer) const;

    std::vector<Class> classes;
    std::vector<Object> objects;
    std::vector<Pointer> pointers;
    std::vector<CreatedObject> created;
    const PointerSerializer* declaredPointer = nullptr;
    bool classIdPending = false;
    int currentClass = -1;
    bool currentIsPointer = false;
};

// Adds the checks to one of the library's input archive implementations. The library calls
// these members by the derived archive's type, so they stand in for the base's own.
template <class Archive, class Base>
class CheckedInputArchive : public Base
{
public:
    using Base::Base;

    void register_basic_serializer(const boost::archive::detail::basic_iserializer& serializer)
    {
        references.RegisterClass(serializer);
        Base::register_basic_serializer(serializer);
    }

    void load_object(void* object, const boost::archive::detail::basic_iserializer& serializer)
    {
        references.BeginObject(serializer, object);
        Base::load_object(object, serializer);
    }

    const boost::archive::detail::basic_pointer_iserializer*
    load_pointer(void*& pointer, const boost::archive::detail::basic_pointer_iserializer* declared,
                 const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                     const boost::serialization::extended_type_info&))
    {
        if (!ownershipWatched)
        {
            // Owners ask before they take over an object whether it is still being read.
            this->template get_helper<Storage::OwnedObjects>(Storage::OwnedObjectsKey()).isBeingRead =
                [this](const void* address) { return references.IsBeingRead(address); };
            ownershipWatched = true;
        }
        pointer = nullptr; // the library sets it on every path that does not throw
        references.BeginPointer(declared, pointer);
        try
        {
            const auto* result = Base::load_pointer(pointer, declared, finder);
            references.EndPointer();
            return result;
        }
        catch (...)
        {
            references.EndPointer();
            throw;
        }
    }

    // Deletes every object this archive created through a pointer that no owner claimed
    // (Storage::ClaimOwnership). After a failed load these objects are reachable from nowhere
    // else; what their owned members hold goes with them. Returns how many there were.
    std::size_t DeleteObjectsWithoutOwner()
    {
        const auto& owned = this->template get_helper<Storage::OwnedObjects>(Storage::OwnedObjectsKey());
        std::size_t deleted = 0;
        for (const ReferenceTable::CreatedObject& object : references.GetCreatedObjects())
            if (owned.addresses.count(object.address) == 0)
            {
                object.serializer->destroy(object.address);
                ++deleted;
            }
        references.ForgetCreatedObjects();
        return deleted;
    }

    template <class T>
    void load_override(T& t)
    {
        Base::load_override(t);
    }

    void load_override(boost::archive::class_id_type& t)
    {
        Base::load_override(t);
        references.CheckClassId(t);
    }

    void load_override(boost::archive::object_id_type& t)
    {
        Base::load_override(t);
        references.CheckObjectId(t);
    }

private:
    ReferenceTable references;
    bool ownershipWatched = false;
};

class BinaryInputArchive
    : public CheckedInputArchive<
          BinaryInputArchive,
          boost::archive::binary_iarchive_impl<BinaryInputArchive, std::istream::char_type, std::istream::traits_type>>
{
public:
    explicit BinaryInputArchive(std::istream& stream, unsigned int flags = 0) : CheckedInputArchive(stream, flags)
    {
        init(flags);
    }

    // A stored bool is one byte, 0 or 1; the library reads any other byte into the bool, which
    // then holds no valid value.
    using CheckedInputArchive::load;
    void load(bool& t)
    {
        unsigned char byte = 0;
        load_binary(&byte, 1);
        if (byte > 1)
            throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                                    "bool other than 0 or 1 in archive");
        t = byte == 1;
    }
};

class TextInputArchive
    : public CheckedInputArchive<TextInputArchive, boost::archive::text_iarchive_impl<TextInputArchive>>
{
public:
    explicit TextInputArchive(std::istream& stream, unsigned int flags = 0) : CheckedInputArchive(stream, flags)
    {
        if ((flags & boost::archive::no_header) == 0)
            init();
    }
};

}}} // namespace Orvelin::Gspt::Data

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Orvelin::Gspt::Data::BinaryInputArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(Orvelin::Gspt::Data::BinaryInputArchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(Orvelin::Gspt::Data::TextInputArchive)
