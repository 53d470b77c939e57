/*
 * Prepares 3dm meshes for the plant mesh: small double-precision vector helpers compute face and
 * vertex normals, quads are split by comparing their diagonals, and clean-up passes remove faces
 * and vertices. A face is stored as four corner indices, a triangle repeating its third corner as
 * the fourth. Every pass that reorders or drops vertices or faces moves the parallel normal,
 * texture-coordinate, colour and face-normal arrays with them, so each array stays in step with
 * its list. Corners are checked with CornersValid before they are read, since a face may name a
 * vertex outside the list. Vertex normals need face normals computed first.
 */
#include "plant/readers/3dm/MeshOps.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

namespace {

using Vec = std::array<double, 3>;

Vec ToVec(const Point3f& p) { return {p[0], p[1], p[2]}; }
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Unit vector as floats; the zero vector stays zero.
Point3f Unit(const Vec& a) {
  double l = Length(a);
  // Written as a negated comparison so that a NaN length also gives the zero vector.
  if (!(l > 0.0)) return {0.0f, 0.0f, 0.0f};
  return {float(a[0] / l), float(a[1] / l), float(a[2] / l)};
}

// For example {4, 7, 9, 9} is a triangle; the fourth corner is never read as a separate vertex for
// it.
bool IsTriangle(const std::array<uint32_t, 4>& f) { return f[2] == f[3]; }

bool CornersValid(const std::array<uint32_t, 4>& f, size_t vertexCount) {
  return f[0] < vertexCount && f[1] < vertexCount && f[2] < vertexCount && f[3] < vertexCount;
}

// Inverse of the upper-left 3 x 3 block, transposed; false when it is singular.
bool NormalMatrix(const Transform& t, double n[3][3], double& determinant) {
  const double a = t[0][0], b = t[0][1], c = t[0][2];
  const double d = t[1][0], e = t[1][1], f = t[1][2];
  const double g = t[2][0], h = t[2][1], i = t[2][2];
  // A, B and C are the cofactors of the first row, so the determinant is expanded along that row.
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  determinant = a * A + b * B + c * C;
  // A non-finite determinant comes from infinite or NaN entries; either way the caller keeps its
  // normals.
  if (determinant == 0.0 || !std::isfinite(determinant)) return false;
  const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  // inverse = adjugate / det = [[A D G][B E H][C F I]] / det; its transpose:
  const double s = 1.0 / determinant;
  // Entry [r][c] is the cofactor of (r, c) over the determinant, which is the transpose of the
  // inverse. For a uniform scale of 2, A is 4, the determinant 8, and n[0][0] is 0.5.
  n[0][0] = A * s; n[0][1] = B * s; n[0][2] = C * s;
  n[1][0] = D * s; n[1][1] = E * s; n[1][2] = F * s;
  n[2][0] = G * s; n[2][1] = H * s; n[2][2] = I * s;
  return true;
}

void TransformNormals(std::vector<Point3f>& normals, const double n[3][3], bool mirrored) {
  for (Point3f& v : normals) {
    Vec r{};
    for (int row = 0; row < 3; ++row) r[row] = n[row][0] * v[0] + n[row][1] * v[1] + n[row][2] * v[2];
    // The corner order is not reversed, so under a mirror the normal computed from a face's
    // corners points the other way; turning the normal keeps it in agreement with that.
    if (mirrored) r = {-r[0], -r[1], -r[2]};
    // Non-uniform scaling changes lengths, so each normal is made unit length again.
    v = Unit(r);
  }
}

// Keeps the vertices flagged in `keep` (in order) and renumbers the faces.
void KeepVertices(Mesh& mesh, const std::vector<bool>& keep) {
  const size_t n = mesh.vertices.size();
  std::vector<uint32_t> newIndex(n, 0);
  // next never passes i, so copying forward reads each kept vertex before its slot can be
  // overwritten.
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    newIndex[i] = uint32_t(next);
    mesh.vertices[next] = mesh.vertices[i];
    if (mesh.HasVertexNormals()) mesh.normals[next] = mesh.normals[i];
    if (mesh.HasTextureCoordinates()) mesh.textureCoordinates[next] = mesh.textureCoordinates[i];
    if (mesh.HasVertexColours()) mesh.colours[next] = mesh.colours[i];
    ++next;
  }
  const bool normals = mesh.HasVertexNormals(), texture = mesh.HasTextureCoordinates(), colours = mesh.HasVertexColours();
  mesh.vertices.resize(next);
  if (normals) mesh.normals.resize(next);
  if (texture) mesh.textureCoordinates.resize(next);
  if (colours) mesh.colours.resize(next);
  for (auto& f : mesh.faces) {
    for (auto& corner : f) corner = newIndex[corner];
  }
}

} // namespace

