#pragma once
// 3DS files into mesh objects, through lib3ds (the file is checked first: scene/Chunks3DS.h).
//
// Materials, in file order: a project material of the name (from a ".qm" file of the name when
// the project has none), else a colour material of the name with the file's colours, shininess
// and texture and bump maps (the map's scale, offset and rotation as the texture matrix).
// Meshes, in file order, hidden ones and those of two points or fewer left out: one element per
// mesh, placed by its key-framer node at frame 0 (the mesh matrix's inverse, the node's pivot and
// matrix; a placement that mirrors reverses the faces' winding so that they stay front-facing),
// with one sub-element per material group ("<mesh>.Group k" in the English interface, in the order
// of the groups' first faces) and the faces of no group in the element's own mesh. Every face is
// a triangle of its own; its corners take the face normal, smoothed where faces of a vertex share
// a smoothing group and their normals lie within 35 degrees of each other.
//
// A file that is damaged or that lib3ds cannot read leaves the object as it was; the failure goes
// to the log.
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace foundation {
class TStream;
}

namespace render {
class TMeshData;
}

namespace scene {

class TMeshObject;

// Reads the stream from its position to its end.
void Import3DS(TMeshObject* object, foundation::TStream& stream);

// The corner normals of triangles given corner by corner (vertex numbers and one face normal and
// smoothing group set per triangle): a corner whose face has smoothing bits takes the normalised
// sum of the distinct face normals of the vertex's corners whose faces share a bit and lie
// within 35 degrees of its own face normal; other corners keep their face normal.
std::vector<foundation::TVec3s> SmoothCornerNormals(const std::vector<std::uint32_t>& cornerVertices,
                                                    const std::vector<foundation::TVec3s>& faceNormals,
                                                    const std::vector<std::uint32_t>& faceSmoothing,
                                                    std::uint32_t vertexCount);

} // namespace scene
