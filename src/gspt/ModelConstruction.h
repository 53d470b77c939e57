#pragma once
// Pieces of the tree model's construction that do not need a model: the schedule of cluster
// levels and the mean primitive size behind the reference length.
#include <functional>
#include <ostream>

namespace Orvelin { namespace Gspt { namespace Data {

// Appends cluster levels of ceil(c) clusters for c = nodeCount, nodeCount / 4, ... while c > 0.25
// (100 nodes: 100, 25, 7, 2, 1), writing "Simplify ellipsoids...\n", each count followed by ", ",
// and "\ndone\n". Returns the highest level `appendLevel` reported, 0 when it was never called.
using AppendLevel = std::function<float(unsigned clusterCount)>;
float AppendClusterLevels(unsigned nodeCount, const AppendLevel& appendLevel, std::ostream& out);

}}} // namespace Orvelin::Gspt::Data
