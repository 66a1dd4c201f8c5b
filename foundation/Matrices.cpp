/*
 * Builds, applies, inverts and compares row-vector matrices in single and double precision, and
 * converts rotations to and from quaternions and angles. Templates in the unnamed namespace carry
 * the arithmetic that both precisions share, and the public functions pick the types and
 * thresholds. Cofactor work runs on an array copy of the matrix, so a result can be written back
 * over its source. No function keeps state between calls. Degenerate input to the inverse or the
 * quaternion normalisers yields an identity value instead of an error.
 */
#include "foundation/Matrices.h"

#include <cmath>

namespace foundation {

namespace {

template <class T>
T det3(T a1, T a2, T a3, T b1, T b2, T b3, T c1, T c2, T c3) {
    return a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1);
}

// The entries of a 4x4 matrix as a plain array, for cofactor work.
template <class T, class M>
struct Entries {
    T e[4][4];
    explicit Entries(const M& m) {
        for (int i = 0; i < 4; ++i) {
            e[i][0] = m.rows[i].x;
            e[i][1] = m.rows[i].y;
            e[i][2] = m.rows[i].z;
            e[i][3] = m.rows[i].w;
        }
    }
    // Determinant of the 3x3 left when row r and column c are struck out.
    T minor(int r, int c) const {
        // Picks the three indices other than the struck one, in ascending order: r = 1 gives 0, 2,
        // 3 and r = 3 gives 0, 1, 2. The ascending order matters, because swapping two rows would
        // flip the minor's sign.
        const int r0 = r == 0 ? 1 : 0, r1 = r <= 1 ? 2 : 1, r2 = r <= 2 ? 3 : 2;
        const int c0 = c == 0 ? 1 : 0, c1 = c <= 1 ? 2 : 1, c2 = c <= 2 ? 3 : 2;
        return det3<T>(e[r0][c0], e[r0][c1], e[r0][c2], e[r1][c0], e[r1][c1], e[r1][c2], e[r2][c0], e[r2][c1],
                       e[r2][c2]);
    }
    T cofactor(int r, int c) const { return (r + c) % 2 == 0 ? minor(r, c) : -minor(r, c); }
    // Expansion along row 0.
    T determinant() const {
        return e[0][0] * minor(0, 0) - e[0][1] * minor(0, 1) + e[0][2] * minor(0, 2) - e[0][3] * minor(0, 3);
    }
};

template <class T, class M>
T determinant4(const M& m) {
    return Entries<T, M>(m).determinant();
}

// The adjugate (transposed cofactor matrix), each entry times k.
template <class T, class M>
M scaledAdjugate(const Entries<T, M>& src, T k) {
    M adj;
    // Row i is built from the cofactors of source column i, which is where the transposition
    // happens. Since M times its adjugate is det x I, passing k = 1/det yields the inverse in the
    // same pass.
    for (int i = 0; i < 4; ++i)
        adj.rows[i] = {src.cofactor(0, i) * k, src.cofactor(1, i) * k, src.cofactor(2, i) * k,
                       src.cofactor(3, i) * k};
    return adj;
}

template <class T, class M>
void adjointInPlace(M& m) {
    // The Entries temporary copies m before the assignment, as every new entry depends on nine old
    // ones.
    m = scaledAdjugate(Entries<T, M>(m), T(1));
}

template <class T, class M>
void scaleInPlace(M& m, T k) {
    for (auto& row : m.rows)
        row = {row.x * k, row.y * k, row.z * k, row.w * k};
}

template <class T, class M>
void invertInPlace(M& m, T threshold, const M& identity) {
    const Entries<T, M> src(m);
    const T det = src.determinant();
    // Written as a negated >= so that a NaN determinant also ends in the identity; a plain < would
    // let it through. The caller gets no signal of the fallback and must test the determinant
    // itself if the difference matters.
    if (!(std::fabs(det) >= threshold)) {
        m = identity;
        return;
    }
    m = scaledAdjugate(src, T(1) / det);
}

// (p, 1) x M in double precision for any precision of point and matrix.
template <class V, class M>
TVec3d transformPoint(const V& p, const M& m) {
    // The casts widen before multiplying, so single-precision input is summed in double and the
    // callers that return TVec3s round only once, at the end.
    return {double(p.x) * m[0].x + double(p.y) * m[1].x + double(p.z) * m[2].x + m[3].x,
            double(p.x) * m[0].y + double(p.y) * m[1].y + double(p.z) * m[2].y + m[3].y,
            double(p.x) * m[0].z + double(p.y) * m[1].z + double(p.z) * m[2].z + m[3].z};
}

template <class V>
TVec3d transformDirection(const V& v, const TMat3d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

template <class M>
TVec4d transform4(const TVec4d& v, const M& m) {
    TVec4d r;
    for (int j = 0; j < 4; ++j)
        r[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + v.w * m[3][j];
    return r;
}

// Compares only the leading rows x cols entries, which lets one template serve both the 4x4 and
// the 3x3 matrices.
template <class M>
bool bitsEqual(const M& a, const M& b, int rows, int cols) {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (!SingleBitsEqual(a[i][j], b[i][j])) return false;
    return true;
}

// Pass w = 1 for a translation row and w = 0 for an axis row; otherwise the matrix would no longer
// keep w at 1 for points.
TVec4d rowOf(const TVec3d& v, double w) {
    return Vec4dFromVec3d(v, w);
}

} // namespace

// ---- Constructors ----

TMat4s Mat4sMakeScaleS(const TVec3s& v) {
    TMat4s m = IdentityMat4s;
    m[0].x = v.x;
    m[1].y = v.y;
    m[2].z = v.z;
    return m;
}

TMat4s Mat4sMakeScale(const TVec3d& v) {
    return Mat4sMakeScaleS(Vec3dToVec3s(v));
}

TMat4d Mat4dMakeScale(const TVec3d& v) {
    TMat4d m = IdentityMat4d;
    m[0].x = v.x;
    m[1].y = v.y;
    m[2].z = v.z;
    return m;
}

TMat4s Mat4sMakeUniformScale(float k) {
    return Mat4sMakeScaleS({k, k, k});
}
TMat4d Mat4dMakeUniformScale(double k) {
    return Mat4dMakeScale({k, k, k});
}

TMat4s Mat4sMakeTranslation(const TVec3s& t) {
    TMat4s m = IdentityMat4s;
    m[3] = Vec4sFromVec3s(t, 1);
    return m;
}

TMat4s Mat4sMakeTranslationAlt(const TVec3s& t) {
    return Mat4sMakeTranslation(t);
}

TMat4d Mat4dMakeTranslation(const TVec3d& t) {
    TMat4d m = IdentityMat4d;
    m[3] = rowOf(t, 1);
    return m;
}

TMat4s Mat4sMakeScaleTranslation(const TVec3s& scale, const TVec3s& t) {
    TMat4s m = Mat4sMakeScaleS(scale);
    // Writing row 3 directly equals scale x translation, so t itself is not scaled: with scale 2
    // and t 5, x = 1 goes to 7, not 12.
    m[3] = Vec4sFromVec3s(t, 1);
    return m;
}

TMat4s Mat4sMakeRotScaleTranslate(const TVec3s& scale, const TVec3s& t, float angle) {
    // The rotation stands on the left and so acts first; the scale then works along the fixed
    // axes. With a quarter turn and scale (2, 1, 1), (1, 0, 0) turns to (0, 1, 0) and keeps its
    // length.
    return Mat4sMultiply(Mat4sMakeRotationZ(angle), Mat4sMakeScaleTranslation(scale, t));
}

TMat4d Mat4dMake2DTransform(double tx, double ty, double sx, double sy, double angle) {
    TMat4d m;
    // Scaling rows 0 and 1 of the rotation is the same as scaling before the turn: with a quarter
    // turn and sx = 2, (1, 0, 0) goes to (0, 2, 0). The other branch gives the same matrix for
    // angle 0 without the trigonometry.
    if (angle != 0) {
        m = Mat4dMakeRotationZ(angle);
        m[0] = Vec4dScale(m[0], sx);
        m[1] = Vec4dScale(m[1], sy);
    } else {
        m = Mat4dMakeScale({sx, sy, 1});
    }
    m[3].x = tx;
    m[3].y = ty;
    return m;
}

// c and s are taken as given; unless c*c + s*s is 1 the result scales the Y and Z axes as well as
// turning them.
TMat4d Mat4dMakeRotationXCosSin(double c, double s) {
    TMat4d m = IdentityMat4d;
    m[1] = {0, c, s, 0};
    m[2] = {0, -s, c, 0};
    return m;
}

TMat4d Mat4dMakeRotationX(double angle) {
    return Mat4dMakeRotationXCosSin(std::cos(angle), std::sin(angle));
}

TMat4d Mat4dMakeRotationYCosSin(double c, double s) {
    TMat4d m = IdentityMat4d;
    // The minus sign sits in row 0 here, unlike the X and Z rotations, because a positive turn
    // about Y takes Z towards X and X towards -Z.
    m[0] = {c, 0, -s, 0};
    m[2] = {s, 0, c, 0};
    return m;
}

TMat4d Mat4dMakeRotationY(double angle) {
    return Mat4dMakeRotationYCosSin(std::cos(angle), std::sin(angle));
}

TMat4d Mat4dMakeRotationZCosSin(double c, double s) {
    TMat4d m = IdentityMat4d;
    m[0] = {c, s, 0, 0};
    m[1] = {-s, c, 0, 0};
    return m;
}

TMat4d Mat4dMakeRotationZ(double angle) {
    return Mat4dMakeRotationZCosSin(std::cos(angle), std::sin(angle));
}

TMat4s Mat4sMakeRotationZCosSin(float c, float s) {
    TMat4s m = IdentityMat4s;
    m[0] = {c, s, 0, 0};
    m[1] = {-s, c, 0, 0};
    return m;
}

TMat4s Mat4sMakeRotationZ(float angle) {
    return Mat4sMakeRotationZCosSin(std::cos(angle), std::sin(angle));
}

TMat4d Mat4dMakeAxisRotation(const TVec3d& axis, double angle) {
    const TVec3d n = Vec3dNormalize(axis);
    const double x = n.x, y = n.y, z = n.z;
    const double c = std::cos(angle), s = std::sin(angle), q = 1 - c;
    TMat4d m;
    // The signs of the s terms set the turning sense: about (0, 0, 1) by pi/2, row 0 becomes (0,
    // -1, 0, 0). Code that mixes this with the X, Y and Z rotations has to negate the angle.
    m[0] = {q * x * x + c, q * x * y - z * s, q * z * x + y * s, 0};
    m[1] = {q * x * y + z * s, q * y * y + c, q * y * z - x * s, 0};
    m[2] = {q * z * x - y * s, q * y * z + x * s, q * z * z + c, 0};
    m[3] = WAxis4d;
    return m;
}

TMat4d Mat4dMakeAxisAngle(const TVec3d& axis, double angle) {
    return Mat4dMakeAxisRotation(axis, angle);
}

TMat4s Mat4sMakeAxisRotation(const TVec3d& axis, double angle) {
    // Built in double and rounded once at the end, so the trigonometry and products lose nothing
    // to single precision.
    return Mat4dToMat4s(Mat4dMakeAxisRotation(axis, angle));
}

TMat4d Mat4dMakeReflection(const TVec3d& point, const TVec3d& normal) {
    const TVec3d& n = normal;
    TMat4d m;
    // Rows of I - 2nn', which flips the part of a vector along n. The normal is not normalised
    // here, so it must have length 1; its sign does not matter, as n enters each term twice.
    for (int i = 0; i < 3; ++i)
        m[i] = {(i == 0 ? 1 : 0) - 2 * n[i] * n.x, (i == 1 ? 1 : 0) - 2 * n[i] * n.y,
                (i == 2 ? 1 : 0) - 2 * n[i] * n.z, 0};
    // This shift puts points of the plane back where they were. For point (0, 0, 3) and normal (0,
    // 0, 1), z = 5 goes to 5 - 10 + 6 = 1.
    m[3] = rowOf(Vec3dScale(n, 2 * Vec3dDot(point, n)), 1);
    return m;
}

TMat4s Mat4sMakeReflection(const TVec3d& point, const TVec3d& normal) {
    return Mat4dToMat4s(Mat4dMakeReflection(point, normal));
}

// ---- Transforms ----

TVec3d Vec3dTransformByMat4s(const TVec3d& p, const TMat4s& m) {
    return transformPoint(p, m);
}
TVec3s Vec3sTransformPoint(const TVec3s& p, const TMat4s& m) {
    return Vec3dToVec3s(transformPoint(p, m));
}
TVec3s Vec3sTransformByMat4d(const TVec3s& p, const TMat4d& m) {
    return Vec3dToVec3s(transformPoint(p, m));
}
TVec3s Vec3sTransformByMat3d(const TVec3s& v, const TMat3d& m) {
    return Vec3dToVec3s(transformDirection(v, m));
}
TVec3d Vec3dTransformByMat3d(const TVec3d& v, const TMat3d& m) {
    return transformDirection(v, m);
}
TVec4d Vec4dTransform(const TVec4d& v, const TMat4d& m) {
    return transform4(v, m);
}
TVec4d Vec4dTransformByMat4s(const TVec4d& v, const TMat4s& m) {
    return transform4(v, m);
}

// ---- Conversions ----

TMat4s Mat4dToMat4s(const TMat4d& m) {
    return {{Vec4dToVec4s(m[0]), Vec4dToVec4s(m[1]), Vec4dToVec4s(m[2]), Vec4dToVec4s(m[3])}};
}

TMat4d Mat4sToMat4d(const TMat4s& m) {
    return {{Vec4sToVec4dRow(m[0]), Vec4sToVec4dRow(m[1]), Vec4sToVec4dRow(m[2]), Vec4sToVec4dRow(m[3])}};
}

// Keeps the axis rows only; the translation and the w column are dropped, which makes the result
// fit for directions.
TMat3d Mat4dToMat3d(const TMat4d& m) {
    return {{Vec4dToVec3d(m[0]), Vec4dToVec3d(m[1]), Vec4dToVec3d(m[2])}};
}
TMat3d Mat4dToMat3dAlt(const TMat4d& m) {
    return Mat4dToMat3d(m);
}

TMat3s Mat4dToMat3s(const TMat4d& m) {
    return {{Vec3dToVec3s(Vec4dToVec3d(m[0])), Vec3dToVec3s(Vec4dToVec3d(m[1])),
             Vec3dToVec3s(Vec4dToVec3d(m[2]))}};
}

// ---- Determinants, inverse and other matrix operations ----

float Det3s(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
    return det3(a1, a2, a3, b1, b2, b3, c1, c2, c3);
}

double Det3d(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2,
             double c3) {
    return det3(a1, a2, a3, b1, b2, b3, c1, c2, c3);
}

float Mat4sDeterminant(const TMat4s& m) {
    return determinant4<float>(m);
}
double Mat4dDeterminant(const TMat4d& m) {
    return determinant4<double>(m);
}
void Mat4sAdjointInPlace(TMat4s& m) {
    adjointInPlace<float>(m);
}
void Mat4dAdjointInPlace(TMat4d& m) {
    adjointInPlace<double>(m);
}
void Mat4sInvertInPlace(TMat4s& m) {
    invertInPlace<float>(m, 1e-40f, IdentityMat4s);
}
// A uniform scale k has determinant k^3, so this threshold is reached only at about k = 1e-20, and
// small but valid placements still invert.
void Mat4dInvertInPlace(TMat4d& m) {
    invertInPlace<double>(m, 1e-60, IdentityMat4d);
}
void Mat4sScaleInPlace(TMat4s& m, float k) {
    scaleInPlace(m, k);
}
// Multiplies all sixteen entries, so a w of 1 in row 3 becomes k. To scale geometry, multiply by a
// scale matrix instead.
void Mat4dScaleInPlace(TMat4d& m, double k) {
    scaleInPlace(m, k);
}

// Equals a scale matrix multiplied on the left: the scale applies before m, and the translation in
// row 3 stays as it is.
void Mat4sScaleRows(TMat4s& m, const TVec3s& v) {
    m[0] = Vec4sScale(m[0], v.x);
    m[1] = Vec4sScale(m[1], v.y);
    m[2] = Vec4sScale(m[2], v.z);
}

TMat4s Mat4sTranspose(const TMat4s& m) {
    TMat4s t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[i][j] = m[j][i];
    return t;
}

void Mat4sTransposeInPlace(TMat4s& m) {
    m = Mat4sTranspose(m);
}

void Mat4dNormalizeRows(TMat4d& m) {
    TVec3d r0 = Vec4dToVec3d(m[0]);
    TVec3d r1 = Vec4dToVec3d(m[1]);
    Vec3dNormalizeInPlace(r0);
    Vec3dNormalizeInPlace(r1);
    // Row 2 comes from the cross product and not from m, so a mirrored placement loses its
    // mirroring. When rows 0 and 1 are perpendicular, both products have length 1 already and need
    // no further normalising.
    const TVec3d r2 = Vec3dCross(r0, r1);
    m[1] = rowOf(r1, 0);
    m[2] = rowOf(r2, 0);
    m[0] = rowOf(Vec3dCross(r1, r2), 0);
    m[3] = WAxis4d;
}

namespace {

// Removes from row its component along the unit vector n and restores its former length.
void orthogonalizeRow(TVec4d& row, const TVec3d& n) {
    TVec3d r = Vec4dToVec3d(row);
    const double d = Vec3dDot(r, n);
    // A row already perpendicular to n is left untouched, without rounding; a NaN product also
    // returns here.
    if (!(std::fabs(d) > 0)) return;
    // The length is taken before the projection shortens the row. For row (3, 4, 0) and n = (0, 1,
    // 0), d is 4, the rest is (3, 0, 0), and it is stretched back to (5, 0, 0).
    const double len = Vec3dLength(r);
    r = Vec3dAddScaled(r, n, -d);
    r = Vec3dScale(r, len / Vec3dLength(r));
    row = rowOf(r, row.w);
}

} // namespace

void Mat4dOrthogonalize(TMat4d& m) {
    const TVec3d n1 = Vec3dNormalize(Vec4dToVec3d(m[1]));
    // The order matters: row 0 must be final before its direction is used on row 2. As row 0 is
    // then perpendicular to row 1, removing its part from row 2 brings nothing of row 1 back.
    orthogonalizeRow(m[0], n1);
    orthogonalizeRow(m[2], n1);
    orthogonalizeRow(m[2], Vec3dNormalize(Vec4dToVec3d(m[0])));
}

bool Mat4sEquals(const TMat4s& a, const TMat4s& b) {
    return bitsEqual(a, b, 4, 4);
}
bool Mat3sEquals(const TMat3s& a, const TMat3s& b) {
    return bitsEqual(a, b, 3, 3);
}

bool Mat4dEquals(const TMat4d& a, const TMat4d& b) {
    for (int i = 0; i < 4; ++i)
        if (!Vec4dEquals(a[i], b[i])) return false;
    return true;
}

// Being a bitwise test, this rejects a matrix that is one rounding step away from the identity,
// such as a matrix multiplied by its computed inverse may be.
bool Mat4sIsIdentity(const TMat4s& m) {
    return Mat4sEquals(m, IdentityMat4s);
}
bool Mat4dIsIdentity(const TMat4d& m) {
    return Mat4dEquals(m, IdentityMat4d);
}

void Mat4dCopyOptional(const TOptionalMat4d& source, TOptionalMat4d& target) {
    if (!source) {
        target.reset();
        return;
    }
    // An existing target matrix is overwritten where it lies, so pointers to it stay valid. The
    // two owners never share a matrix.
    if (!target) target = std::make_unique<TMat4d>();
    *target = *source;
}

// ---- Quaternions ----

float QuatMagnitudeS(const TVec4s& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}
double QuatMagnitude(const TVec4d& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

void QuatNormalizeS(TVec4s& q) {
    const float mag = QuatMagnitudeS(q);
    if (mag > 1e-30f)
        q = Vec4sScale(q, 1 / mag);
    else
        q = WAxis4s;
}

void QuatNormalize(TVec4d& q) {
    const double mag = QuatMagnitude(q);
    if (mag > 1e-30)
        q = {q.x / mag, q.y / mag, q.z / mag, q.w / mag};
    else
        q = WAxis4d;
}

TMat4s QuatToMat4s(const TVec4s& quat) {
    // Normalises a copy, so a quaternion of any length above the threshold gives a pure rotation
    // and a zero one gives the identity. For (0, 0, 0.7071, 0.7071), row 0 becomes (0, 1, 0, 0),
    // the same as a Z rotation by pi/2.
    TVec4s q = quat;
    QuatNormalizeS(q);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    TMat4s m;
    m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
    m[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
    m[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
    m[3] = WAxis4s;
    return m;
}

TVec4s QuatFromAxisAngleS(const TVec3s& axis, float angleDegrees) {
    // Quaternions hold the half angle. Dividing its sine by the axis length normalises the axis in
    // the same step: axis (0, 0, 2) and 90 degrees give k = 0.3536 and the result (0, 0, 0.7071,
    // 0.7071).
    const float h = float(DegToRadExt(angleDegrees)) / 2;
    const float len = Vec3sLength(axis);
    // A zero axis gives no turn axis rather than NaNs.
    const float k = len > 0 ? std::sin(h) / len : 0;
    return Vec4sFromVec3s(Vec3sScale(axis, k), std::cos(h));
}

TVec4d Mat4dToQuat(const TMat4d& m) {
    TVec4d q;
    // For a pure rotation t is 4w^2, so s is 4|w| and s / 4 gives w back. A Z rotation by pi/2 has
    // t = 2 and s = 2.828, hence z = w = 0.7071. Scale in m would distort the angle, and the final
    // normalising cannot undo that.
    const double t = m[0][0] + 1 + m[1][1] + m[2][2];
    if (t > 1e-30) {
        const double s = 2 * std::sqrt(t);
        q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, s / 4};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2 * std::sqrt(MaxDouble(1 + m[0][0] - m[1][1] - m[2][2], 1e-30));
        q = {s / 4, (m[0][1] + m[1][0]) / s, (m[2][0] + m[0][2]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = 2 * std::sqrt(MaxDouble(1 + m[1][1] - m[0][0] - m[2][2], 1e-30));
        q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const double s = 2 * std::sqrt(MaxDouble(1 + m[2][2] - m[0][0] - m[1][1], 1e-30));
        q = {(m[2][0] + m[0][2]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[0][1] - m[1][0]) / s};
    }
    QuatNormalize(q);
    return q;
}

void QuatToAxisAngle(const TVec4d& q, double& angle, TVec3d& axis) {
    // A normalised quaternion may carry |w| a rounding step above 1; it means no turn, not NaN.
    const double w = ClampDouble(q.w, -1, 1);
    // Twice the arccosine runs up to 2 pi, so a negative w comes out as a turn the other way: w =
    // -0.5 gives 4 pi / 3, reduced to -2 pi / 3.
    angle = WrapAnglePiSingle(2 * std::acos(w));
    double s = std::sqrt(1 - w * w);
    // Without a turn there is no axis to recover; dividing by 1 returns the near-zero x, y, z as
    // they are, so callers must accept an axis that is not of unit length.
    if (std::fabs(s) < 1e-30) s = 1;
    axis = {q.x / s, q.y / s, q.z / s};
}

TVec3d Mat4dToEulerAngles(const TMat4d& m) {
    constexpr double halfPi = std::numbers::pi / 2;
    TMat4d r = m;
    // Works on a copy with scale and translation removed, since the arcsine below needs entries of
    // a pure rotation. There row 0 is (cos y cos z, cos y sin z, -sin y), and the last column of
    // rows 1 and 2 is sin x cos y and cos x cos y.
    Mat4dNormalizeRows(r);
    double x = r[2][2] == 0 ? SignDouble(r[1][2]) * halfPi : std::atan2(r[1][2], r[2][2]);
    // Rounding may put the entry a step outside [-1, 1].
    double y = std::asin(ClampDouble(-r[0][2], -1, 1));
    double z = r[0][0] == 0 ? SignDouble(r[0][1]) * halfPi : std::atan2(r[0][1], r[0][0]);
    // Each rotation has a second triple: x and z moved by pi, and y replaced by pi - y. Switching
    // to it brings X into its range while Y may then leave [-pi/2, pi/2]. In degrees, (170, 10,
    // 20) becomes (-10, 170, -160).
    if (x < -halfPi || x > halfPi) {
        x += x < 0 ? std::numbers::pi : -std::numbers::pi;
        y = -WrapAnglePi(y + std::numbers::pi);
        z = WrapAnglePi(z + std::numbers::pi);
    }
    return {x, y, z};
}

} // namespace foundation
