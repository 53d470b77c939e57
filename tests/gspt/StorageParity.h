#pragma once
// One holder of every container form the models store (vectors of objects, owning pointers,
// pointer vectors with polymorphic elements, pointer sets, nested pointer containers), written
// and read once with the archive library's own container serialization and once with
// gspt/Storage.h. The two cannot meet in one translation unit, so each form gets its own, with a
// holder type of its own (Form 0: the library's, Form 1: ours).
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/ptr_container/ptr_set.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

namespace StorageParity {

template <int Form>
struct Item
{
    int id = 0;
    float value = 0;
    Item() = default;
    Item(int id, float value) : id(id), value(value) {}
    bool operator<(const Item& other) const { return id < other.id; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar & boost::serialization::make_nvp("id", id) & boost::serialization::make_nvp("value", value);
    }
};

template <int Form>
struct Shape
{
    virtual ~Shape() = default;
    float size = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar & boost::serialization::make_nvp("size", size);
    }
};

template <int Form>
struct Circle : Shape<Form>
{
    std::vector<Item<Form>> rim;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar & boost::serialization::make_nvp("Shape", boost::serialization::base_object<Shape<Form>>(*this));
        ar & boost::serialization::make_nvp("rim", rim);
    }
};

template <int Form>
struct Square : Shape<Form>
{
    std::unique_ptr<Item<Form>> corner;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar & boost::serialization::make_nvp("Shape", boost::serialization::base_object<Shape<Form>>(*this));
        ar & boost::serialization::make_nvp("corner", corner);
    }
};

template <int Form>
struct Holder
{
    std::vector<Item<Form>> items, noItems;
    std::unique_ptr<Item<Form>> single, none;
    boost::ptr_vector<Shape<Form>> shapes;
    boost::ptr_set<Item<Form>> set;
    std::unique_ptr<boost::ptr_set<Item<Form>>> ownedSet;
    boost::ptr_vector<boost::ptr_vector<Item<Form>>> levels;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        ar.template register_type<Circle<Form>>();
        ar.template register_type<Square<Form>>();
        ar & make_nvp("items", items) & make_nvp("noItems", noItems) & make_nvp("single", single);
        ar & make_nvp("none", none) & make_nvp("shapes", shapes) & make_nvp("set", set);
        ar & make_nvp("ownedSet", ownedSet) & make_nvp("levels", levels);
    }

    static Holder Sample()
    {
        Holder h;
        for (int i = 0; i < 3; ++i)
            h.items.emplace_back(i, 0.5f * float(i));
        h.single = std::make_unique<Item<Form>>(7, 1.0f / 3.0f);
        auto circle = std::make_unique<Circle<Form>>();
        circle->size = 2;
        circle->rim.emplace_back(8, -1.5f);
        h.shapes.push_back(circle.release());
        auto square = std::make_unique<Square<Form>>();
        square->size = 3;
        square->corner = std::make_unique<Item<Form>>(9, 1e-7f);
        h.shapes.push_back(square.release());
        h.shapes.push_back(new Circle<Form>());
        h.set.insert(new Item<Form>(12, 1.0f));
        h.set.insert(new Item<Form>(11, 2.0f));
        h.ownedSet = std::make_unique<boost::ptr_set<Item<Form>>>();
        h.ownedSet->insert(new Item<Form>(13, 3.0f));
        h.levels.push_back(new boost::ptr_vector<Item<Form>>());
        h.levels.back().push_back(new Item<Form>(14, 4.0f));
        h.levels.push_back(new boost::ptr_vector<Item<Form>>());
        return h;
    }
};

template <class OutputArchive, int Form>
std::string Write(const Holder<Form>& holder)
{
    std::ostringstream stream(std::ios::binary);
    {
        OutputArchive ar(stream);
        ar << holder;
    }
    return stream.str();
}

template <class InputArchive, class OutputArchive, int Form>
std::string Rewrite(const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    Holder<Form> holder;
    {
        InputArchive ar(stream);
        ar >> holder;
    }
    return Write<OutputArchive>(holder);
}

// Writes the sample holder with the library's container serialization or with ours.
std::string WriteWithLibrary(bool binary);
std::string WriteWithOurs(bool binary);
// Reads a holder from the bytes and writes it again, with the same serialization.
std::string RewriteWithLibrary(const std::string& bytes, bool binary);
std::string RewriteWithOurs(const std::string& bytes, bool binary);

} // namespace StorageParity

namespace boost { namespace serialization {
// Versions other than 0, so that the stored item versions and class versions show.
template <int Form>
struct version<StorageParity::Item<Form>>
{
    using tag = mpl::integral_c_tag;
    using type = mpl::int_<2>;
    static constexpr int value = 2;
};
template <int Form>
struct version<StorageParity::Circle<Form>>
{
    using tag = mpl::integral_c_tag;
    using type = mpl::int_<1>;
    static constexpr int value = 1;
};
}} // namespace boost::serialization
