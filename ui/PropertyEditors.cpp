/*
 * Builds and feeds the editor widgets for numbers, numbers with an alignment side, vectors,
 * positions, sizes and action buttons. CollectValue takes the sources one after another and merges
 * their values into one value and a state: none yet, one common value, or differing. CreateEditors
 * makes the widgets and applies the collected captions, units and steps, so collecting has to come
 * first. LayoutEditors places the widgets in Container a single time, guarded by LaidOut, and
 * ShowValue later refreshes them. After an edit, GetEditedValue reads the widgets back and
 * PrepareParams adds details such as the side or the locks.
 */
#include "ui/PropertyEditors.h"

#include "ui/ImageLists.h"
#include "ui/Theme.h"
#include "ui/TreeControl.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ui {

using namespace foundation;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Compares exactly, without a tolerance: (1, 2, 3) and (1, 2, 3.0001) count as different, and a
// NaN component makes a vector differ even from itself.
bool SameVector(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The caption and units labels in the theme's face and colour.
void ThemeLabels(TEditControl& edit) {
    QFont font = edit.LabelsFont();
    ApplyFontName(font, ThemeFontName);
    edit.SetLabelsFont(font);
    for (QLabel* label :
         {static_cast<QLabel*>(edit.CaptionLabel()), static_cast<QLabel*>(edit.UnitsLabel())}) {
        // The caption label may be gone by now: CreateEditors deletes it for a property outside a
        // group before it calls this.
        if (!label) continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ToQColor(ThemeFontColor));
        label->setPalette(palette);
    }
}

// The edit's four steps in the order the value interfaces deliver them (normal, Ctrl, Shift,
// Shift+Ctrl); the edit indexes them normal, Shift, Ctrl, Shift+Ctrl.
void SetSteps(TEditControl& edit, double normal, double ctrl, double shift, double shiftCtrl) {
    edit.SetStep(0, normal);
    edit.SetStep(1, shift);
    edit.SetStep(2, ctrl);
    edit.SetStep(3, shiftCtrl);
}

// NaN stands for no bound. The edit then keeps its old limit value and just has the bound switched
// off; with a number the limit is set before the bound is enabled, so an old limit does not come
// into force in between.
void SetBound(TEditControl& edit, double value, bool minimum) {
    const bool bounded = !std::isnan(value);
    if (minimum) {
        if (bounded) edit.SetMin(value);
        edit.SetMinBoundEnabled(bounded);
    } else {
        if (bounded) edit.SetMax(value);
        edit.SetMaxBoundEnabled(bounded);
    }
}

// A new edit of the panel: a window made without a parent would start at the size of a top-level
// window; it starts at its natural height, at most one editor row.
TEditControl* NewEdit() {
    auto* edit = new TEditControl(nullptr);
    edit->resize(50, std::min(edit->sizeHint().height(), ScaledRowHeight()));
    return edit;
}

// The number edits fill their column.
void StretchCell(const Ref<IControlLayout>& node) {
    if (node) node->GetAlignment()->GetHorz()->SetValue(laStretch);
}

void FreeLabels(TEditControl& edit) {
    edit.SetLabelPosition(lpFree);
    edit.SetUnitsLabelFreePosition(true);
}

// A widget placed in a single-cell area of the builder's current table, vertically centred.
Ref<IControlLayout> Cell(const Ref<ILayoutManager>& m, int column, int row, QWidget* widget,
                         bool centred = true) {
    if (!widget) return nullptr;
    auto node = m->AddCellControlInstance(column, row, widget);
    if (node && centred) node->GetAlignment()->GetVert()->SetValue(laCenter);
    return node;
}

// A caption label in a cell, right-justified.
void CaptionCell(const Ref<ILayoutManager>& m, int column, int row, QLabel* label, bool wrap = false,
                 bool textCentred = false) {
    if (!label) return;
    label->setAlignment(Qt::AlignRight | (textCentred ? Qt::AlignVCenter : Qt::AlignTop));
    if (wrap) label->setWordWrap(true);
    if (auto node = Cell(m, column, row, label)) node->GetAlignment()->GetHorz()->SetValue(laEnd);
}

