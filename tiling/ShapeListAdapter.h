#pragma once
// The item source through which the room builder's shape chooser shows the plan-shape classes
// (tiling/PlanShapes.h): node 1 of the item template gets the class's icon, node 2 its caption.
// The grid holds no item objects.
#include "ui/Multibox.h"

#include <cstdint>
#include <memory>

namespace tiling {

struct TPlanShapeClass;

inline constexpr std::int32_t tagShapePicture = 1;
inline constexpr std::int32_t tagShapeCaption = 2;

class TShapeListAdapter : public ui::IMultiboxIterator {
public:
    void SetOwner(ui::IMultibox* owner) override { owner_ = owner; }
    ui::IMultibox* GetOwner() override { return owner_; }
    std::int32_t GetCount() override;
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(index_ + 1); }
    bool Previous() override { return MoveTo(index_ - 1); }
    bool MoveTo(std::int32_t index) override;
    ui::IGridItem* GetItemAt(std::int32_t) override { return nullptr; }
    bool DrawItem(std::int32_t tag, ui::ILayoutCanvas& canvas, const ui::Ref<ui::ILayout>& node,
                  std::int32_t x, std::int32_t y, std::uint8_t state) override;

    std::int32_t Index() const { return index_; }
    // The class at the current index; nil when the index is outside the list.
    const TPlanShapeClass* Current() const;

private:
    ui::IMultibox* owner_ = nullptr;
    std::int32_t index_ = 0;
};

// The process-wide adapter over the plan-shape list: made with the list (MakePlanShapeList makes
// the list when it is missing), released with it.
std::shared_ptr<TShapeListAdapter> ShapeListAdapter();
void ReleaseShapeListAdapter();

} // namespace tiling
