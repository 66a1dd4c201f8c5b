/*
 * Applies the header's single-vector operations to arrays of n items, front to back. Each result
 * depends on the inputs at its own index alone, so writing over the source array itself works, but
 * a destination shifted by one item would overwrite inputs not yet read. A count of zero or less
 * does nothing.
 */
#include "foundation/VectorMath.h"

namespace foundation {

// The deltas are copied first: they may be items of the destination array.

void Vec3sArrayNormalize(TVec3s* items, int n) {
    for (int i = 0; i < n; ++i)
        items[i] = Vec3sNormalize(items[i]);
}

void Vec3sArrayAdd(const TVec3s* src, const TVec3s& delta, int n, TVec3s* dst) {
    const TVec3s d = delta;
    for (int i = 0; i < n; ++i)
        dst[i] = Vec3sAdd(src[i], d);
}

void Vec3sArrayAddVec3d(const TVec3s* src, const TVec3d& delta, int n, TVec3s* dst) {
    const TVec3d d = delta;
    for (int i = 0; i < n; ++i)
        dst[i] = Vec3sAddVec3d(src[i], d);
}

void Vec3dArrayAdd(const TVec3d* src, const TVec3d& delta, int n, TVec3d* dst) {
    const TVec3d d = delta;
    for (int i = 0; i < n; ++i)
        dst[i] = Vec3dAdd(src[i], d);
}

void Vec3dArrayAddVec3s(const TVec3d* src, const TVec3s& delta, int n, TVec3d* dst) {
    // Widened once before the loop, so every addition runs in double precision.
    const TVec3d d = Vec3sToVec3d(delta);
    for (int i = 0; i < n; ++i)
        dst[i] = Vec3dAdd(src[i], d);
}

void Vec3sArrayLerp(const TVec3s* a, const TVec3s* b, int n, TVec3s* out, float t) {
    for (int i = 0; i < n; ++i)
        out[i] = Vec3sLerp(a[i], b[i], t);
}

void Vec3sArrayLerpFast(const TVec3s* a, const TVec3s* b, int n, TVec3s* out, float t) {
    // Same loop and rounding as Vec3sArrayLerp.
    Vec3sArrayLerp(a, b, n, out, t);
}

} // namespace foundation
