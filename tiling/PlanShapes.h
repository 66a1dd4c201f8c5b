#pragma once
// The process-wide plan-shape list: the shape classes the room builder's chooser offers, in the
// order rectangle, L shape, skewed corner, each with the class functions the chooser calls on the
// class itself (no instance): its icon on a canvas, its icon on a graphics object, its caption.
// Made when the room model starts and released at its end. UI thread only.
#include "foundation/BaseClass.h"

#include <string>
#include <vector>

class QPainter;
class QRect;
class QRectF;

namespace tiling {

struct TPlanShapeClass {
    const foundation::TBaseClass* Class = nullptr;
    void (*DrawIcon)(QPainter* canvas, const QRect& rect) = nullptr;
    void (*DrawIconGP)(QPainter* graphics, const QRectF& rect) = nullptr;
    std::string (*Caption)() = nullptr;
};

// Makes the list (nothing when it exists).
void MakePlanShapeList();
void ReleasePlanShapeList();
// The list; empty while it is not made.
const std::vector<TPlanShapeClass>& PlanShapeList();
// The entry of a class, nil when the list does not hold it.
const TPlanShapeClass* FindPlanShapeClass(const foundation::TBaseClass* cls);

} // namespace tiling
