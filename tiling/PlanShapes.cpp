/*
 * Keeps one process-wide table of box shape classes and their class functions, filled and emptied
 * by explicit calls, so an entry pointer from a lookup holds only until the release.
 */
#include "tiling/PlanShapes.h"

#include "tiling/BoxShape.h"

namespace tiling {

namespace {

std::vector<TPlanShapeClass>& List() {
    static std::vector<TPlanShapeClass> list;
    return list;
}

template <class T>
TPlanShapeClass EntryOf() {
    // T must supply all three as static functions, because plain function pointers are stored.
    return {&foundation::ClassOf<T>(), &T::DrawIcon, &T::DrawIconGP, &T::Caption};
}

} // namespace

void MakePlanShapeList() {
    if (!List().empty()) return;
    List() = {EntryOf<TRectBoxShape>(), EntryOf<TGBoxShape>(), EntryOf<TSkewBoxShape>()};
}

void ReleasePlanShapeList() {
    List().clear();
}

const std::vector<TPlanShapeClass>& PlanShapeList() {
    return List();
}

const TPlanShapeClass* FindPlanShapeClass(const foundation::TBaseClass* cls) {
    for (const TPlanShapeClass& entry : List())
        if (entry.Class == cls) return &entry;
    return nullptr;
}

} // namespace tiling
