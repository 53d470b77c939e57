/*
 * Owns a list of plant instance handles and destroys each one when it leaves the list or the list
 * ends. Insertion keeps the instances of one model next to each other.
 */
#include "render/InstanceSet.h"

#include <algorithm>
#include <memory>

namespace Orvelin { namespace API { namespace Render {

InstanceSet::~InstanceSet()
{
    for (Handle instance : instances)
        Plant::DestroyInstance(instance);
}

void InstanceSet::InsertGrouped(Handle instance)
{
    // Owned from here on, also when the vector cannot grow.
    struct Guard
    {
        Handle handle;
        // Destroys the instance if find_if or insert throws; clearing handle after the insert
        // hands ownership to the vector.
        ~Guard() { if (handle) Plant::DestroyInstance(handle); }
    } guard{instance};
    const Plant::ModelHandle model = Plant::GetInstanceModel(instance);
    // The new instance goes in front of the first one that shares its model, or at the end when
    // none does.
    auto run = std::find_if(instances.begin(), instances.end(),
                            [model](Handle other) { return Plant::GetInstanceModel(other) == model; });
    instances.insert(run, instance);
    guard.handle = nullptr;
}

InstanceSet::const_iterator InstanceSet::Erase(const_iterator position)
{
    if (position == instances.end())
        return instances.end();
    // Searches again by handle and destroys the instance before erasing it.
    auto found = std::find(instances.begin(), instances.end(), *position);
    if (found == instances.end())
        return instances.end();
    Plant::DestroyInstance(*found);
    return instances.erase(found);
}

}}} // namespace Orvelin::API::Render
