/*
 * Adds a lock toggle to the editor of a double property and carries its state between the panel
 * and the selected objects. A round of collection starts with ResetState, folds the objects' locks
 * into LockState and LockMode in CollectValue, and shows the result on the button in ShowValue. In
 * the other direction a click settles both fields and calls ApplyEdit, and PrepareParams copies
 * them into parameters of the lock's own class. The button is held by a QPointer, so a destroyed
 * one reads as null.
 */
#include "tiling/LockRow.h"

#include "foundation/ClassRegistry.h"
#include "foundation/JournalHooks.h"
#include "tiling/BoxShape.h"
#include "ui/EditControl.h"
#include "ui/ImageLists.h"
#include "ui/LayoutManager.h"
#include "ui/PropertyList.h"
#include "ui/SizeBlock.h"

#include <QLabel>

namespace tiling {

using namespace foundation;

namespace {

// The lock glyph of the NEWICONS strip.
constexpr int lockGlyphIndex = 26;

ui::Ref<ui::IControlLayout> Cell(const ui::Ref<ui::ILayoutManager>& m, int column, int row, QWidget* widget) {
    if (!widget) return nullptr;
    auto node = m->AddCellControlInstance(column, row, widget);
    if (node) node->GetAlignment()->GetVert()->SetValue(ui::laCenter);
    return node;
}

} // namespace

TSetPropertyParamsClass TDoubleLockedProperty::GetParamsClass() {
    return &NewSetPropertyParams<TSetDoubleLockedPropertyParams>;
}

void TDoubleLockedProperty::PrepareParams(void* sender, TSetPropertyParams* params) {
    TDoubleProperty::PrepareParams(sender, params);
    if (auto* p = dynamic_cast<TSetDoubleLockedPropertyParams*>(params)) {
        // After locks 1 and 0 were collected, LockState is still 1 while LockMode is 2, so Locked
        // alone says nothing about a mixed selection.
        p->Locked = LockState != 0;
        // 1 sends the lock; 0 and 2 leave every dimension's own lock.
        p->LockedState = LockMode;
    }
}

void TDoubleLockedProperty::CreateEditors() {
    TDoubleProperty::CreateEditors();
    if (!LockButton) {
        auto* button = new ui::TCustomStyleButton(nullptr);
        // Named after its dimension, as the edit is: a panel has a lock for each of several.
        button->setObjectName(QString::asprintf("LockButton_%d_%d", Id, Index));
        // A group of one that may be all up makes the button a toggle; LockClicked relies on this
        // when it reads Down() as the new state.
        button->SetGroupIndex(1);
        button->SetAllowAllUp(true);
        button->SetLayout(ui::blGlyphRight);
        const ui::TFileImageList& icons = ui::NewIconsImageList();
        if (lockGlyphIndex < icons.Count())
            button->SetGlyph(icons.Image(lockGlyphIndex));
        else
            button->SetCaption(QStringLiteral("L"));
        button->resize(25, 25);
        button->OnClick = [this, button] { LockClicked(button); };
        LockButton = button;
    }
    ShowLock();
}

void TDoubleLockedProperty::ShowLock() {
    if (LockButton) LockButton->SetDown(LockMode == 1 && LockState != 0);
}

void TDoubleLockedProperty::LayoutEditors() {
    if (!Container || LaidOut || !Edit) return;
    LaidOut = true;
    Edit->SetLabelPosition(ui::lpFree);
    Edit->SetUnitsLabelFreePosition(true);
    const int h = ui::ScaledRowHeight();
    const ui::Ref<ui::ILayoutManager>& c = Container;
    auto table = c->BeginTable(3, 1, "");
    table->GetColumns()->GetColumns().SetWeights(std::vector<std::int32_t>{2, 1, 1});
    table->GetColumns()->GetDividers().SetInnerFixed(4); // the caption clear of its box
    table->GetRows()->GetRows().SetAllFixed(h);
    int column = 0;
    // In a group the caption takes column 0, the edit column 1 and the units with the lock column
    // 2; otherwise the edit and the units move one column to the left.
    if (InGroup) {
        if (QLabel* label = Edit->CaptionLabel()) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setWordWrap(true);
            if (auto node = Cell(c, 0, 0, label)) node->GetAlignment()->GetHorz()->SetValue(ui::laStretch);
        }
        column = 1;
    }
    if (auto node = Cell(c, column, 0, Edit)) node->GetAlignment()->GetHorz()->SetValue(ui::laStretch);
    c->BeginArea(column + 1, 0, "");
    auto inner = c->BeginTable(2, 1, "");
    inner->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    inner->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(25);
    inner->GetRows()->GetRows().SetAllFixed(h);
    Cell(c, 0, 0, Edit->UnitsLabel());
    Cell(c, 1, 0, LockButton);
    c->EndTable();
    c->EndArea();
    c->EndTable();
}

// Locks 1, 1, 0 take LockMode from 0 to 1, keep it there, then make it 2, where further objects
// leave it until ResetState or a click. An object without the lock interface changes no lock
// field.
void TDoubleLockedProperty::CollectValue(TObject* source) {
    TDoubleProperty::CollectValue(source);
    auto* lock = dynamic_cast<IBoxShapeLock*>(source);
    if (!lock) return;
    const std::uint8_t locked = lock->GetLocked() ? 1 : 0;
    if (LockMode == 0) {
        JournalChanged(this);
        LockState = locked;
        LockMode = 1;
    } else if (LockMode == 1 && locked != LockState) {
        LockMode = 2;
    }
}

void TDoubleLockedProperty::ShowValue() {
    TDoubleProperty::ShowValue();
    ShowLock();
}

void TDoubleLockedProperty::ResetState() {
    TDoubleProperty::ResetState();
    // LockState may keep its old value: with LockMode 0 the button shows as released, and the next
    // lock collected overwrites it.
    LockMode = 0;
}

void TDoubleLockedProperty::LockClicked(ui::TCustomStyleButton* button) {
    if (!button) return;
    JournalChanged(this);
    if (QWidget* parent = button->parentWidget()) parent->setFocus();
    LockState = button->Down() ? 1 : 0;
    // After a click one lock counts for the whole selection, even where the collected ones
    // differed. It is set before ApplyEdit so that the parameters can carry it.
    LockMode = 1;
    ApplyEdit(button, ui::csFinished);
}

void TDoubleLockedProperty::CollectWidgets(std::vector<QWidget*>& widgets) {
    TDoubleProperty::CollectWidgets(widgets);
    widgets.push_back(LockButton.data());
}

void RegisterLockRowProperty() {
    static const bool done = [] {
        RegisterBaseClasses<TDoubleLockedProperty>();
        ui::RegisterPropertyClass(ClassOf<TDoubleLockedProperty>());
        return true;
    }();
    (void)done;
}

} // namespace tiling
