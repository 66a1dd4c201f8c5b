#pragma once
// Plain vector, matrix and box values shared by all geometry. Components are packed in the order
// declared, so an array of vectors is one contiguous run of components (mesh buffers, vector lists
// and the cluster records of 12, 24, 32 and 128 bytes depend on these layouts).

#include <type_traits>

namespace foundation {

struct TVec2s {
    float x, y;
    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
};

struct TVec3s {
    float x, y, z;
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// Homogeneous vector, plane (a, b, c, d) or quaternion (x, y, z, w).
struct TVec4s {
    float x, y, z, w;
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

struct TVec2d {
    double x, y;
    constexpr double& operator[](int i) { return i == 0 ? x : y; }
    constexpr double operator[](int i) const { return i == 0 ? x : y; }
};

struct TVec3d {
    double x, y, z;
    constexpr double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// Homogeneous vector, plane (a, b, c, d), quaternion (x, y, z, w) or one row of a TMat4d.
struct TVec4d {
    double x, y, z, w;
    constexpr double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

// Matrices take row vectors on the left (p' = p x M); rows 0..2 are the images of the axes and
// row 3 holds the translation. M[i][j] is the entry of row i, column j.
struct TMat3s {
    TVec3s rows[3];
    constexpr TVec3s& operator[](int i) { return rows[i]; }
    constexpr const TVec3s& operator[](int i) const { return rows[i]; }
};

struct TMat3d {
    TVec3d rows[3];
    constexpr TVec3d& operator[](int i) { return rows[i]; }
    constexpr const TVec3d& operator[](int i) const { return rows[i]; }
};

struct TMat4s {
    TVec4s rows[4];
    constexpr TVec4s& operator[](int i) { return rows[i]; }
    constexpr const TVec4s& operator[](int i) const { return rows[i]; }
};

struct TMat4d {
    TVec4d rows[4];
    constexpr TVec4d& operator[](int i) { return rows[i]; }
    constexpr const TVec4d& operator[](int i) const { return rows[i]; }
};

// Axis-aligned box: minimum corner, then maximum corner. Valid when min <= max on every axis.
struct TBox3d {
    TVec3d min, max;
};

// For each plan extreme of a box, the span of the other plan coordinate covered by the points
// that reach that extreme.
struct TBoxExtremeSpans {
    double minXLowY, minXHighY; // lowest and highest y among the points at min x
    double minYLowX, minYHighX; // lowest and highest x among the points at min y
    double maxXLowY, maxXHighY; // lowest and highest y among the points at max x
    double maxYLowX, maxYHighX; // lowest and highest x among the points at max y
};

// Coefficients of a*t^3 + b*t^2 + c*t + d.
struct TCubicCoeffs {
    double a, b, c, d;
};

static_assert(sizeof(TVec2s) == 8 && sizeof(TVec3s) == 12 && sizeof(TVec4s) == 16);
static_assert(sizeof(TVec2d) == 16 && sizeof(TVec3d) == 24 && sizeof(TVec4d) == 32);
static_assert(sizeof(TMat3s) == 36 && sizeof(TMat3d) == 72);
static_assert(sizeof(TMat4s) == 64 && sizeof(TMat4d) == 128);
static_assert(sizeof(TBox3d) == 48 && sizeof(TBoxExtremeSpans) == 64 && sizeof(TCubicCoeffs) == 32);
static_assert(std::is_trivial_v<TVec3s> && std::is_trivial_v<TVec3d> && std::is_trivial_v<TVec4d> &&
              std::is_trivial_v<TMat4d> && std::is_trivial_v<TBox3d>);
static_assert(std::is_standard_layout_v<TVec3s> && std::is_standard_layout_v<TMat4d>);

// Unit axes, single precision.
inline constexpr TVec3s XAxis3s{1, 0, 0};
inline constexpr TVec3s YAxis3s{0, 1, 0};
inline constexpr TVec3s ZAxis3s{0, 0, 1};
inline constexpr TVec3s NegXAxis3s{-1, 0, 0};
inline constexpr TVec3s NegYAxis3s{0, -1, 0};
inline constexpr TVec3s NegZAxis3s{0, 0, -1};
// Unit axes, double precision.
inline constexpr TVec3d XAxis3d{1, 0, 0};
inline constexpr TVec3d YAxis3d{0, 1, 0};
inline constexpr TVec3d ZAxis3d{0, 0, 1};
inline constexpr TVec3d NegXAxis3d{-1, 0, 0};
inline constexpr TVec3d NegYAxis3d{0, -1, 0};
inline constexpr TVec3d NegZAxis3d{0, 0, -1};
// The same axes as homogeneous directions (w = 0), and the homogeneous W vector.
inline constexpr TVec4s XAxis4s{1, 0, 0, 0};
inline constexpr TVec4s YAxis4s{0, 1, 0, 0};
inline constexpr TVec4s ZAxis4s{0, 0, 1, 0};
inline constexpr TVec4s NegXAxis4s{-1, 0, 0, 0};
inline constexpr TVec4s NegYAxis4s{0, -1, 0, 0};
inline constexpr TVec4s NegZAxis4s{0, 0, -1, 0};
inline constexpr TVec4s WAxis4s{0, 0, 0, 1};
inline constexpr TVec4d XAxis4d{1, 0, 0, 0};
inline constexpr TVec4d YAxis4d{0, 1, 0, 0};
inline constexpr TVec4d ZAxis4d{0, 0, 1, 0};
inline constexpr TVec4d NegXAxis4d{-1, 0, 0, 0};
inline constexpr TVec4d NegYAxis4d{0, -1, 0, 0};
inline constexpr TVec4d NegZAxis4d{0, 0, -1, 0};
inline constexpr TVec4d WAxis4d{0, 0, 0, 1};
// All ones.
inline constexpr TVec3s One3s{1, 1, 1};
inline constexpr TVec3d One3d{1, 1, 1};
inline constexpr TVec4s One4s{1, 1, 1, 1};
// Zero vectors.
inline constexpr TVec2s Zero2s{0, 0};
inline constexpr TVec3s Zero3s{0, 0, 0};
inline constexpr TVec4s Zero4s{0, 0, 0, 0};
inline constexpr TVec2d Zero2d{0, 0};
inline constexpr TVec3d Zero3d{0, 0, 0};
inline constexpr TVec4d Zero4d{0, 0, 0, 0};

// Identity and zero matrices; the identity's rows are the homogeneous axes above.
inline constexpr TMat4s IdentityMat4s{{XAxis4s, YAxis4s, ZAxis4s, WAxis4s}};
inline constexpr TMat4d IdentityMat4d{{XAxis4d, YAxis4d, ZAxis4d, WAxis4d}};
inline constexpr TMat4s ZeroMat4s{{Zero4s, Zero4s, Zero4s, Zero4s}};
inline constexpr TMat4d ZeroMat4d{{Zero4d, Zero4d, Zero4d, Zero4d}};

// Start value of every accumulation of bounds: the first included point replaces both corners.
inline constexpr TBox3d EmptyBox3d{{1e9, 1e9, 1e9}, {-1e9, -1e9, -1e9}};

} // namespace foundation
