// The transforms of the base render context: camera and view matrices, screen projections and
// rays, the pick pass and the deferred layers.
#include "render/RenderContext.h"

#include "render/ContextMatrices.h"

#include <cmath>
#include <limits>

namespace render {

using namespace foundation;

namespace {
TMat4s ToSingle(const TMat4d& m) {
    return Mat4dToMat4s(m);
}
// With row vectors, rows 0 to 2 of a camera matrix are its axes and row 3 is its position.
TVec3d Row3(const TMat4d& m, int row) {
    return {m[row].x, m[row].y, m[row].z};
}
} // namespace

void TRenderContext::SetCameraMatrix(const TMat4d& matrix) {
    CameraMatrix = matrix;
    CameraMatrixS = ToSingle(matrix);
    // A camera matrix whose determinant is below the double epsilon gives an identity view matrix.
    // The inverse view-projection is only marked stale here and is rebuilt when next needed.
    ViewMatrix = InverseOrIdentity(matrix, std::numeric_limits<double>::epsilon());
    ViewMatrixS = ToSingle(ViewMatrix);
    InvalidateTransforms();
}

void TRenderContext::SetLightPosition(const TVec3s& position) {
    LightPosition = position;
    SetLight(0, position);
}

// Gives the world point on the far plane under a screen position. A zero width or height counts as
// 1 to avoid dividing by zero, and a result with w = 0 comes back as the origin.
TVec3d TRenderContext::UnprojectScreenPoint(double x, double y) {
    if (!TransformsValid) UpdateTransforms();
    double w = Width ? static_cast<double>(Width) : 1.0, h = Height ? static_cast<double>(Height) : 1.0;
    // Screen y runs down and clip y runs up, hence h - y. In an 800 x 600 view at offset 0, the
    // point (200, 150) becomes (-0.5, 0.5); z = 1 is the far plane.
    TVec4d v{(x - static_cast<double>(X)) / w * 2 - 1, (h - y - static_cast<double>(Y)) / h * 2 - 1, 1, 1};
    v = Vec4dTransform(v, InverseViewProjection);
    if (v.w == 0) return {0, 0, 0};
    return {v.x / v.w, v.y / v.w, v.z / v.w};
}

// The parallel ray starts on the far plane and takes the camera's z row as it is, so its direction
// has unit length only if that row has. The perspective ray starts at the camera with a normalized
// direction.
void TRenderContext::ScreenPointToRay(double x, double y, TVec3d& origin, TVec3d& direction) {
    if (IsParallel()) {
        origin = UnprojectScreenPoint(x, y);
        direction = Row3(CameraMatrix, 2);
        return;
    }
    origin = Row3(CameraMatrix, 3);
    direction = Vec3dNormalize(Vec3dSub(UnprojectScreenPoint(x, y), origin));
}

bool TRenderContext::GetViewRayForPoint(const TVec3d& point, TVec3d& origin, TVec3d& direction) {
    TVec3d camera = Row3(CameraMatrix, 3);
    if (IsParallel()) {
        direction = Row3(CameraMatrix, 2);
        double nn = Vec3dDot(direction, direction);
        // t is how far the point lies from the camera along the direction; taking it off puts the
        // origin in the camera's plane. Camera (0, 0, 10), direction (0, 0, 1) and point (3, 4, 2)
        // give t = -8 and origin (3, 4, 10). Dividing by nn allows a row that is not of unit
        // length.
        double t = nn != 0 ? Vec3dDot(Vec3dSub(point, camera), direction) / nn : 0.0;
        origin = Vec3dSub(point, Vec3dScale(direction, t));
        return true;
    }
    origin = camera;
    direction = Vec3dNormalize(Vec3dSub(point, camera));
    return true;
}

TVec3d TRenderContext::ScreenDeltaToWorld(double dx, double dy) {
    double w = static_cast<double>(Width), h = static_cast<double>(Height);
    if (IsParallel()) {
        // Taking the difference of two unprojected points cancels the viewport offset and the
        // camera position.
        TVec3d a = UnprojectScreenPoint(w / 2 + dx, h / 2 + dy);
        TVec3d b = UnprojectScreenPoint(w / 2, h / 2);
        return Vec3dSub(a, b);
    }
    // Perspective has no single scale for all depths, so the full width or height counts as 3
    // camera units: dx = 100 of 800 gives 0.375 along the camera's x row. The camera's position
    // row is left out, as this is a direction.
    TVec3d v{w != 0 ? 3 * dx / w : 0.0, h != 0 ? -3 * dy / h : 0.0, 0};
    return {v.x * CameraMatrix[0].x + v.y * CameraMatrix[1].x + v.z * CameraMatrix[2].x,
            v.x * CameraMatrix[0].y + v.y * CameraMatrix[1].y + v.z * CameraMatrix[2].y,
            v.x * CameraMatrix[0].z + v.y * CameraMatrix[1].z + v.z * CameraMatrix[2].z};
}

void TRenderContext::refreshScreenMatrix() {
    TMat4s m;
    GetWorldViewProjection(m);
    screenMatrix_ = Mat4sToMat4d(m);
    double w = static_cast<double>(Width), h = static_cast<double>(Height);
    // x * scale + offset takes -1..1 to X..X + Width: for a width of 800 and X = 0, both values
    // are 400.
    screenScaleX_ = w / 2;
    screenOffsetX_ = w / 2 + static_cast<double>(X);
    screenScaleY_ = h / 2;
    screenOffsetY_ = h / 2 - static_cast<double>(Y);
    screenMatrixValid_ = true;
}

bool TRenderContext::WorldToScreenS(const TVec3s& point, TVec3s& s) {
    bool visible = false;
    TVec3d r = projectRaw({point.x, point.y, point.z}, visible);
    // A point that is not visible leaves s untouched, so callers must test the result before using
    // it.
    if (!visible) return false;
    s = {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z)};
    return true;
}