void SetWeights(const Ref<ITableLayout>& table, std::initializer_list<int32_t> weights) {
    std::vector<int32_t> w(weights);
    table->GetColumns()->GetColumns().SetWeights(w);
}

void SetRowsFixed(const Ref<ITableLayout>& table, int h) {
    table->GetRows()->GetRows().SetAllFixed(h);
}

} // namespace

// ---- TDoubleProperty --------------------------------------------------------------------------

TValueBlock TDoubleProperty::GetEditedValue() {
    if (Edit) Value = Edit->GetValue();
    return NewValueBlock(&Value, sizeof Value);
}

const TBaseClass& TDoubleProperty::GetValuesListClass() {
    return ClassOf<TDoubleValuesList>();
}

void TDoubleProperty::CreateEditors() {
    // The edit is made once and kept; a later call skips this block and applies the settings below
    // again, so they follow newly collected data.
    if (!Edit) {
        Edit = NewEdit();
        Edit->setObjectName(QString::asprintf("D_%d_%d", Id, Index));
        Edit->OnStatusChange = [this](TEditControl* edit, TChangeStatus status) {
            EditStatusChanged(edit, static_cast<std::uint8_t>(status));
        };
    }
    TEditControl& edit = *Edit;
    edit.setToolTip(Q(Hint));
    edit.SetDigits(1);
    if (InGroup)
        edit.SetCaption(Q(Caption));
    else
        delete edit.CaptionLabel(); // the property's own caption row shows the caption
    edit.SetUnits(Q(Units));
    ThemeLabels(edit);
    edit.SetScale(Scale);
    SetSteps(edit, NormalStep, CtrlStep, ShiftStep, ShCtrlStep);
    edit.SetLabelPosition(lpLeft);
    edit.SetLabelSpacing(3);
    SetBound(edit, MinValue, true);
    SetBound(edit, MaxValue, false);
    // Shown last, when digits, scale and bounds are set, and even over text being typed, because
    // the edit has just been set up.
    ShowInEdit(true);
}

void TDoubleProperty::LayoutNumberTable() {
    const int h = ScaledRowHeight();
    const Ref<ILayoutManager>& c = Container;
    auto table = c->BeginTable(3, 1, "");
    SetWeights(table, {2, 1, 1});
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    SetRowsFixed(table, h);
    if (InGroup) CaptionCell(c, 0, 0, Edit->CaptionLabel(), false, true);
    StretchCell(Cell(c, 1, 0, Edit));
    Cell(c, 2, 0, Edit->UnitsLabel());
    c->EndTable();
}

void TDoubleProperty::LayoutEditors() {
    // Needs the widgets from CreateEditors and a container. A second call does nothing, as it
    // would add the same widgets to the layout again.
    if (!Container || LaidOut || !Edit) return;
    LaidOut = true;
    FreeLabels(*Edit);
    LayoutNumberTable();
}

// Merges one source at a time. The first number sets Value, the limits, steps, units and scale,
// and the state vsOne; later ones are only compared. Sources 5, 5, 7 go from vsOne with 5 to
// vsDiffer, and a further 5 leaves it there, because neither branch handles that state. A list of
// resulting values overrides the merge and brings the state back to vsOne.
void TDoubleProperty::CollectValue(TObject* source) {
    // After an edit: the objects' resulting value (they may have limited it).
    if (auto* values = dynamic_cast<TDoubleValuesList*>(source)) {
        // Every object now holds that one value.
        if (values->Count > 0) {
            Value = values->ValueAt(0);
            ValueState = vsOne;
        }
        return;
    }
    // A values list of another type is not an object with a number, so it must not reach the merge
    // below.
    if (dynamic_cast<TValuesList*>(source)) return;
    auto* number = Supports<IDoubleValue>(source);
    if (!number) return;
    if (ValueState == vsNone) {
        Value = number->GetValue();
        TDoubleEditInfo info;
        number->GetEditInfo(info);
        Units = info.Unit;
        Hint = info.Hint;
        NormalStep = info.Steps[esNormal];
        CtrlStep = info.Steps[esCtrl];
        ShiftStep = info.Steps[esShift];
        ShCtrlStep = info.Steps[esShiftCtrl];
        Scale = info.Scale;
        MinValue = info.Minimum;
        MaxValue = info.Maximum;
        ValueState = vsOne;
    } else if (ValueState == vsOne && number->GetValue() != Value) {
        ValueState = vsDiffer;
    }
}

