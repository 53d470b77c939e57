#include "gspt/InputArchives.h"

#include <cassert>
#include <string>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

// The class id the library writes for a null pointer.
constexpr int NullPointerClassId = -1;

[[noreturn]] void Refuse(const char* what)
{
    throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                            what);
}

} // namespace

int ReferenceTable::FindClass(const Serializer& serializer) const
{
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (classes[i].serializer == &serializer)
            return int(i);
    return -1;
}

void ReferenceTable::RegisterClass(const Serializer& serializer)
{
    // As the library does: a class keeps its first id; its pointer loader is looked up anew.
    int id = FindClass(serializer);
    if (id < 0)
    {
        id = int(classes.size());
        classes.push_back({&serializer, false});
    }
    classes[std::size_t(id)].readableThroughPointer = serializer.get_bpis_ptr() != nullptr;
}

void ReferenceTable::BeginObject(const Serializer& serializer, const void* address)
{
    RegisterClass(serializer);
    currentClass = FindClass(serializer);
    currentIsPointer = false;
    classIdPending = false;
    // The library reads an object it created through a pointer right after constructing it.
    if (!pointers.empty() && *pointers.back().slot == address)
        pointers.back().constructed = true;
}

void ReferenceTable::BeginPointer(const PointerSerializer* declared, void*& slot)
{
    declaredPointer = declared;
    classIdPending = true;
    pointers.push_back({&slot, NullPointerClassId, false, false});
}

void ReferenceTable::EndPointer()
{
    assert(!pointers.empty());
    const Pointer pointer = pointers.back();
    pointers.pop_back();
    // An object whose constructor threw (only for lack of memory) is no object to delete.
    if (pointer.classId == NullPointerClassId || pointer.refersToEarlierObject || !pointer.constructed ||
        !*pointer.slot)
        return;
    created.push_back({*pointer.slot, classes[std::size_t(pointer.classId)].serializer});
}

bool ReferenceTable::IsBeingRead(const void* address) const
{
    for (const Pointer& pointer : pointers)
        if (pointer.constructed && *pointer.slot == address)
            return true;
    return false;
}

void ReferenceTable::CheckClassId(int classId)
{
    if (!classIdPending)
        Refuse("class id out of place in archive");
    classIdPending = false;
    if (classId == NullPointerClassId)
        return;
    const int known = int(classes.size());
    if (classId < 0 || classId > known)
        Refuse("pointer to an unknown class id in archive");
    if (classId == known)
    {
        // A class first met through this pointer: the library takes the declared type (it
        // would need an exported name for a polymorphic one, and no stored class has one).
        if (!declaredPointer || declaredPointer->get_basic_serializer().is_polymorphic())
            throw boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class);
        const Serializer& serializer = declaredPointer->get_basic_serializer();
        if (FindClass(serializer) >= 0)
            Refuse("class id of an already known class given as new in archive");
        classes.push_back({&serializer, true});
    }
    else if (!classes[std::size_t(classId)].readableThroughPointer)
        Refuse("pointer to a class that is not stored through pointers in archive");
    currentClass = classId;
    currentIsPointer = true;
    assert(!pointers.empty());
    pointers.back().classId = classId;
}

void ReferenceTable::CheckObjectId(unsigned objectId)
{
    if (objectId >= objects.size())
    {
        // The library takes any id past the known objects as a new object.
        objects.push_back({currentClass, currentIsPointer});
        return;
    }
    if (!currentIsPointer)
        return; // the library skips an object read again
    assert(!pointers.empty());
    pointers.back().refersToEarlierObject = true;
    const Object& earlier = objects[objectId];
    if (earlier.classId != currentClass)
        Refuse("pointer to an object of another class in archive");
    if (!earlier.readThroughPointer)
        Refuse("pointer to an object that is not stored through a pointer in archive");
}

}}} // namespace Orvelin::Gspt::Data

template class boost::archive::detail::archive_serializer_map<Orvelin::Gspt::Data::BinaryInputArchive>;
template class boost::archive::basic_binary_iprimitive<Orvelin::Gspt::Data::BinaryInputArchive,
                                                       std::istream::char_type, std::istream::traits_type>;
template class boost::archive::basic_binary_iarchive<Orvelin::Gspt::Data::BinaryInputArchive>;
template class boost::archive::binary_iarchive_impl<Orvelin::Gspt::Data::BinaryInputArchive,
                                                    std::istream::char_type, std::istream::traits_type>;
template class boost::archive::detail::archive_serializer_map<Orvelin::Gspt::Data::TextInputArchive>;
template class boost::archive::basic_text_iarchive<Orvelin::Gspt::Data::TextInputArchive>;
template class boost::archive::text_iarchive_impl<Orvelin::Gspt::Data::TextInputArchive>;