// Drops the visibility flag, so a caller cannot tell a hidden point from a visible one.
TVec3d TRenderContext::ProjectToScreen(const TVec3d& point) {
    bool visible = false;
    return projectRaw(point, visible);
}

TPoint TRenderContext::WorldToScreenPixel(const TVec3d& point) {
    TVec3d s = ProjectToScreen(point);
    return {static_cast<std::int32_t>(std::lround(s.x)), static_cast<std::int32_t>(std::lround(s.y))};
}

// Both ends are projected and subtracted, so the screen offset cancels. Under perspective the
// result holds for a vector that starts at the world origin.
TVec3d TRenderContext::ScreenVector(const TVec3d& vector) {
    return Vec3dSub(ProjectToScreen(vector), ProjectToScreen({0, 0, 0}));
}

// A light transform that cannot be inverted counts as identity, which leaves the plain world-view
// product.
TMat4s TRenderContext::GetWorldMatrix() {
    TMat4d light = Mat4sToMat4d(LightTransform);
    TMat4s inverse =
        ToSingle(InverseOrIdentity(light, static_cast<double>(std::numeric_limits<float>::epsilon())));
    TMat4s worldView;
    GetWorldView(worldView);
    return Mat4sMultiply(worldView, inverse);
}

TVec2s TRenderContext::GetInvViewport() {
    if (DeferredLayer && DeferredLayer->Width > 0 && DeferredLayer->Height > 0)
        return {1.0f / static_cast<float>(DeferredLayer->Width),
                1.0f / static_cast<float>(DeferredLayer->Height)};
    return {1, 1};
}

// ---------------------------------------------------------------------------------------------
// The pick pass