void TDoubleProperty::ShowInEdit(bool evenFocused) {
    // A refresh must not overwrite what the user is typing; CreateEditors passes true to replace
    // it anyway.
    if (!Edit || (!evenFocused && Edit->HoldsTyping())) return;
    if (ValueState == vsOne)
        Edit->SetValueSilently(Value);
    else
        Edit->SetTextSilently(QString());
}

void TDoubleProperty::ShowValue() {
    ShowInEdit(false);
}

void TDoubleProperty::CollectWidgets(std::vector<QWidget*>& widgets) {
    widgets.push_back(Edit.data());
}

// ---- TDoubleAlignedProperty -------------------------------------------------------------------

TSetPropertyParamsClass TDoubleAlignedProperty::GetParamsClass() {
    return &NewSetPropertyParams<TSetDoubleAlignedPropertyParams>;
}

void TDoubleAlignedProperty::PrepareParams(void*, TSetPropertyParams* params) {
    if (auto* p = dynamic_cast<TSetDoubleAlignedPropertyParams*>(params)) {
        p->AlignedFlag = Aligned;
        p->AlignedState = AlignedState;
        p->SideState = SideState;
        p->Side = Side;
    }
}

void TDoubleAlignedProperty::CreateEditors() {
    TDoubleProperty::CreateEditors();
    // Ids 32 to 34 get pictures on their side buttons, the others a plain text sign.
    const TFileImageList* icons = (Id >= 32 && Id <= 34) ? &NewIconsImageList() : nullptr;
    for (int i = 0; i < 2; ++i) {
        if (SideButtons[i]) continue;
        auto* button = new TCustomStyleButton(nullptr);
        // Both buttons may be up at once: that is the state without alignment.
        button->SetAllowAllUp(true);
        button->SetLayout(blGlyphRight);
        button->OnClick = [this, i] { SideButtonClicked(i); };
        if (icons) {
            // Each id has two successive pictures, one per button, and the normal picture sits 46
            // places before the hot one. Id 33 with button 1 gives base 75, normal picture 75 + 1
            // - 46 = 30 and hot picture 76. The index checks below skip a picture that a shorter
            // list lacks.
            const int base = 73 + 2 * (Id - 32);
            const int glyph = base + i - 46;
            if (glyph < icons->Count()) button->SetGlyph(icons->Image(glyph));
            if (icons->Count() > 46 && base + i < icons->Count()) button->SetHotGlyph(icons->Image(base + i));
        } else {
            button->SetCaption(i == 0 ? QStringLiteral("<") : QStringLiteral(">"));
        }
        button->resize(25, 25);
        SideButtons[i] = button;
    }
    ShowButtons();
}

// A button is down when the sources agree both on being aligned and on that side. If they are
// aligned to different sides, both stay up, the same as for no alignment.
void TDoubleAlignedProperty::ShowButtons() {
    for (int i = 0; i < 2; ++i)
        if (SideButtons[i])
            SideButtons[i]->SetDown(AlignedState == vsOne && Aligned && SideState == vsOne && Side == i);
}