void TransformMesh(Mesh& mesh, const Transform& t) {
  for (Point3f& p : mesh.vertices) {
    double r[4];
    for (int row = 0; row < 4; ++row) r[row] = t[row][0] * p[0] + t[row][1] * p[1] + t[row][2] * p[2] + t[row][3];
    // An affine transform has a bottom row of (0, 0, 0, 1), giving w = 1; a zero w is treated as 1
    // so there is no division by zero.
    const double w = (r[3] != 0.0) ? r[3] : 1.0;
    p = {float(r[0] / w), float(r[1] / w), float(r[2] / w)};
  }
  double n[3][3];
  double determinant = 0.0;
  // Positions are already moved at this point; only the normals are left unchanged.
  if (!NormalMatrix(t, n, determinant)) return;
  TransformNormals(mesh.normals, n, determinant < 0.0);
  TransformNormals(mesh.faceNormals, n, determinant < 0.0);
}

void ComputeFaceNormals(Mesh& mesh) {
  const size_t vertexCount = mesh.vertices.size();
  // Faces with an out-of-range corner keep the zero normal.
  mesh.faceNormals.assign(mesh.faces.size(), Point3f{0.0f, 0.0f, 0.0f});
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const auto& f = mesh.faces[i];
    if (!CornersValid(f, vertexCount)) continue;
    const Vec a = ToVec(mesh.vertices[f[0]]), b = ToVec(mesh.vertices[f[1]]);
    const Vec c = ToVec(mesh.vertices[f[2]]), d = ToVec(mesh.vertices[f[3]]);
    // The quad normal is the cross product of its diagonals. For the square (0,0,0), (1,0,0),
    // (1,1,0), (0,1,0), the diagonals are (1,1,0) and (-1,1,0), whose cross product is (0,0,2),
    // giving (0,0,1).
    mesh.faceNormals[i] = IsTriangle(f) ? Unit(Cross(Sub(b, a), Sub(c, a))) : Unit(Cross(Sub(c, a), Sub(d, b)));
  }
}

void ComputeVertexNormals(Mesh& mesh) {
  assert(mesh.faceNormals.size() == mesh.faces.size());
  const size_t n = mesh.vertices.size();
  std::vector<Vec> sum(n, Vec{0.0, 0.0, 0.0});
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const auto& f = mesh.faces[i];
    if (!CornersValid(f, n)) continue;
    const Vec fn = ToVec(mesh.faceNormals[i]);
    const int corners = IsTriangle(f) ? 3 : 4;
    for (int k = 0; k < corners; ++k) {
      // a corner repeated within a face counts once
      bool seen = false;
      // For example, in {4, 4, 9, 9} vertex 4 gets the face normal once.
      for (int j = 0; j < k; ++j) seen = seen || f[j] == f[k];
      if (seen) continue;
      // Each face counts equally, whatever its area.
      for (int axis = 0; axis < 3; ++axis) sum[f[k]][axis] += fn[axis];
    }
  }
  mesh.normals.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Point3f u = Unit(sum[i]);
    // A zero sum, from a vertex on no face or from opposing normals cancelling, gets (0, 0, 1).
    mesh.normals[i] = (u[0] == 0.0f && u[1] == 0.0f && u[2] == 0.0f) ? Point3f{0.0f, 0.0f, 1.0f} : u;
  }
}

