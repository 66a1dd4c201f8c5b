#pragma once
// The check of a 3DS file before lib3ds reads it. A 3DS file is a tree of chunks (a 2-byte kind,
// a 4-byte length that counts the 6 header bytes, then data and child chunks). lib3ds trusts what
// the file says: counts, lengths and indices are used as they stand. So the import walks the tree
// first and hands lib3ds a copy that holds only the chunks the import uses (materials, triangle
// meshes and their key-framer nodes), each one checked:
//   - every chunk lies within its parent and the file and is at least its header long;
//   - every array count fits its chunk (points, faces, texture vertices, material group faces,
//     smoothing groups, the keys of the node tracks);
//   - every face's points are points of its mesh, every material group's faces faces of the mesh;
//   - every string ends (with a zero byte) inside its chunk and fits the reader's buffer;
//   - node IDs are unique and the parents they name form no cycle and no chain deeper than 256
//     (a node without a header chunk is, as lib3ds reads it, a child of node 0);
//   - a mesh has one point array, one face array and one texture vertex array at most;
//   - the node tracks of the copy do not loop (lib3ds may read a looping track through a missing
//     key; the import reads frame 0 only).
// Chunks of other kinds are left out (lib3ds passes over unknown chunks too). The nesting of the
// kinds kept bounds the depth.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace scene {

class E3DSDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TChecked3DS {
    // The copy lib3ds reads.
    std::vector<std::uint8_t> Bytes;
    // In file order: the names of the named objects that hold a triangle mesh, and of the
    // materials (lib3ds keeps both sorted by name).
    std::vector<std::string> MeshNames;
    std::vector<std::string> MaterialNames;
};

// Raises E3DSDamaged (saying what failed) for a damaged file.
TChecked3DS Check3DS(const std::uint8_t* data, std::size_t size);

// The most keys a node track may hold (each one costs lib3ds a walk of the track).
inline constexpr std::int64_t Max3DSTrackKeys = 8192;
// The deepest chain of key-framer nodes.
inline constexpr int Max3DSNodeDepth = 256;

} // namespace scene