void TDoubleAlignedProperty::LayoutEditors() {
    if (!Container || LaidOut || !Edit) return;
    LaidOut = true;
    FreeLabels(*Edit);
    const int h = ScaledRowHeight();
    const Ref<ILayoutManager>& c = Container;
    // Three columns: caption with the first side button, the edit, second side button with the
    // units. The outer two cells each hold a table of their own.
    auto table = c->BeginTable(3, 1, InGroup ? "TDoubleAlignedProperty" : "");
    SetWeights(table, {2, 1, 1});
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    SetRowsFixed(table, h);

    // From the inner BeginTable to its EndTable, cell coordinates count in the inner table, so
    // column 1 below is the place of the first side button, not of the edit. Each BeginArea and
    // BeginTable needs its End call in reverse order, or later cells land in the wrong table.
    c->BeginArea(0, 0, "");
    auto left = c->BeginTable(2, 1, "");
    left->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    left->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(25);
    left->GetColumns()->GetDividers().SetInnerFixed(2);
    SetRowsFixed(left, h);
    if (InGroup)
        if (QLabel* label = Edit->CaptionLabel()) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setWordWrap(true);
            if (auto node = Cell(c, 0, 0, label)) {
                node->GetAlignment()->GetHorz()->SetValue(laStretch);
                node->GetAlignment()->GetVert()->SetValue(laStretch);
            }
        }
    Cell(c, 1, 0, SideButtons[0]);
    c->EndTable();
    c->EndArea();

    StretchCell(Cell(c, 1, 0, Edit));

    c->BeginArea(2, 0, "");
    auto right = c->BeginTable(2, 1, "");
    right->GetColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(25);
    right->GetColumns()->GetColumns().Get(1)->GetDimension()->SetWeight(1);
    right->GetColumns()->GetDividers().SetInnerFixed(2);
    SetRowsFixed(right, h);
    Cell(c, 0, 0, SideButtons[1]);
    Cell(c, 1, 0, Edit->UnitsLabel());
    c->EndTable();
    c->EndArea();

    c->EndTable();
}

void TDoubleAlignedProperty::CollectValue(TObject* source) {
    // The base class merges the number; alignment and side have merge states of their own, so
    // equal numbers can go with differing sides.
    TDoubleProperty::CollectValue(source);
    auto* offset = Supports<IAlignedOffsetValue>(source);
    if (!offset) return;
    const bool aligned = offset->GetUserDefined();
    if (AlignedState == vsNone) {
        Aligned = aligned;
        AlignedState = vsOne;
    } else if (AlignedState == vsOne && aligned != Aligned) {
        AlignedState = vsDiffer;
    }
    // The side is merged for unaligned sources too, so two sources with different sides leave
    // SideState at vsDiffer even if neither is aligned.
    const std::uint8_t side = offset->GetAlignMode();
    if (SideState == vsNone) {
        Side = side;
        SideState = vsOne;
    } else if (SideState == vsOne && side != Side) {
        SideState = vsDiffer;
    }
}

void TDoubleAlignedProperty::ShowValue() {
    TDoubleProperty::ShowValue();
    ShowButtons();
}

void TDoubleAlignedProperty::ResetState() {
    TDoubleProperty::ResetState();
    // Back to vsNone, so that the next source counts as the first one and sets side and alignment
    // anew.
    SideState = vsNone;
    AlignedState = vsNone;
}

// Runs after the click has changed the button. Pressing the second button while the first is down
// raises the first and gives Aligned true, Side 1. Pressing a button that is down raises it, so
// both are up, Aligned becomes false and Side keeps its old value under vsDiffer.
void TDoubleAlignedProperty::SideButtonClicked(int button) {
    TCustomStyleButton* clicked = SideButtons[button].data();
    TCustomStyleButton* other = SideButtons[1 - button].data();
    if (!clicked) return;
    // Keeps at most one button down; with both down the tests below would settle on side 0,
    // whichever was clicked.
    if (clicked->Down() && other) other->SetDown(false);
    if (QWidget* parent = clicked->parentWidget()) parent->setFocus();
    const bool startDown = SideButtons[0] && SideButtons[0]->Down();
    const bool endDown = SideButtons[1] && SideButtons[1]->Down();
    Aligned = startDown || endDown;
    AlignedState = vsOne;
    if (startDown) {
        Side = 0;
        SideState = vsOne;
    } else if (endDown) {
        Side = 1;
        SideState = vsOne;
    } else {
        SideState = vsDiffer; // the objects keep their sides
    }
    // Applied last, once alignment, side and their states are set, since PrepareParams copies
    // these into the parameters.
    ApplyEdit(clicked, csFinished);
}

void TDoubleAlignedProperty::CollectWidgets(std::vector<QWidget*>& widgets) {
    TDoubleProperty::CollectWidgets(widgets);
    widgets.push_back(SideButtons[0].data());
    widgets.push_back(SideButtons[1].data());
}

// ---- TObjectPropertyVec3 ----------------------------------------------------------------------

