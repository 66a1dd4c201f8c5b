#pragma once
// Cameras: scene objects that put a render pass into a view. A camera owns a six-value frustum
// (left, right, bottom, top, near, far: the extents of the view at the near distance) and a zoom,
// decides whether the projection is perspective or parallel, adapts the frustum to the viewport's
// aspect ratio, and flies smoothly to another camera's placement on a timer of the UI thread.
// Projections are right-handed: the camera looks along -Z of its frame.
//
//   TBaseSceneObject -> TCamera -> TPerspectiveCamera, TParallelCamera,
//                                  TCommonCamera -> TCommonAnimateCamera (not journalled)
//
// Records: 0x101301 zoom, 0x101302 frustum (six doubles), 0x101303 aspect mode, 0x10130C eye
// offset; TCommonCamera writes 0x10130A perspective and 0x10130B aspect adaptation first.
//
// A flight runs 25 ticks (0.2 of the remaining way each) and ends exactly at the flight camera's
// placement, zoom and frustum; the whole flight is one undo step (code 58).
#include "foundation/Matrices.h"
#include "render/RenderTypes.h"
#include "scene/SceneObject.h"
#include "scene/SceneServices.h"

#include <cstdint>

namespace render {
struct TRenderPass;
}

namespace scene {

inline constexpr std::uint32_t tagCameraZoom = 0x101301;
inline constexpr std::uint32_t tagCameraFrustum = 0x101302;
inline constexpr std::uint32_t tagCameraAspectMode = 0x101303;
inline constexpr std::uint32_t tagCameraPerspective = 0x10130A;
inline constexpr std::uint32_t tagCameraAspectAdaptation = 0x10130B;
inline constexpr std::uint32_t tagCameraEyeOffset = 0x10130C;

// The nominal timer period of a flight; ticks come once per system timer period.
inline constexpr int FlightTimerPeriodMs = 16;
inline constexpr double FlightStep = 0.2;

class TCommonAnimateCamera;

// The frustum's indexes.
enum TFrustumIndex { fiLeft = 0, fiRight, fiBottom, fiTop, fiNear, fiFar };

class TCamera : public TBaseSceneObject {
public:
    double Zoom = 1.0;
    double Frustum[6] = {0, 0, 0, 0, 0, 0};
    bool AspectMode = false;
    TCommonAnimateCamera* FlightCam = nullptr; // owned
    std::uintptr_t FlightTimer = 0;
    // The flight state.
    double Progress = 0.0;
    double OrbitAngle = 0.0, OrbitTarget = 0.0;
    double TurnAngle = 0.0, TurnTarget = 0.0;
    double TargetDistance = 0.0;
    TVec3d FlightPivot{0, 0, 0};
    TVec3d OrbitAxis{0, 0, 1}, TurnAxis{0, 0, 1};
    TMat4d ToPivot = foundation::IdentityMat4d, FromPivot = foundation::IdentityMat4d;
    bool OrbitFlight = false;
    bool EyeOffset = true;
    double SnapshotZoomFactor = 1.0;

    void Create(TObject* owner) override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    bool IsInScene() override { return false; }

    // --- virtual operations added, in slot order
    virtual double GetNearDistance() { return Frustum[fiNear]; }
    virtual bool IsPerspective() { return false; }
    virtual void SetPerspective(bool) {}
    virtual void ApplyProjection(render::TRenderPass& pass);
    virtual void ZoomChanging(double, double) {}
    // The six projection values for a viewport.
    virtual void GetFrustum(std::int32_t width, std::int32_t height, double out[6]);

    void SetZoom(double x);
    void SetFrustum(double left, double right, double bottom, double top, double zNear, double zFar);
    void SetFrustumValue(int index, double value);
    void SetAspectMode(bool value);
    void SetEyeOffset(bool value) { EyeOffset = value; }
    double FocalLength();
    double ScaledZoom() const { return Zoom * SnapshotZoomFactor; }

    TMat4d GetEyeMatrix();
    TMat4d GetInverseEyeMatrix();
    TMat4d GetLocalEyeMatrix();

    // Moves the camera by minus the part of v across its view direction.
    void Pan(const TVec3d& v);
    // The view moves the other way: Pan(-v).
    void CenterOn(const TVec3d& v) { Pan(Vec3dNegate(v)); }

    // --- flights
    bool Flying() const { return FlightTimer != 0; }
    void StartFlight(const TVec3d* pivot);
    void StopFlight(bool snap);
    // One tick of the running flight (the timer calls it).
    void FlightTick();

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;

protected:
    // Shifts the view by the eye offset: translation along the camera's own Z by the near distance.
    TVec3d EyeShift();
    // The aspect adaptation of GetFrustum.
    static void AdaptAspect(double out[6], std::int32_t width, std::int32_t height, bool aspectMode);

private:
    ITickSource* flightSource_ = nullptr;
};

class TPerspectiveCamera : public TCamera {
public:
    void Create(TObject* owner) override;
    bool IsPerspective() override { return true; }
    void GetFrustum(std::int32_t width, std::int32_t height, double out[6]) override;
    void SetViewAngle(double degrees);
};

class TParallelCamera : public TCamera {
public:
    bool AspectAdaptation = true;

    void Create(TObject* owner) override;
    bool IsPerspective() override { return false; }
    void GetFrustum(std::int32_t width, std::int32_t height, double out[6]) override;
    // Frames a box given in the camera's eye frame; nothing for the empty box.
    void FitBox(const TBox3d& box);
};

class TCommonCamera : public TCamera {
public:
    bool AspectAdaptation = true;
    bool Perspective = false;

    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;

    double GetNearDistance() override { return Perspective ? Frustum[fiNear] : 0.0; }
    bool IsPerspective() override { return Perspective; }
    void SetPerspective(bool value) override;
    void GetFrustum(std::int32_t width, std::int32_t height, double out[6]) override;

    void SetViewAngle(double degrees);
    double GetViewAngle();
    void SetFocalLength(double f);
    double GetFocalLength();
    void ZoomByFocalLength(double f);
    // Frames one object, or the x and y extent of one with the depth range of a second.
    void FitToObjects(TBaseSceneObject* a, TBaseSceneObject* b, const render::TRect* viewport,
                      TVec3d* centre);
    // The camera a flight ends at: made on first use, assigned from this camera.
    TCommonAnimateCamera* FlightCamera();

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
};

class TCommonAnimateCamera : public TCommonCamera {
public:
    void InitTracking(TObject* owner) override;
};

} // namespace scene
