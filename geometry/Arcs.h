// The geometry of a circular or elliptic arc (TSuperArc): three defining points (start, middle,
// end) and their angles kept consistent with the centre, the radii and the rotation. The arc
// segment of a contour owns one and asks it for points, tangents, bounds, nearest points and
// intersections. Every change is reported to the undo journal before it is made and to the owner
// (OnChange) after it.
//
// Angles called "local" are measured from Rotation, counter-clockwise. The arc runs from start to
// end the way that passes the middle angle; the arc parameter t runs from 0 at the start to 1 at
// the end, linear in the local angle. Points off the arc have parameters outside [0, 1].
#pragma once

#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <span>
#include <string>

namespace geometry {

using foundation::TVec3d;
using TCubicCoefficients = foundation::TCubicCoeffs;

// Cluster tags of an arc.
inline constexpr std::uint32_t tagArcCentre = 0xCB001;
inline constexpr std::uint32_t tagArcEndPoint = 0xCB002;
inline constexpr std::uint32_t tagArcEndAngle = 0xCB003;
inline constexpr std::uint32_t tagArcExtra1 = 0xCB004;
inline constexpr std::uint32_t tagArcKeepCentre = 0xCB005;
inline constexpr std::uint32_t tagArcKeepRadius = 0xCB006;
inline constexpr std::uint32_t tagArcFullTurn = 0xCB007;
inline constexpr std::uint32_t tagArcElliptic = 0xCB008;
inline constexpr std::uint32_t tagArcExtra2 = 0xCB009;
inline constexpr std::uint32_t tagArcMiddlePoint = 0xCB00A;
inline constexpr std::uint32_t tagArcMiddleAngle = 0xCB00B;
inline constexpr std::uint32_t tagArcRadiusX = 0xCB00C;
inline constexpr std::uint32_t tagArcRadiusY = 0xCB00D;
inline constexpr std::uint32_t tagArcStartPoint = 0xCB00E;
inline constexpr std::uint32_t tagArcStartAngle = 0xCB00F;
inline constexpr std::uint32_t tagArcRotation = 0xCB010;

// The codes an arc passes to its change callback.
enum TArcChange : int { acCentre = 0, acStart = 1, acMiddle = 2, acEnd = 3, acRadius = 5 };

// The most intersection pairs each operation writes (the room its caller provides).
inline constexpr int kArcLineHits = 2;
inline constexpr int kArcCubicHits = 6;
inline constexpr int kArcArcHits = 4;

class TSuperArc : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    struct TChangeCallback {
        void (*Routine)(void* data, TSuperArc* arc, int code) = nullptr;
        void* Data = nullptr;
        explicit operator bool() const { return Routine != nullptr; }
    };

    TChangeCallback OnChange;
    bool FullTurn = false;
    bool Elliptic = false;
    bool KeepCentre = false;
    bool KeepRadius = false;
    TVec3d Centre{0, 0, 0};
    double Rotation = 0.0;
    double RadiusX = 1.0;
    double RadiusY = 1.0;
    double StartAngle = 0.0;
    double MiddleAngle = 0.0;
    double EndAngle = 0.0;
    TVec3d StartPoint{0, 0, 0};
    TVec3d MiddlePoint{0, 0, 0};
    TVec3d EndPoint{0, 0, 0};
    double Extra1 = 0.0;
    double Extra2 = 1.0;

    void Assign(foundation::TBaseObject* source) override;

    // IClusteredIO
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // Whether the arc runs counter-clockwise from start to end (the middle angle on that way).
    bool IsCounterClockwise() const;
    double SecondRadius() const { return Elliptic ? RadiusY : RadiusX; }
    double RadiusAt(double angle) const;
    double ParamToAngle(double t) const;
    double AngleToParam(double angle) const;
    // The world angle of the point around the centre, in [0, 2 pi).
    double PolarAngle(const TVec3d& p) const;
    TVec3d PointAtAngle(double angle) const;
    TVec3d PointAtParam(double t) const { return PointAtAngle(ParamToAngle(t)); }
    // The derivative of the point with respect to the local angle.
    TVec3d TangentAtAngle(double angle) const;
    TVec3d TangentAtParam(double t) const { return TangentAtAngle(ParamToAngle(t)); }
    // The local angle of the foot of the perpendicular from p on the circle or ellipse (for an
    // ellipse the one found near p's own angle; at most 64 refining steps).
    double FootAngle(const TVec3d& p) const;
    double NearestParam(const TVec3d& p) const;
    TVec3d NearestPoint(const TVec3d& p) const { return PointAtParam(NearestParam(p)); }

    // Intersections: points and arc parameters; the count.
    int IntersectLine(const TVec3d& p, const TVec3d& dir, bool unbounded, std::span<TVec3d> points,
                      std::span<double> params) const;
    int IntersectRay(const TVec3d& origin, const TVec3d& dir, std::span<TVec3d> points,
                     std::span<double> params) const;
    int IntersectSegment(const TVec3d& a, const TVec3d& b, std::span<TVec3d> points,
                         std::span<double> params) const;
    // With the cubic piece for its parameters in [lo, hi]: arc parameters and cubic parameters.
    int IntersectCubic(const TCubicCoefficients& x, const TCubicCoefficients& y, bool unbounded, double lo,
                       double hi, std::span<double> arcParams, std::span<double> cubicParams) const;
    // With another circle or ellipse: own parameters and the other's turn fractions (its local
    // angle / 2 pi).
    int IntersectArcPoints(const TVec3d& otherCentre, double otherRadiusX, double otherRadiusY,
                           double otherRotation, std::span<double> ownParams,
                           std::span<double> otherFractions) const;
    // With another arc: both parameters, the pairs on both arcs only.
    int IntersectArcParams(const TSuperArc& other, std::span<double> ownParams,
                           std::span<double> otherParams) const;
    // With another arc's whole circle or ellipse, unfiltered.
    int IntersectArcRaw(const TSuperArc& other, std::span<double> ownParams,
                        std::span<double> otherFractions) const;

    void SetStartPoint(const TVec3d& p);
    void SetMiddlePoint(const TVec3d& p);
    void SetEndPoint(const TVec3d& p);
    void SetStartAngle(double a);
    void SetEndAngle(double a);
    void SetCentre(const TVec3d& c);
    void SetRadiusX(double r);
    void SetRadiusY(double r);

    // The circle through the three points (an ellipse keeps its centre and radii and only
    // re-projects the points); false, with RadiusX = -1 for collinear points, when there is none.
    bool FitToPoints();
    void UpdatePoints();
    void UpdateAngles();
    // The XY box of the arc (z = 0).
    void GetBounds(TVec3d& min, TVec3d& max) const;
    void Notify(int code);

private:
    void SetDefiningPoint(const TVec3d& p, TVec3d& point, double& angle, int code);
};

} // namespace geometry
