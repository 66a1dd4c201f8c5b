#pragma once
// 3x3 and 4x4 matrices, transforms and quaternions. Points are row vectors multiplied on the left
// (p' = (p, 1) x M), rows 0..2 are the images of the axes, row 3 the translation, and A x B applies
// A first. No transform divides by w. Quaternions are (x, y, z, w) with w the scalar part.

#include "foundation/VectorGeometry.h"

#include <memory>

namespace foundation {

// ---- Constructors ----

TMat4s Mat4sMakeScaleS(const TVec3s& v);
TMat4s Mat4sMakeScale(const TVec3d& v);
TMat4d Mat4dMakeScale(const TVec3d& v);
TMat4s Mat4sMakeUniformScale(float k);
TMat4d Mat4dMakeUniformScale(double k);
TMat4s Mat4sMakeTranslation(const TVec3s& t);
TMat4s Mat4sMakeTranslationAlt(const TVec3s& t);
TMat4d Mat4dMakeTranslation(const TVec3d& t);
TMat4s Mat4sMakeScaleTranslation(const TVec3s& scale, const TVec3s& t);
// Turn, then scale, then move.
TMat4s Mat4sMakeRotScaleTranslate(const TVec3s& scale, const TVec3s& t, float angle);
// Scale, then turn, then move in the plane (texture-map placement).
TMat4d Mat4dMake2DTransform(double tx, double ty, double sx, double sy, double angle);
// Right-handed rotations: counter-clockwise seen with the axis pointing at the viewer, so
// Mat4dMakeRotationZ(pi/2) takes (1, 0, 0) to (0, 1, 0).
TMat4d Mat4dMakeRotationX(double angle);
TMat4d Mat4dMakeRotationXCosSin(double c, double s);
TMat4d Mat4dMakeRotationY(double angle);
TMat4d Mat4dMakeRotationYCosSin(double c, double s);
TMat4d Mat4dMakeRotationZ(double angle);
TMat4d Mat4dMakeRotationZCosSin(double c, double s);
TMat4s Mat4sMakeRotationZ(float angle);
TMat4s Mat4sMakeRotationZCosSin(float c, float s);
// Rotation about an axis (normalised first; a zero axis gives c*I). It turns the other way from
// the X, Y and Z rotations: Mat4dMakeAxisRotation((0, 0, 1), a) equals Mat4dMakeRotationZ(-a).
TMat4d Mat4dMakeAxisRotation(const TVec3d& axis, double angle);
TMat4d Mat4dMakeAxisAngle(const TVec3d& axis, double angle);
TMat4s Mat4sMakeAxisRotation(const TVec3d& axis, double angle);
// Mirror at the plane through point with the unit normal.
TMat4s Mat4sMakeReflection(const TVec3d& point, const TVec3d& normal);
TMat4d Mat4dMakeReflection(const TVec3d& point, const TVec3d& normal);

// ---- Products and transforms ----

namespace detail {
// a x b entry by entry (both precisions); the result is a fresh value, so callers may assign it
// back to an operand.
template <class M>
inline M mat4Multiply(const M& a, const M& b) {
    M r;
    for (int i = 0; i < 4; ++i) {
        const auto& ai = a.rows[i];
        r.rows[i] = {ai.x * b.rows[0].x + ai.y * b.rows[1].x + ai.z * b.rows[2].x + ai.w * b.rows[3].x,
                     ai.x * b.rows[0].y + ai.y * b.rows[1].y + ai.z * b.rows[2].y + ai.w * b.rows[3].y,
                     ai.x * b.rows[0].z + ai.y * b.rows[1].z + ai.z * b.rows[2].z + ai.w * b.rows[3].z,
                     ai.x * b.rows[0].w + ai.y * b.rows[1].w + ai.z * b.rows[2].w + ai.w * b.rows[3].w};
    }
    return r;
}
} // namespace detail

inline TMat4d Mat4dMultiply(const TMat4d& a, const TMat4d& b) {
    return detail::mat4Multiply(a, b);
}
inline TMat4s Mat4sMultiply(const TMat4s& a, const TMat4s& b) {
    return detail::mat4Multiply(a, b);
}
// a x b through a temporary, so out may be a or b.
inline void Mat4sMultiplyInto(const TMat4s& a, const TMat4s& b, TMat4s& out) {
    out = Mat4sMultiply(a, b);
}

// (p, 1) x M, xyz kept: the model's common point transform.
inline TVec3d Vec3dTransformPoint(const TVec3d& p, const TMat4d& m) {
    return {p.x * m.rows[0].x + p.y * m.rows[1].x + p.z * m.rows[2].x + m.rows[3].x,
            p.x * m.rows[0].y + p.y * m.rows[1].y + p.z * m.rows[2].y + m.rows[3].y,
            p.x * m.rows[0].z + p.y * m.rows[1].z + p.z * m.rows[2].z + m.rows[3].z};
}
TVec3d Vec3dTransformByMat4s(const TVec3d& p, const TMat4s& m);
TVec3s Vec3sTransformPoint(const TVec3s& p, const TMat4s& m);
TVec3s Vec3sTransformByMat4d(const TVec3s& p, const TMat4d& m);
// v x M3: directions, no translation.
TVec3s Vec3sTransformByMat3d(const TVec3s& v, const TMat3d& m);
TVec3d Vec3dTransformByMat3d(const TVec3d& v, const TMat3d& m);
// v x M, all four components.
TVec4d Vec4dTransform(const TVec4d& v, const TMat4d& m);
TVec4d Vec4dTransformByMat4s(const TVec4d& v, const TMat4s& m);

// ---- Conversions ----

TMat4s Mat4dToMat4s(const TMat4d& m);
TMat4d Mat4sToMat4d(const TMat4s& m);
TMat3s Mat4dToMat3s(const TMat4d& m); // the upper-left 3x3
TMat3d Mat4dToMat3d(const TMat4d& m);
TMat3d Mat4dToMat3dAlt(const TMat4d& m);

// ---- Determinants, inverse and other matrix operations ----

float Det3s(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3);
double Det3d(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2,
             double c3);
float Mat4sDeterminant(const TMat4s& m);
double Mat4dDeterminant(const TMat4d& m);
void Mat4sAdjointInPlace(TMat4s& m); // the adjugate (transposed cofactor matrix)
void Mat4dAdjointInPlace(TMat4d& m);
// Adjugate / determinant; the identity when |det| < 1e-40 (single) or < 1e-60 (double).
void Mat4sInvertInPlace(TMat4s& m);
void Mat4dInvertInPlace(TMat4d& m);
void Mat4sScaleInPlace(TMat4s& m, float k);
void Mat4dScaleInPlace(TMat4d& m, double k);
void Mat4sScaleRows(TMat4s& m, const TVec3s& v); // rows 0, 1, 2 times v.x, v.y, v.z
void Mat4sTransposeInPlace(TMat4s& m);
TMat4s Mat4sTranspose(const TMat4s& m);
// Turns a placement into a pure rotation: rows 0 and 1 normalised, row 2 and row 0 rebuilt by
// cross products, the translation dropped.
void Mat4dNormalizeRows(TMat4d& m);
// Makes rows 0 and 2 orthogonal to row 1 and row 2 to row 0, keeping row 1's direction and every
// row's length (xyz only).
void Mat4dOrthogonalize(TMat4d& m);
bool Mat4sEquals(const TMat4s& a, const TMat4s& b); // bitwise
bool Mat3sEquals(const TMat3s& a, const TMat3s& b); // bitwise
bool Mat4dEquals(const TMat4d& a, const TMat4d& b); // numeric
bool Mat4sIsIdentity(const TMat4s& m);              // bitwise
bool Mat4dIsIdentity(const TMat4d& m);              // numeric

// ---- Matrices with an optional value ----

// A matrix that may be absent, held on the heap.
using TOptionalMat4d = std::unique_ptr<TMat4d>;
// Makes target equal to source: a present source is copied into target (allocated when absent),
// an absent source frees target and leaves it absent.
void Mat4dCopyOptional(const TOptionalMat4d& source, TOptionalMat4d& target);

// ---- Quaternions ----

float QuatMagnitudeS(const TVec4s& q);
double QuatMagnitude(const TVec4d& q);
// Scaled by 1/magnitude when the magnitude is above 1e-30, else the identity (0, 0, 0, 1).
void QuatNormalizeS(TVec4s& q);
void QuatNormalize(TVec4d& q);
TMat4s QuatToMat4s(const TVec4s& q);
TVec4s QuatFromAxisAngleS(const TVec3s& axis, float angleDegrees);
TVec4d Mat4dToQuat(const TMat4d& m);
// angle = 2*arccos(w) reduced into [-pi, pi]; axis = (x, y, z) / sqrt(1 - w^2).
void QuatToAxisAngle(const TVec4d& q, double& angle, TVec3d& axis);
// (X, Y, Z) with RotationX(X) x RotationY(Y) x RotationZ(Z) equal to the rotation of m and X in
// [-pi/2, pi/2].
TVec3d Mat4dToEulerAngles(const TMat4d& m);

} // namespace foundation
