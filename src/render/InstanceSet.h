#pragma once
// The scene: an owning, contiguous list of plant instances in which the instances of one model
// always form one run, so that the renderer can draw each run as one batch.
#include "plant/Handles.h"

#include <cstddef>
#include <vector>

namespace Orvelin { namespace API { namespace Render {

class InstanceSet
{
public:
    using Handle = Plant::InstanceHandle;
    using const_iterator = std::vector<Handle>::const_iterator;

    InstanceSet() = default;
    // Destroys every instance, first to last.
    ~InstanceSet();
    InstanceSet(const InstanceSet&) = delete;
    InstanceSet& operator=(const InstanceSet&) = delete;

    const_iterator begin() const { return instances.begin(); }
    const_iterator end() const { return instances.end(); }
    // The handles in order, contiguous.
    const Handle* data() const { return instances.data(); }
    std::size_t size() const { return instances.size(); }
    bool empty() const { return instances.empty(); }

    // Takes ownership; same as InsertGrouped.
    void Add(Handle instance) { InsertGrouped(instance); }
    // In front of the run of the instance's model (so a run lists its newest instance first), or
    // at the end for a model not present yet.
    void InsertGrouped(Handle instance);
    // Destroys the instance equal to the one at position and removes it; returns the position of
    // the element that followed it (end when none). An unknown handle removes nothing and gives end.
    const_iterator Erase(const_iterator position);

private:
    std::vector<Handle> instances;
};

}}} // namespace Orvelin::API::Render
