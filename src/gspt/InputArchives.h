#pragma once
// The archive kinds GSPT files are read with: the archive library's native binary and text input
// archives, same stored form, but the class and object ids a pointer is read through are checked
// before the library acts on them. The library trusts them: an id of a class it has only read as
// a plain object (it has no way to create one through a pointer), an id past the classes it
// knows, or an id of an earlier object of another class makes it dereference null or stray
// memory. Here each is refused with the archive library's exception instead.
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

namespace Orvelin { namespace Gspt { namespace Data {

// What an input archive has registered and read so far, kept in step with the archive library's
// own class and object tables, so the ids read from the stream can be checked against them.
class ReferenceTable
{
public:
    using Serializer = boost::archive::detail::basic_iserializer;
    using PointerSerializer = boost::archive::detail::basic_pointer_iserializer;

    // A class the library registers by its serializer: explicitly, or on reading an object.
    void RegisterClass(const Serializer& serializer);
    // Reading an object of a class: its object id (if the class is tracked) comes next.
    void BeginObject(const Serializer& serializer);
    // Reading a pointer declared as the given type: its class id comes next.
    void BeginPointer(const PointerSerializer* declared);
    // Checks a class id just read; throws when the library could not act on it safely.
    void CheckClassId(int classId);
    // Checks an object id just read, or notes the new object it announces.
    void CheckObjectId(unsigned objectId);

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

    int FindClass(const Serializer& serializer) const;

    std::vector<Class> classes;
    std::vector<Object> objects;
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
        references.BeginObject(serializer);
        Base::load_object(object, serializer);
    }

    const boost::archive::detail::basic_pointer_iserializer*
    load_pointer(void*& pointer, const boost::archive::detail::basic_pointer_iserializer* declared,
                 const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                     const boost::serialization::extended_type_info&))
    {
        references.BeginPointer(declared);
        return Base::load_pointer(pointer, declared, finder);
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
