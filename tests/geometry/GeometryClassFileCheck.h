#pragma once
// The class file check for the geometry layer and the layers above it: the persistent classes of
// the foundation and geometry, and the freeing of what the contour classes leave behind.
#include "foundation/ClassFileCheck.h"
#include "geometry/Contours.h"

#include <string>
#include <vector>

namespace classfilecheck {

// The spline vertex and the cluster do not free the sub-objects they make (their slopes, their
// object list); the check frees them so that the leak checker sees only what the load itself
// leaves.
inline void FreeContourSubObjects(foundation::TBaseObject* obj) {
    if (auto* spline = dynamic_cast<geometry::TContourSplinePoint*>(obj)) {
        foundation::FreeObject(spline->StartSlope);
        foundation::FreeObject(spline->ExitSlope);
        spline->StartSlope = nullptr;
        spline->ExitSlope = nullptr;
    } else if (auto* cluster = dynamic_cast<geometry::TContourCluster*>(obj)) {
        foundation::FreeObject(cluster->Objects);
        cluster->Objects = nullptr;
    }
}

// The persistent classes of the foundation and geometry; one of them (TContourSegment) is
// abstract.
inline std::vector<std::string> GeometryAndBelowClasses() {
    std::vector<std::string> names = FoundationClasses();
    for (const char* name : {"TContours",
                             "TContour",
                             "TContourPoint",
                             "TContourSlope",
                             "TContourStartSlope",
                             "TContourExitSlope",
                             "TContourSegmentCenter",
                             "TContourSegmentControlPoint",
                             "TIntersectPointInfoList",
                             "TContourSegment",
                             "TContourLineSegment",
                             "TGLExContourLineSegment",
                             "TContourPointBooleanInfo",
                             "TContourSplinePoint",
                             "TContourGeomPoint",
                             "TContourPointList",
                             "TSegmentList",
                             "TGeomPointsList",
                             "TContourCluster",
                             "TContourClusters",
                             "TContourSplinePointList",
                             "TContourPointsGroup",
                             "TGroupedContourPoints",
                             "TSharedPointsList",
                             "TSimpleContours"})
        names.emplace_back(name);
    return names;
}

} // namespace classfilecheck