void ConvertQuadsToTriangles(Mesh& mesh) {
  const size_t vertexCount = mesh.vertices.size();
  // The count is taken before the loop, so triangles appended during it are not visited again.
  const size_t count = mesh.faces.size();
  const bool faceNormals = mesh.HasFaceNormals();
  for (size_t i = 0; i < count; ++i) {
    auto f = mesh.faces[i];
    if (IsTriangle(f)) continue;
    bool alongFirst = true; // diagonal from corner 0 to corner 2
    if (CornersValid(f, vertexCount)) {
      const double d02 = Length(Sub(ToVec(mesh.vertices[f[2]]), ToVec(mesh.vertices[f[0]])));
      const double d13 = Length(Sub(ToVec(mesh.vertices[f[3]]), ToVec(mesh.vertices[f[1]])));
      // Equal diagonals go along 0 to 2. A quad with an out-of-range corner keeps the default and
      // is split the same way.
      alongFirst = d02 <= d13;
    }
    if (alongFirst) {
      mesh.faces[i] = {f[0], f[1], f[2], f[2]};
      // Both triangles keep the corner order of the quad, and with it its winding.
      mesh.faces.push_back({f[0], f[2], f[3], f[3]});
    } else {
      mesh.faces[i] = {f[0], f[1], f[3], f[3]};
      mesh.faces.push_back({f[1], f[2], f[3], f[3]});
    }
    // The appended triangle takes its quad's normal at the matching new position, so face normals
    // stay parallel to faces.
    if (faceNormals) mesh.faceNormals.push_back(mesh.faceNormals[i]);
  }
}

size_t CullDegenerateFaces(Mesh& mesh) {
  const size_t vertexCount = mesh.vertices.size();
  const bool faceNormals = mesh.HasFaceNormals();
  // Two distinct vertices at the same position count as one corner.
  auto same = [&](uint32_t a, uint32_t b) { return a == b || mesh.vertices[a] == mesh.vertices[b]; };
  size_t kept = 0;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    const auto& f = mesh.faces[i];
    if (!CornersValid(f, vertexCount)) continue;
    // drop corners that repeat the one before them (around the face)
    std::array<uint32_t, 4> corners{};
    int n = 0;
    const int count = IsTriangle(f) ? 3 : 4;
    for (int k = 0; k < count; ++k) {
      // For example the quad {1, 2, 2, 3} becomes corners {1, 2, 3}. The triangle {1, 2, 2, 2}
      // becomes {1, 2} and is dropped.
      if (n > 0 && same(corners[n - 1], f[k])) continue;
      corners[n++] = f[k];
    }
    while (n > 1 && same(corners[n - 1], corners[0])) --n;
    bool ok = n >= 3;
    for (int a = 0; ok && a < n; ++a)
      for (int b = a + 1; ok && b < n; ++b) ok = !same(corners[a], corners[b]);
    // a triangle that lost a corner is gone; a quad that lost one becomes a triangle
    if (!ok || (count == 3 && n != 3)) continue;
    // A quad that kept four corners is stored unchanged.
    mesh.faces[kept] = n == 3 ? std::array<uint32_t, 4>{corners[0], corners[1], corners[2], corners[2]} : f;
    if (faceNormals) mesh.faceNormals[kept] = mesh.faceNormals[i];
    ++kept;
  }
  const size_t removed = mesh.faces.size() - kept;
  mesh.faces.resize(kept);
  if (faceNormals) mesh.faceNormals.resize(kept);
  return removed;
}

size_t CullUnusedVertices(Mesh& mesh) {
  const size_t n = mesh.vertices.size();
  std::vector<bool> used(n, false);
  for (const auto& f : mesh.faces) {
    if (!CornersValid(f, n)) continue;
    for (uint32_t corner : f) used[corner] = true;
  }
  const size_t unused = size_t(std::count(used.begin(), used.end(), false));
  if (unused) KeepVertices(mesh, used);
  return unused;
}

