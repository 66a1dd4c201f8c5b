/*
 * Builds right-handed projection and view matrices and keeps the matrix stacks of a context.
 * Changes go through Set, Push, Pop and Mult, which end by invalidating the context's transforms;
 * the derived matrices are then computed from the stack tops when asked for. The validity flags
 * live in the context and the cached product lives here, so one state object has to stay paired
 * with one context.
 */
#include "render/ContextMatrices.h"

#include "render/RenderContext.h"

#include "foundation/Exceptions.h"

#include <cmath>

namespace render {

using namespace foundation;

// With row vectors, w becomes -z and depth is (z * zf + zn * zf) / (zn - zf) / w. For zn = 1 and
// zf = 10, z = -1 gives 0 and z = -10 gives 10 / 10 = 1.
TMat4d MakePerspectiveOffCenterRH(double l, double r, double b, double t, double zn, double zf) {
    TMat4d m = ZeroMat4d;
    m[0].x = 2 * zn / (r - l);
    m[1].y = 2 * zn / (t - b);
    m[2].x = (l + r) / (r - l);
    m[2].y = (t + b) / (t - b);
    m[2].z = zf / (zn - zf);
    m[2].w = -1;
    m[3].z = zn * zf / (zn - zf);
    return m;
}

TMat4d MakeOrthoOffCenterRH(double l, double r, double b, double t, double zn, double zf) {
    TMat4d m = IdentityMat4d;
    m[0].x = 2 / (r - l);
    m[1].y = 2 / (t - b);
    m[2].z = 1 / (zn - zf);
    m[3].x = (l + r) / (l - r);
    m[3].y = (t + b) / (b - t);
    m[3].z = zn / (zn - zf);
    return m;
}

TMat4d MakePerspectiveFovRH(double fovY, double aspect, double zn, double zf) {
    double yScale = 1.0 / std::tan(fovY / 2);
    // An aspect of 0 would divide by zero, so both axes then share one scale. A 90 degree angle
    // with aspect 2 gives yScale 1 and xScale 0.5.
    double xScale = aspect != 0 ? yScale / aspect : yScale;
    TMat4d m = ZeroMat4d;
    m[0].x = xScale;
    m[1].y = yScale;
    m[2].z = zf / (zn - zf);
    m[2].w = -1;
    m[3].z = zn * zf / (zn - zf);
    return m;
}

// The z axis points from the target back to the eye, as the view looks along -z. The up vector
// must not be parallel to it, or the cross product is zero and gives no x axis. y needs no
// normalizing, being the product of two perpendicular unit vectors.
TMat4d MakeLookAtRH(const TVec3d& eye, const TVec3d& target, const TVec3d& up) {
    TVec3d z = Vec3dNormalize(Vec3dSub(eye, target));
    TVec3d x = Vec3dNormalize(Vec3dCross(up, z));
    TVec3d y = Vec3dCross(z, x);
    return {{{x.x, y.x, z.x, 0},
             {x.y, y.y, z.y, 0},
             {x.z, y.z, z.z, 0},
             {-Vec3dDot(x, eye), -Vec3dDot(y, eye), -Vec3dDot(z, eye), 1}}};
}

// The determinant shrinks with the cube of a uniform scale: 0.001 gives 1e-9. The epsilon passed
// in has to suit the scales expected.
TMat4d InverseOrIdentity(const TMat4d& m, double epsilon) {
    double det = Mat4dDeterminant(m);
    if (std::abs(det) < epsilon) return IdentityMat4d;
    TMat4d a = m;
    Mat4dAdjointInPlace(a);
    Mat4dScaleInPlace(a, 1.0 / det);
    return a;
}

TContextMatrices::TContextMatrices() {
    for (TMat4d& t : Texture)
        t = IdentityMat4d;
}

TDMatrixStack& TContextMatrices::stack(int type) {
    return type == mtProjection ? Projection : ModelView;
}

void TContextMatrices::Set(TRenderContext& context, int type, const TMat4d& matrix) {
    if (type == mtModelView || type == mtProjection) {
        stack(type).LoadMatrix(matrix);
    } else if (type >= mtTexture0 && type < mtTexture0 + 8) {
        Texture[type - mtTexture0] = matrix;
    } else {
        throw Exception(SetMatrixTypeError(type));
    }
    context.InvalidateTransforms();
}

void TContextMatrices::Get(int type, TMat4d& matrix) const {
    if (type == mtModelView)
        matrix = ModelView.Top();
    else if (type == mtProjection)
        matrix = Projection.Top();
    else
        throw Exception(GetMatrixTypeError(type));
}

void TContextMatrices::Push(TRenderContext& context, int type) {
    if (type != mtModelView && type != mtProjection) throw Exception(SetMatrixTypeError(type));
    stack(type).Push();
    context.InvalidateTransforms();
}

void TContextMatrices::Pop(TRenderContext& context, int type) {
    if (type != mtModelView && type != mtProjection) throw Exception(SetMatrixTypeError(type));
    stack(type).Pop();
    context.InvalidateTransforms();
}

void TContextMatrices::Mult(TRenderContext& context, int type, const TMat4d& matrix) {
    if (type != mtModelView && type != mtProjection) throw Exception(SetMatrixTypeError(type));
    stack(type).MultMatrix(matrix);
    context.InvalidateTransforms();
}

void TContextMatrices::UpdateTransforms(TRenderContext& context) const {
    TMat4d vp = Mat4dMultiply(ModelView.Top(), Projection.Top());
    context.InverseViewProjection = InverseOrIdentity(vp, 1e-300);
    context.TransformsValid = true;
}

void TContextMatrices::WorldViewProjection(TRenderContext& context, TMat4s& matrix) {
    if (!context.WorldViewProjectionValid) {
        // Multiplied in double and narrowed afterwards, so large translations that cancel out do
        // so before precision is lost.
        cache_ = Mat4dToMat4s(Mat4dMultiply(ModelView.Top(), Projection.Top()));
        context.WorldViewProjectionValid = true;
    }
    matrix = cache_;
}

void TContextMatrices::WorldView(const TRenderContext& context, TMat4s& matrix) const {
    matrix = Mat4sMultiply(Mat4dToMat4s(ModelView.Top()), context.CameraMatrixS);
}

void TContextMatrices::NormalMatrix(TMat3s& matrix) const {
    matrix = Mat4dToMat3s(ModelView.Top());
}

} // namespace render
