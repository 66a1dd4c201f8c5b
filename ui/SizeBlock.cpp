/*
 * Builds a column of toggle buttons, one per axis, with a tall link toggle to their right, and
 * keeps them in agreement. CreateButtons makes them and connects their clicks: LinkClicked copies
 * the link's state to the axes, AxisClicked derives the link's state from them. GetLockMask reads
 * the axis buttons alone, so they hold the state that counts. PlaceButtons lays everything out
 * again on each resize.
 */
#include "ui/SizeBlock.h"

#include "foundation/ProgramResources.h"
#include "ui/ImageLists.h"
#include "ui/TreeControl.h"

#include <QResizeEvent>

#include <algorithm>

namespace ui {

const TFileImageList& NewIconsImageList() {
    // Made on the first call and never deleted, so the returned reference stays valid until the
    // program ends.
    static TFileImageList* list = [] {
        auto* l = new TFileImageList();
        l->SetFileName("$RESOURCE\\NEWICONS");
        return l;
    }();
    return *list;
}

// Data that cannot be decoded also gives a null image, so callers test isNull before using it.
QImage ProgramBitmap(const char* name) {
    QImage image;
    if (const foundation::TResourceEntry* entry = foundation::FindBitmapResource(name))
        image.loadFromData(entry->Data, static_cast<int>(entry->Size));
    return image;
}

TSizeBlockControl::TSizeBlockControl(QWidget* parent) : TSizeBlockControl(parent, 3) {}

TSizeBlockControl::TSizeBlockControl(QWidget* parent, int axes) : QWidget(parent) {
    // The buttons are made once, with the control's window, while it has no children.
    if (children().isEmpty()) CreateButtons(axes);
}

TSizeBlockControl2::TSizeBlockControl2(QWidget* parent) : TSizeBlockControl(parent, 2) {}

void TSizeBlockControl::CreateButtons(int axes) {
    const TFileImageList& icons = NewIconsImageList();
    for (int i = 0; i < axes; ++i) {
        auto* button = new TCustomStyleButton(this);
        button->SetGroupIndex(i + 1); // every axis button toggles alone
        button->SetAllowAllUp(true);
        // A strip too short to hold the index leaves the button without a glyph.
        if (icons.Count() > SizeBlockAxisGlyph) button->SetGlyph(icons.Image(SizeBlockAxisGlyph));
        SetControlTag(button, i);
        button->SetLayout(blGlyphRight);
        button->OnClick = [this] { AxisClicked(); };
        AxisButtons.push_back(button);
    }
    LinkButton = new TCustomStyleButton(this);
    // The axis buttons use groups 1 to 3 at most, so 4 keeps the link out of their groups.
    LinkButton->SetGroupIndex(4);
    LinkButton->SetAllowAllUp(true);
    const QImage link = ProgramBitmap(axes == 3 ? "LINKVERTLONG" : "LINKVERT");
    if (!link.isNull()) LinkButton->SetGlyph(link);
    LinkButton->SetLayout(blGlyphRight);
    LinkButton->OnClick = [this] { LinkClicked(); };
}

// Axes 0 and 2 down give 1 | 4 = 5.
std::int32_t TSizeBlockControl::GetLockMask() const {
    std::int32_t mask = 0;
    for (std::size_t i = 0; i < AxisButtons.size(); ++i)
        if (AxisButtons[i]->Down()) mask |= 1 << i;
    return mask;
}

void TSizeBlockControl::LinkClicked() {
    for (TCustomStyleButton* button : AxisButtons)
        button->SetDown(LinkButton->Down());
}

// The link is down exactly when every axis is: freeing one of three locked axes lifts it, and
// locking that axis again puts it back down.
void TSizeBlockControl::AxisClicked() {
    LinkButton->SetDown(false);
    const bool all = std::all_of(AxisButtons.begin(), AxisButtons.end(), [](auto* b) { return b->Down(); });
    if (all) LinkButton->SetDown(true);
}

void TSizeBlockControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceButtons();
}

void TSizeBlockControl::PlaceButtons() {
    if (!LinkButton) return;
    // Both columns are equally wide, at most 25: a width of 40 gives 20 each, while 80 gives 25
    // each and leaves 30 empty at the right.
    const int a = std::min(width() / 2, 25);
    const int rows = static_cast<int>(AxisButtons.size()) == 2 ? 2 : 3;
    // Division drops the remainder: a height of 50 in three rows gives 16 each, with 2 pixels free
    // below the last, while the link takes all 50.
    const int h = height() / rows;
    for (std::size_t i = 0; i < AxisButtons.size(); ++i)
        AxisButtons[i]->setGeometry(0, static_cast<int>(i) * h, a, h);
    LinkButton->setGeometry(a, 0, a, height());
}

} // namespace ui
