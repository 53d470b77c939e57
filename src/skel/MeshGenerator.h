#pragma once
// Turns a plant skeleton into polygons: square branch tubes (a ring of four vertices at every
// node, joined by quads), fork geometry at nodes with two visible internodes, and the leaves'
// own meshes placed by their matrices. Every face written gets a subdivision level in the
// caller's list (3 after a trunk internode, one less per branching order, 0 for leaves) for
// skel::Mesh::WriteTo.
//
// The walk is depth first in the skeleton's walk order, but runs on an explicit stack: a visit
// schedules the visits below it instead of making them, so a skeleton of any depth is safe.

#include <vector>

#include "skel/Geometry.h"
#include "skel/Mesh.h"
#include "skel/Query.h"
#include "skel/Skeleton.h"

namespace skel {

// The state carried down the walk; every visit receives its own copy.
class MeshGeneratorData {
 public:
  MeshGeneratorData();
  virtual ~MeshGeneratorData();
  MeshGeneratorData(const MeshGeneratorData&) = default;
  MeshGeneratorData& operator=(const MeshGeneratorData&) = default;

  int depth = 0;
  std::vector<int> ring;  // the four vertices of the arriving tube end, or empty
  // Their positions, in the same order: the next joint or branch end lines its ring up with them.
  std::vector<float3> ringPoints;
  int ringOffset = 0;     // quarter turns of the ring's texture u (0 to 3)
  float ringV = 0.0f;     // texture v at the arriving ring
  Matrix frame;           // translation: current position; columns 0-2: orientation
  float3 inDir;           // dir of the internode that led here
  int inLevel = 0;        // level of the internode that led here
  float weight = 1.0f;    // the current element's weight, set by each visit
};

class MeshGenerator {
 public:
  // `faceLevels` receives one level per face written to `sink`. Neither is owned.
  MeshGenerator(Query& query, MeshOutputAccessor& sink, std::vector<int>& faceLevels,
                int subdivisionBase = 2);
  virtual ~MeshGenerator();

  // False when the skeleton has no root node.
  bool Generate(const Skeleton& skeleton);

  // Weigh the element through the query and run its Generate operation on a copy of the data.
  // The visits below the element are scheduled and made by the walk of Generate.
  bool VisitNode(const Node* node, const MeshGeneratorData& data);
  bool VisitInternode(const Internode* internode, const MeshGeneratorData& data);
  bool VisitLeaf(const Leaf* leaf, const MeshGeneratorData& data);

  int subdivisionBase;

 protected:
  virtual bool GenerateLeaf(const Leaf& leaf, MeshGeneratorData data);
  virtual bool GenerateInternode(const Internode& internode, MeshGeneratorData data);
  virtual bool GenerateNode(const Node& node, MeshGeneratorData data);

  // Subdivision level of branch faces written at a node reached through an internode of level
  // `inLevel`, clamped to [0, subdivisionBase + 1].
  int BranchFaceLevel(int inLevel) const;

 private:
  struct Visit {
    const Node* node = nullptr;
    const Internode* internode = nullptr;
    const Leaf* leaf = nullptr;
    MeshGeneratorData data;
  };

  // Called by the Generate operations for the visits below the current element, in walk order.
  void Schedule(const Node& node, const MeshGeneratorData& data);
  void Schedule(const Internode& internode, const MeshGeneratorData& data);
  void Schedule(const Leaf& leaf, const MeshGeneratorData& data);
  // Makes one visit; outside a running walk it also makes every visit it schedules.
  bool Run(const Visit& visit);
  bool Make(const Visit& visit);

  // Adds the four corners of a ring in `frame`; `points` receives their positions.
  std::vector<int> AddRing(const Matrix& frame, float halfWidth, std::vector<float3>& points);
  // A ring that continues a tube (a joint or a branch end): `frame` is first turned about its z
  // axis by the quarter turn that lines its corners up best with the arriving ring's `arriving`
  // corners, then the ring is added in it as by AddRing.
  std::vector<int> AddMatchedRing(Matrix& frame, float halfWidth, const std::vector<float3>& arriving,
                                  std::vector<float3>& points);
  void WriteRingQuads(const std::vector<int>& from, int offset, const std::vector<int>& to,
                      float vFrom, float vTo, int matid, int level);
  void EmitFace(const std::vector<float>& uv, const std::vector<int>& corners, int matid,
                int level);
  void GenerateFork(const Node& node, MeshGeneratorData& data, bool hidden);

  Query& query_;
  MeshOutputAccessor& sink_;
  std::vector<int>& faceLevels_;
  std::vector<Visit> scheduled_;  // scheduled by the running Generate operation, in order
  std::vector<Visit> pending_;    // the walk's stack: the next visit on top
  bool walking_ = false;
};

}  // namespace skel
