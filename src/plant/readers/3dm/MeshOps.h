// Operations on 3dm meshes that prepare them for the plant mesh: transforming, normals,
// triangulation and clean-up. Faces with a corner index outside the vertex list are left alone
// by the normal computations and removed by CullDegenerateFaces.
#pragma once

#include "plant/readers/3dm/Archive.h"

namespace Orvelin { namespace API { namespace Plant { namespace Rhino {

// Positions by the transform, normals by its inverse transpose (unit length again, turned over
// when the transform mirrors). A singular transform leaves the normals as they are.
void TransformMesh(Mesh& mesh, const Transform& transform);

// Unit normal of every face: of corners 0, 1, 2 for a triangle, of the diagonals for a quad.
void ComputeFaceNormals(Mesh& mesh);

// Unit mean of the normals of the faces around each vertex; (0, 0, 1) for a vertex on no face.
// Needs face normals.
void ComputeVertexNormals(Mesh& mesh);

// Splits each quad along its shorter diagonal; the second triangle goes to the end of the list.
void ConvertQuadsToTriangles(Mesh& mesh);

// Removes faces with a corner outside the vertex list, and triangles with a repeated corner or
// two corners at the same place; a quad with one such corner becomes the triangle of the other
// three. Returns the number removed.
size_t CullDegenerateFaces(Mesh& mesh);

// Removes vertices no face uses, keeping the order of the others. Returns the number removed.
size_t CullUnusedVertices(Mesh& mesh);

// Merges vertices whose position, normal, texture coordinate and colour are all equal. When any
// merge happens the vertex list comes out sorted (descending by those values); otherwise the
// mesh is unchanged. Sorting keeps the work at n log n for large meshes.
bool CombineIdenticalVertices(Mesh& mesh);

// Drops per-vertex and per-face arrays that do not match their lists, faces with a corner
// outside the vertex list, then unused vertices.
void Compact(Mesh& mesh);

}}}} // namespace Orvelin::API::Plant::Rhino