TValueBlock TObjectPropertyVec3::GetEditedValue() {
    for (int i = 0; i < 3; ++i)
        Value[i] = Edits[i] ? Edits[i]->GetValue() : 0.0;
    return NewValueBlock(&Value, sizeof Value);
}

const TBaseClass& TObjectPropertyVec3::GetValuesListClass() {
    return ClassOf<TVec3ValuesList>();
}

// Finds which component a sender edits, or -1 when it is not one of the edits. The null test
// matters: a null sender would otherwise match the first missing edit.
int TObjectPropertyVec3::ComponentOf(const void* sender) const {
    for (int i = 0; i < 3; ++i)
        if (sender && Edits[i].data() == sender) return i;
    return -1;
}

void TObjectPropertyVec3::CreateEditors() {
    for (int i = 0; i < 3; ++i) {
        if (!Edits[i]) {
            auto* edit = NewEdit();
            edit->setObjectName(QString::asprintf("V3_%d_%d_%d", i, Id, Index));
            edit->OnStatusChange = [this](TEditControl* e, TChangeStatus status) {
                EditStatusChanged(e, static_cast<std::uint8_t>(status));
            };
            SetControlTag(edit, i);
            Edits[i] = edit;
        }
        TEditControl& edit = *Edits[i];
        edit.SetCaption(Q(Captions[i]));
        edit.SetUnits(Q(Units[i]));
        ThemeLabels(edit);
        edit.SetDigits(1);
        edit.SetScale(Scales[i]);
        SetSteps(edit, NormalSteps[i], CtrlSteps[i], ShiftSteps[i], ShCtrlSteps[i]);
        edit.SetLabelPosition(lpFree);
        edit.SetLabelSpacing(2);
        edit.setToolTip(Q(Hints[i]));
        edit.resize(50, edit.height());
    }
    ShowInEdits(true);
}

void TObjectPropertyVec3::LayoutEditors() {
    if (!Container || LaidOut) return;
    LaidOut = true;
    const int h = ScaledRowHeight();
    const Ref<ILayoutManager>& c = Container;
    // One row per component: caption, edit, units. A missing edit leaves its row empty, while the
    // others keep their places.
    auto table = c->BeginTable(3, 3, "");
    SetWeights(table, {2, 1, 1});
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    SetRowsFixed(table, h);
    for (int i = 0; i < 3; ++i) {
        if (!Edits[i]) continue;
        FreeLabels(*Edits[i]);
        CaptionCell(c, 0, i, Edits[i]->CaptionLabel(), false, true);
        Cell(c, 1, i, Edits[i]);
        Cell(c, 2, i, Edits[i]->UnitsLabel());
    }
    c->EndTable();
}

// The vector is merged as a whole: after (1, 2, 3) a source with (1, 2, 4) sets vsDiffer, and
// ShowInEdits then blanks the three edits, not just the third. Captions, units, hints, steps and
// scale come from the first source.
void TObjectPropertyVec3::CollectValue(TObject* source) {
    if (auto* values = dynamic_cast<TVec3ValuesList*>(source)) {
        // Every object now holds that one value.
        if (values->Count > 0) {
            Value = values->ValueAt(0);
            ValueState = vsOne;
        }
        return;
    }
    if (dynamic_cast<TValuesList*>(source)) return;
    auto* vector = Supports<IVectorValue>(source);
    if (!vector) return;
    if (ValueState == vsNone) {
        Value = vector->GetValue();
        TVectorEditInfo info;
        vector->GetEditInfo(info);
        for (int i = 0; i < 3; ++i) {
            Captions[i] = info.Labels[i];
            Units[i] = info.Units[i];
            Hints[i] = info.Hints[i];
            NormalSteps[i] = info.Steps[esNormal];
            CtrlSteps[i] = info.Steps[esCtrl];
            ShiftSteps[i] = info.Steps[esShift];
            ShCtrlSteps[i] = info.Steps[esShiftCtrl];
            Scales[i] = info.Scale;
        }
        ValueState = vsOne;
    } else if (ValueState == vsOne && !SameVector(vector->GetValue(), Value)) {
        ValueState = vsDiffer;
    }
}

