#pragma once
// The matrix state a back end keeps for its context: the model-view and projection stacks, the
// texture matrices of the eight stages and whether the projection is parallel, with the
// right-handed projection and view matrices (row vectors, depth 0 at the near plane and 1 at the
// far plane). A back end hands the matrix operations of TRenderContext to this state and converts
// the matrices to its library's conventions where it sends them.
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"

namespace render {

class TRenderContext;

foundation::TMat4d MakePerspectiveOffCenterRH(double left, double right, double bottom, double top,
                                              double zNear, double zFar);
foundation::TMat4d MakeOrthoOffCenterRH(double left, double right, double bottom, double top, double zNear,
                                        double zFar);
foundation::TMat4d MakePerspectiveFovRH(double fovY, double aspect, double zNear, double zFar);
foundation::TMat4d MakeLookAtRH(const foundation::TVec3d& eye, const foundation::TVec3d& target,
                                const foundation::TVec3d& up);
// The inverse as adjoint over determinant; the identity when |determinant| < epsilon.
foundation::TMat4d InverseOrIdentity(const foundation::TMat4d& m, double epsilon);

class TContextMatrices {
public:
    foundation::TDMatrixStack ModelView;
    foundation::TDMatrixStack Projection;
    foundation::TMat4d Texture[8];
    bool Parallel = false;

    TContextMatrices();

    // Each operation invalidates the context's transforms; unsupported kinds raise the context's
    // refusal texts.
    void Set(TRenderContext& context, int type, const foundation::TMat4d& matrix);
    void Get(int type, foundation::TMat4d& matrix) const;
    void Push(TRenderContext& context, int type);
    void Pop(TRenderContext& context, int type);
    void Mult(TRenderContext& context, int type, const foundation::TMat4d& matrix);

    // The context's inverse view-projection from the stacks' tops.
    void UpdateTransforms(TRenderContext& context) const;
    // Model-view x projection, cached in `cache` while the context says it is valid.
    void WorldViewProjection(TRenderContext& context, foundation::TMat4s& matrix);
    // Model-view x the context's single-precision camera matrix.
    void WorldView(const TRenderContext& context, foundation::TMat4s& matrix) const;
    void NormalMatrix(foundation::TMat3s& matrix) const;

private:
    foundation::TDMatrixStack& stack(int type);
    foundation::TMat4s cache_ = foundation::IdentityMat4s;
};

} // namespace render
