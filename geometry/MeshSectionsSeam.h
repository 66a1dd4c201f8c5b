// SEAM: stand-ins for the foundation's vector types and plane functions, used by the mesh sections
// until the vector-math branch is merged. Each function follows the foundation's own rule so that
// the switch is a change of names only; nothing outside MeshSections uses this header.
#pragma once

#include <cmath>

namespace geometry::meshseam {

struct TVec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct TVec3s {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Row-vector 4x4 matrix: a point is multiplied on the left, the translation is the fourth row.
struct TMat4d {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

inline TVec3d Vec3dSub(const TVec3d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVec3d Vec3dAdd(const TVec3d& a, const TVec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVec3d Vec3dScale(const TVec3d& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double Vec3dDot(const TVec3d& a, const TVec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Vec3dLength(const TVec3d& a) {
    return std::sqrt(Vec3dDot(a, a));
}
// (y, -x, z): the clockwise perpendicular in XY.
inline TVec3d Vec3dPerpCW(const TVec3d& v) {
    return {v.y, -v.x, v.z};
}

// A value in [0, 8) growing with the direction angle of x and y, without trigonometry; the vector
// is first scaled to unit length in 3D (the zero vector gives 1).
inline double Vec3dPseudoAngleXY(TVec3d v) {
    const double l = Vec3dLength(v);
    if (l > 0.0) v = Vec3dScale(v, 1.0 / l);
    if (v.y >= 0.0) return v.x >= 0.0 ? 1.0 - v.x + v.y : 3.0 - v.x - v.y;
    return v.x < 0.0 ? 5.0 + v.x - v.y : 7.0 + v.x + v.y;
}

// Crossing in XY of the line through p along d1 and the line through q along d2; false when
// parallel (squared sine of the angle <= 1e-20). The point gets the given z.
inline bool Line2dIntersect(const TVec3d& p, const TVec3d& d1, const TVec3d& q, const TVec3d& d2, double z,
                            TVec3d& out) {
    const double cross = d1.x * d2.y - d1.y * d2.x;
    const double l1 = d1.x * d1.x + d1.y * d1.y;
    const double l2 = d2.x * d2.x + d2.y * d2.y;
    const double s2 = (cross * cross) / (l1 * l2);
    if (!(s2 > 1e-20)) return false;
    const double t = ((q.x - p.x) * d2.y - (q.y - p.y) * d2.x) / cross;
    out = {p.x + d1.x * t, p.y + d1.y * t, z};
    return true;
}

// Distance from a point to the line through linePoint along dir (3D).
inline double Line3dDistanceToPoint(const TVec3d& p, const TVec3d& linePoint, const TVec3d& dir) {
    const double l2 = Vec3dDot(dir, dir);
    const double t = l2 > 0.0 ? Vec3dDot(Vec3dSub(p, linePoint), dir) / l2 : 0.0;
    return Vec3dLength(Vec3dSub(p, Vec3dAdd(linePoint, Vec3dScale(dir, t))));
}

// Overlap of two segments known to lie on one line (XY): 0, 1 or 2 common points.
inline int Seg3dCollinearOverlapXY(const TVec3d& a0, const TVec3d& a1, const TVec3d& b0, const TVec3d& b1,
                                   TVec3d& p1, TVec3d& p2) {
    const double dx = a1.x - a0.x, dy = a1.y - a0.y;
    const double c = dx * dx + dy * dy;
    const double u = (b0.x - a0.x) * dx + (b0.y - a0.y) * dy;
    const double v = (b1.x - a0.x) * dx + (b1.y - a0.y) * dy;
    const double lo = std::fmin(std::fmin(u, v), c);
    const double hi = std::fmax(std::fmax(u, v), c);
    if (lo < 0.0) {
        if (u < 0.0 && v < 0.0) return 0;
        if (hi == u || hi == v) {
            p1 = a0;
            p2 = a1;
            return 2;
        }
        p1 = (u == lo) ? b1 : b0;
        p2 = a0;
        return 2;
    }
    if (lo == c) {
        if (u == c || v == c) {
            p1 = a1;
            return 1;
        }
        return 0;
    }
    if (hi == c) {
        p1 = b0;
        p2 = b1;
        return 2;
    }
    p1 = (u == lo) ? b0 : b1;
    p2 = a1;
    return 2;
}

inline TVec3d Vec3dTransformPoint(const TVec3d& p, const TMat4d& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

} // namespace geometry::meshseam