void TObjectPropertyVec3::ShowInEdits(bool evenFocused) {
    for (int i = 0; i < 3; ++i) {
        TEditControl* edit = Edits[i].data();
        // Checked per edit: the one being typed in is left alone while the other two are
        // refreshed.
        if (!edit || (!evenFocused && edit->HoldsTyping())) continue;
        if (ValueState == vsOne)
            edit->SetValueSilently(Value[i]);
        else
            edit->SetTextSilently(QString());
    }
}

void TObjectPropertyVec3::ShowValue() {
    ShowInEdits(false);
}

void TObjectPropertyVec3::CollectWidgets(std::vector<QWidget*>& widgets) {
    for (auto& edit : Edits)
        widgets.push_back(edit.data());
}

// ---- TObjectPropertyPos3 ----------------------------------------------------------------------

void TObjectPropertyPos3::LayoutEditors() {
    if (!Container || LaidOut) return;
    LaidOut = true;
    const Ref<ILayoutManager>& c = Container;
    // Puts the caption and edit pairs side by side in one row: even columns hold captions and
    // share the free width, odd ones hold edits 50 wide. Component 1 takes columns 2 and 3.
    auto table = c->BeginTable(6, 1, "");
    auto& columns = table->GetColumns()->GetColumns();
    for (int i = 0; i < 3; ++i) {
        columns.Get(2 * i)->GetDimension()->SetWeight(1);
        columns.Get(2 * i + 1)->GetDimension()->SetFixed(50);
    }
    auto& dividers = table->GetColumns()->GetDividers();
    // Gaps 1, 3 and 5 part a caption from its edit, gaps 2 and 4 part one pair from the next.
    for (int d : {1, 3, 5})
        dividers.Get(d)->GetDimension()->SetFixed(2);
    for (int d : {2, 4})
        dividers.Get(d)->GetDimension()->SetFixed(5);
    SetRowsFixed(table, ScaledRowHeight());
    for (int i = 0; i < 3; ++i) {
        if (!Edits[i]) continue;
        delete Edits[i]->UnitsLabel(); // a position shows no units
        CaptionCell(c, 2 * i, 0, Edits[i]->CaptionLabel(), false, true);
        Cell(c, 2 * i + 1, 0, Edits[i]);
    }
    c->EndTable();
}

// ---- TObjectPropertySize ----------------------------------------------------------------------

TSetPropertyParamsClass TObjectPropertySize::GetParamsClass() {
    return &NewSetPropertyParams<TSetSizePropertyParams>;
}

void TObjectPropertySize::PrepareParams(void* sender, TSetPropertyParams* params) {
    auto* p = dynamic_cast<TSetSizePropertyParams*>(params);
    if (!p) return;
    // The lock mask of the size block comes first; then bit 3 + component marks the edit that was
    // changed. With a lock mask of 1 and a change in component 1, the result is 1 | (1 << 4) = 17.
    // A sender that is none of the edits adds no bit.
    p->LockMask = SizeBlock ? SizeBlock->GetLockMask() : 0;
    const int component = ComponentOf(sender);
    if (component >= 0) p->LockMask |= 1 << (3 + component);
}

TSizeBlockControl* TObjectPropertySize::NewSizeBlock() const {
    return new TSizeBlockControl(nullptr);
}

std::string TObjectPropertySize::SizeBlockName() const {
    return QString::asprintf("SL%d_%d", Id, Index).toStdString();
}

TSizeBlockControl* TObjectPropertySize2::NewSizeBlock() const {
    return new TSizeBlockControl2(nullptr);
}

std::string TObjectPropertySize2::SizeBlockName() const {
    return QString::asprintf("SL2%d_%d", Id, Index).toStdString();
}

void TObjectPropertySize::CreateEditors() {
    TObjectPropertyVec3::CreateEditors();
    for (int i = 0; i < 3; ++i)
        if (Edits[i]) {
            Edits[i]->SetUnits(Q(Units[i]));
            Edits[i]->resize(50, Edits[i]->height());
        }
    if (!SizeBlock) {
        SizeBlock = NewSizeBlock();
        SizeBlock->setObjectName(Q(SizeBlockName()));
    }
    // With two components the third edit is hidden but not removed, so GetEditedValue still reads
    // a third number from it.
    if (Components() == 2 && Edits[2]) Edits[2]->hide();
}