bool CombineIdenticalVertices(Mesh& mesh) {
  const size_t n = mesh.vertices.size();
  // With fewer than two vertices there is nothing to merge.
  if (n < 2) return false;
  const bool normals = mesh.HasVertexNormals(), texture = mesh.HasTextureCoordinates(), colours = mesh.HasVertexColours();
  // The compared values of each vertex side by side, so that sorting walks memory in order.
  struct Key {
    std::array<float, 8> values; // position, normal, texture coordinate
    std::array<uint8_t, 4> colour;
    uint32_t index;
    bool SameAs(const Key& o) const { return values == o.values && colour == o.colour; }
  };
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i) {
    Key& k = keys[i];
    const Point3f& p = mesh.vertices[i];
    // Missing attributes are compared as zeros, so they never keep two vertices apart.
    const Point3f nn = normals ? mesh.normals[i] : Point3f{0.0f, 0.0f, 0.0f};
    const std::array<float, 2> t = texture ? mesh.textureCoordinates[i] : std::array<float, 2>{0.0f, 0.0f};
    k.values = {p[0], p[1], p[2], nn[0], nn[1], nn[2], t[0], t[1]};
    k.colour = colours ? mesh.colours[i] : std::array<uint8_t, 4>{0, 0, 0, 0};
    k.index = uint32_t(i);
  }
  // descending by value; equal vertices keep their order, the first one stays
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.values != b.values) return b.values < a.values;
    if (a.colour != b.colour) return b.colour < a.colour;
    // The index breaks ties, so the lowest index of each group of equal vertices sorts first and
    // is the one kept.
    return a.index < b.index;
  });

  // target[i] = new index of vertex i; firsts = old index of each kept vertex, in sorted order
  std::vector<uint32_t> target(n);
  std::vector<uint32_t> firsts;
  firsts.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    // If vertices 0 and 3 are identical, they sort next to each other with 0 first, and both end
    // up with the same target.
    if (k == 0 || !keys[k].SameAs(keys[k - 1])) firsts.push_back(keys[k].index);
    target[keys[k].index] = uint32_t(firsts.size() - 1);
  }
  // When nothing merges, the mesh is returned untouched; only the local keys were sorted.
  if (firsts.size() == n) return false;

  Mesh combined;
  combined.faces = std::move(mesh.faces);
  combined.faceNormals = std::move(mesh.faceNormals);
  combined.vertices.reserve(firsts.size());
  for (uint32_t old : firsts) {
    combined.vertices.push_back(mesh.vertices[old]);
    if (normals) combined.normals.push_back(mesh.normals[old]);
    if (texture) combined.textureCoordinates.push_back(mesh.textureCoordinates[old]);
    if (colours) combined.colours.push_back(mesh.colours[old]);
  }
  for (auto& f : combined.faces) {
    // Corners outside the old list are not renumbered; they stay beyond the shorter list.
    if (!CornersValid(f, n)) continue;
    for (auto& corner : f) corner = target[corner];
  }
  mesh = std::move(combined);
  return true;
}

void Compact(Mesh& mesh) {
  const size_t n = mesh.vertices.size();
  // An array whose size does not match its list is dropped as a whole rather than trimmed.
  if (mesh.normals.size() != n) mesh.normals.clear();
  if (mesh.textureCoordinates.size() != n) mesh.textureCoordinates.clear();
  if (mesh.colours.size() != n) mesh.colours.clear();
  if (mesh.faceNormals.size() != mesh.faces.size()) mesh.faceNormals.clear();
  const bool faceNormals = !mesh.faceNormals.empty();
  size_t kept = 0;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    if (!CornersValid(mesh.faces[i], n)) continue;
    mesh.faces[kept] = mesh.faces[i];
    if (faceNormals) mesh.faceNormals[kept] = mesh.faceNormals[i];
    ++kept;
  }
  mesh.faces.resize(kept);
  if (faceNormals) mesh.faceNormals.resize(kept);
  // Faces with out-of-range corners are gone by now, so every remaining corner marks a used
  // vertex.
  CullUnusedVertices(mesh);
  mesh.vertices.shrink_to_fit();
  mesh.normals.shrink_to_fit();
  mesh.textureCoordinates.shrink_to_fit();
  mesh.colours.shrink_to_fit();
  mesh.faces.shrink_to_fit();
  mesh.faceNormals.shrink_to_fit();
}

}}}} // namespace Orvelin::API::Plant::Rhino
