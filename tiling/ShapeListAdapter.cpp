/*
 * Walks the plan-shape list by an index and draws one part of the current class per call, its icon
 * or its caption. Only the index is kept between calls, and the list is asked for anew each time.
 * MoveTo picks the class, then DrawItem draws it into the node that carries the tag.
 */
#include "tiling/ShapeListAdapter.h"

#include "tiling/PlanShapes.h"
#include "ui/PainterCanvas.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace tiling {

std::int32_t TShapeListAdapter::GetCount() {
    return static_cast<std::int32_t>(PlanShapeList().size());
}

// An index outside the list is stored all the same: with 5 classes, Next from 4 leaves 5 and
// returns false, and Current then gives null.
bool TShapeListAdapter::MoveTo(std::int32_t index) {
    index_ = index;
    return index_ >= 0 && index_ < GetCount();
}

const TPlanShapeClass* TShapeListAdapter::Current() const {
    const auto& list = PlanShapeList();
    if (index_ < 0 || index_ >= static_cast<std::int32_t>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(index_)];
}

bool TShapeListAdapter::DrawItem(std::int32_t tag, ui::ILayoutCanvas& canvas,
                                 const ui::Ref<ui::ILayout>& node, std::int32_t x, std::int32_t y,
                                 std::uint8_t state) {
    const TPlanShapeClass* shape = Current();
    if (!shape || !node) return false;
    if (tag == tagShapePicture) {
        const int w = node->GetWidth()->GetMeasured();
        const int h = node->GetHeight()->GetMeasured();
        // True says that the tag was dealt with, although a node without size or a class without
        // an icon draws nothing.
        if (w <= 0 || h <= 0 || !shape->DrawIconGP) return true;
        if (auto* painterCanvas = dynamic_cast<ui::TPainterCanvas*>(&canvas)) {
            QPainter& painter = painterCanvas->Painter();
            painter.save();
            shape->DrawIconGP(&painter, QRectF(x, y, w, h));
            painter.restore();
        } else {
            // Another canvas: the icon goes through a picture of the node's size.
            QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                // The block ends the painter before the picture is passed on, so its drawing is
                // finished by then.
                QPainter painter(&picture);
                shape->DrawIconGP(&painter, QRectF(0, 0, w, h));
            }
            canvas.DrawImage(picture, {x, y, w, h});
        }
        return true;
    }
    if (tag == tagShapeCaption) {
        auto text = ui::As<ui::TTextLayout>(node);
        if (!text) return false;
        text->SetText(shape->Caption ? shape->Caption() : std::string());
        text->Draw(&canvas, x, y, state);
        return true;
    }
    return false;
}

namespace {

std::shared_ptr<TShapeListAdapter>& Adapter() {
    static std::shared_ptr<TShapeListAdapter> adapter;
    return adapter;
}

} // namespace

std::shared_ptr<TShapeListAdapter> ShapeListAdapter() {
    MakePlanShapeList();
    if (!Adapter()) Adapter() = std::make_shared<TShapeListAdapter>();
    return Adapter();
}

// Whoever still holds the shared pointer keeps the adapter alive after this.
void ReleaseShapeListAdapter() {
    Adapter().reset();
    ReleasePlanShapeList();
}

} // namespace tiling