void TObjectPropertySize::LayoutEditors() {
    if (!Container || LaidOut) return;
    LaidOut = true;
    const int n = Components();
    const int h = ScaledRowHeight();
    const Ref<ILayoutManager>& c = Container;
    // Opens an area in the given column and a one-column table of n rows inside it. The caller
    // must close both, with EndTable and then EndArea.
    auto column = [&](int col) {
        c->BeginArea(col, 0, "");
        auto t = c->BeginTable(1, n, "");
        t->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
        SetRowsFixed(t, h);
        return t;
    };
    auto table = c->BeginTable(3, 1, "");
    SetWeights(table, {2, 1, 1});
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    table->GetRows()->GetRows().Get(0)->GetDimension()->SetWeight(1);

    column(0);
    for (int i = 0; i < n; ++i)
        if (Edits[i]) CaptionCell(c, 0, i, Edits[i]->CaptionLabel(), true, n == 2);
    c->EndTable();
    c->EndArea();

    column(1);
    for (int i = 0; i < n; ++i)
        Cell(c, 0, i, Edits[i]);
    c->EndTable();
    c->EndArea();

    // The third column is split again: units at the left, one row per component, and the size
    // block at the right, 40 wide and beside the whole stack of rows.
    c->BeginArea(2, 0, "");
    auto right = c->BeginTable(2, 1, "");
    right->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    right->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(40);
    right->GetColumns()->GetDividers().SetInnerFixed(n == 2 ? 2 : 4);
    right->GetRows()->GetRows().Get(0)->GetDimension()->SetWeight(1);
    c->BeginArea(0, 0, "");
    auto units = c->BeginTable(1, n, "");
    units->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    SetRowsFixed(units, h);
    for (int i = 0; i < n; ++i)
        if (Edits[i] && Edits[i]->UnitsLabel()) {
            if (n == 2) Edits[i]->UnitsLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            Cell(c, 0, i, Edits[i]->UnitsLabel());
        }
    c->EndTable();
    c->EndArea();
    // No vertical centring here, as the block is stretched over its cell in both directions.
    if (auto node = Cell(c, 1, 0, SizeBlock, false)) {
        node->GetAlignment()->GetHorz()->SetValue(laStretch);
        node->GetAlignment()->GetVert()->SetValue(laStretch);
    }
    c->EndTable();
    c->EndArea();

    c->EndTable();
    for (int i = 0; i < n; ++i)
        if (Edits[i]) FreeLabels(*Edits[i]);
}

void TObjectPropertySize::CollectWidgets(std::vector<QWidget*>& widgets) {
    TObjectPropertyVec3::CollectWidgets(widgets);
    widgets.push_back(SizeBlock.data());
}

// ---- TExecProperty ----------------------------------------------------------------------------

void TExecProperty::CreateEditors() {
    if (!Button) {
        Button = new TCustomStyleButton(nullptr);
        // The button carries no value, so a click is applied as a finished edit at once. The
        // sender is the property itself rather than the button.
        Button->OnClick = [this] { ApplyEdit(this, csFinished); };
        Button->resize(200, ScaledRowHeight());
    }
    Button->SetCaption(Q(ButtonText));
}

void TExecProperty::LayoutEditors() {
    if (!Container || LaidOut || !Button) return;
    LaidOut = true;
    if (auto node = Container->AddControlInstance(Button))
        node->GetAlignment()->GetHorz()->SetValue(laStretch);
}

// The first source with a caption that is not empty names the button; later captions are not
// compared, so the state becomes vsOne and not vsDiffer, even when the actions have different
// captions.
void TExecProperty::CollectValue(TObject* source) {
    auto* action = Supports<IActionCaption>(source);
    if (!action) return;
    if (ButtonText.empty()) ButtonText = action->GetCaption();
    ValueState = vsOne;
}

void TExecProperty::CollectWidgets(std::vector<QWidget*>& widgets) {
    widgets.push_back(Button.data());
}

} // namespace ui
