#pragma once
// What the parts of the row cells' source (RowCells.cpp, PatternRowCell*.cpp) share: a matrix's
// inverse and a vector turned by a matrix's rotation.
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"

namespace tiling::rowcells {

inline foundation::TMat4d Inverse(const foundation::TMat4d& m) {
    foundation::TMat4d out = m;
    foundation::Mat4dInvertInPlace(out);
    return out;
}

inline foundation::TVec3d Turn(const foundation::TVec3d& v, const foundation::TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

} // namespace tiling::rowcells