bool TRenderContext::BeginPick() {
    if (!SupportsPicking()) return false;
    // The count rises even when a nested call returns false, so each such call still needs its
    // EndPick. Where picking is not supported the count stays at 0 and EndPick returns at once.
    if (++PickNesting > 1) return false;
    int w = static_cast<int>(Width), h = static_cast<int>(Height);
    if (PickTexture) {
        PickTexture->EnsureSize(w, h);
    } else if (TextureResources) {
        PickTexture = TextureResources->CreateRenderTarget("ObjectPickTexture", w, h, fmtA8R8G8B8, false);
    }
    if (PickDepth) {
        PickDepth->EnsureSize(w, h, PickDepth->Option);
    } else if (SurfaceResources) {
        PickDepth = SurfaceResources->CreateDepthStencil("ObjectPickDepthTexture", w, h, 0);
    }
    if (!PickTarget) PickTarget = TBaseObject::New<TRenderTarget>(nullptr);
    if (!PickDepthTarget) PickDepthTarget = TBaseObject::New<TRenderTarget>(nullptr);
    // Saved before the targets change, so the same rectangle and depth range can be set again
    // after the switch, here and in EndPick.
    SavedViewportRect = ViewportRect;
    SavedMinZ = MinZ;
    SavedMaxZ = MaxZ;
    GetRenderTarget(0, *PickTarget);
    SetRenderTargetTexture(0, PickTexture);
    GetDepthStencil(*PickDepthTarget);
    SetDepthStencil(PickDepth);
    return SetViewportRect(SavedViewportRect, false, SavedMinZ, SavedMaxZ);
}

void TRenderContext::EndPick() {
    if (PickNesting == 0) return;
    if (--PickNesting > 0) return;
    // The outer targets go back first and the viewport after them, the same order as in BeginPick.
    // The two holders are released last because the restoring calls read from them.
    SetRenderTargetSurface(0, *PickTarget);
    SetDepthStencilSurface(*PickDepthTarget);
    SetViewportRect(SavedViewportRect, false, SavedMinZ, SavedMaxZ);
    PickTarget->Release();
    PickDepthTarget->Release();
}

// ---------------------------------------------------------------------------------------------
// Deferred layers

TRenderTarget2DTexture* TRenderContext::growLayer(TRenderTarget2DTexture*& layer, const char* name, int width,
                                                  int height, std::uint8_t format, bool mipMaps) {
    // A size of 0 means the context's own. The name, format and mip map choice count only when the
    // layer is first created; without texture resources the result stays null.
    if (width == 0) width = static_cast<int>(Width);
    if (height == 0) height = static_cast<int>(Height);
    if (layer) {
        layer->EnsureSize(width, height);
    } else if (TextureResources) {
        layer = TextureResources->CreateRenderTarget(name, width, height, format, mipMaps);
    }
    return layer;
}

TRenderTarget2DTexture* TRenderContext::GetDeferredLayer(int width, int height) {
    return growLayer(DeferredLayer, "DeferedLayer", width, height, fmtA8R8G8B8, true);
}

TRenderTarget2DTexture* TRenderContext::GetDeferredLayer2(int width, int height) {
    return growLayer(DeferredLayer2, "DeferedLayer2", width, height, fmtR32F, false);
}

TRenderTarget2DTexture* TRenderContext::GetDeferredLayer3(int width, int height) {
    return growLayer(DeferredLayer3, "DeferedLayer3", width, height, fmtR32F, true);
}

TDepthStencilSurface* TRenderContext::GetDeferredDepth(int width, int height) {
    if (width == 0) width = static_cast<int>(Width);
    if (height == 0) height = static_cast<int>(Height);
    if (DeferredDepth) {
        // Follows the size rule of the colour layers, so passing the same arguments asks for a
        // depth surface of the same size.
        DeferredDepth->EnsureSize(width, height, 0);
    } else if (SurfaceResources) {
        DeferredDepth = SurfaceResources->CreateDepthStencil("DeferedDepth", width, height, 0);
    }
    return DeferredDepth;
}

} // namespace render
