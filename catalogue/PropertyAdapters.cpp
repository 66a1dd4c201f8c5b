/*
 * Fills, shows and applies two panel properties whose value has many parts. For materials,
 * CollectValue asks each source's owner to list its materials; the row routines registered at the
 * end turn the answers into tree nodes, and a pick on a node comes back through SetMaterials as a
 * command with the affected objects. For string lists, CollectValue folds the sources into State,
 * CreateEditors keeps one edit a line, LayoutEditors or CreateGroupPanel places them, and
 * PrepareParams reads the texts back. ResetState starts a new collection in both, but keeps the
 * widgets for reuse.
 */
#include "catalogue/PropertyAdapters.h"

#include "render/Materials.h"
#include "scene/GeometryObjects.h"
#include "ui/LayoutManager.h"
#include "ui/Theme.h"

#include "foundation/ClassRegistry.h"
#include "foundation/UIText.h"

#include <QPalette>

#include <algorithm>

namespace catalogue {

using foundation::TObject;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string T(const foundation::TUITextPair& pair) {
    return std::string(foundation::UIText(pair));
}

// Sends the main window's painting message around a piece of work.
template <class F>
void WithPaintingHeld(F&& work) {
    ui::SendPanelPaintingMessage(1);
    work();
    ui::SendPanelPaintingMessage(0);
}

} // namespace

// ---- TObjectPropertyMaterials -----------------------------------------------------------------

TObjectPropertyMaterials::TObjectPropertyMaterials() = default;

// SetMaterials may still be on the stack with its own reference to the flag, so the flag's value
// must turn false; dropping the property's reference alone would not tell it.
TObjectPropertyMaterials::~TObjectPropertyMaterials() {
    *alive_ = false;
}

// The source only leads to its owner, which receives the command and fills the tree. A source
// without such an owner, or one that is itself a values list, adds nothing and leaves ValueState
// as it was.
void TObjectPropertyMaterials::CollectValue(TObject* source) {
    if (!source || dynamic_cast<foundation::TValuesList*>(source)) return;
    auto* object = dynamic_cast<foundation::TBaseObject*>(source);
    auto* owner = object ? dynamic_cast<foundation::TBaseObject*>(object->Owner) : nullptr;
    if (!owner) return;
    if (!tree_) {
        // Made for the first usable source and shared by the later ones, so all their materials
        // meet in one tree. The QPointer turns null if the widget is deleted elsewhere, and the
        // next source then makes a new one.
        tree_ = new TRootMaterialTreeControl(nullptr);
        ui::SetControlTag(tree_, 5);
    }
    foundation::TGetMaterialsParams params;
    params.TreeControl = tree_;
    params.Tree = tree_;
    params.Materials = this;
    std::weak_ptr<bool> alive = alive_;
    // The tree's nodes keep this handler and may call it late, so it checks the flag through a
    // weak reference before it touches the property.
    params.OnMaterialChanged = [this, alive](foundation::IMaterialTree* subtree) {
        if (auto a = alive.lock(); a && *a) SetMaterials(subtree);
    };
    owner->ExecuteCommand(foundation::cmGetMaterials, &params);
    // Differing materials show as separate nodes, so the value as a whole is not marked as
    // differing here.
    ValueState = ui::vsOne;
}

void TObjectPropertyMaterials::BuildLayout(const ui::Ref<ui::ILayoutManager>& manager) {
    Caption = T(foundation::uitext::Materials);
    ui::TObjectProperty::BuildLayout(manager);
}

void TObjectPropertyMaterials::LayoutEditors() {
    if (!Container || LaidOut || !tree_) return;
    LaidOut = true;
    // Nodes left from an earlier selection go before the tree is handed to the container.
    tree_->RemoveUnmarked();
    Container->AddControlInstance(tree_);
}

void TObjectPropertyMaterials::ShowValue() {
    if (!tree_) return;
    // The nodes no object listed go; the tree repaints once afterwards. Only the tree's own switch
    // is put back (an owner may be frozen meanwhile).
    const bool updates = !tree_->testAttribute(Qt::WA_ForceUpdatesDisabled);
    tree_->setUpdatesEnabled(false);
    tree_->RemoveUnmarked();
    tree_->setUpdatesEnabled(updates);
}

// The nodes stay and lose only their marks. Those not marked again by the next collection are
// dropped by RemoveUnmarked in LayoutEditors, ShowValue or ReleaseLayout.
void TObjectPropertyMaterials::ResetState() {
    ui::TObjectProperty::ResetState();
    if (tree_) tree_->ClearMarks();
}

void TObjectPropertyMaterials::ReleaseLayout() {
    auto release = [this] {
        ui::TObjectProperty::ReleaseLayout();
        if (tree_) tree_->RemoveUnmarked();
    };
    // Destroy already holds painting around its whole work. A second pair of messages from here
    // would end that hold before the tree is freed.
    if (destroying_)
        release();
    else
        WithPaintingHeld(release);
}

void TObjectPropertyMaterials::Destroy() {
    *alive_ = false;
    // Set before the base Destroy runs, so that a ReleaseLayout reached from there takes the
    // branch without painting messages.
    destroying_ = true;
    // Taken before the base Destroy and freed after it, so the base class has finished with the
    // layout by the time the tree goes.
    QWidget* tree = tree_.data();
    WithPaintingHeld([this, tree] {
        ui::TObjectProperty::Destroy();
        FreeMaterialTreeWidget(tree);
    });
}

void TObjectPropertyMaterials::CollectWidgets(std::vector<QWidget*>&) {
    // The tree is freed by Destroy itself: a pick of one of its swatches may be running.
}

// Collects the objects under the picked node and sends them with the node's material name, using
// the property's Id as the command number. Without a command sink nothing is sent.
void TObjectPropertyMaterials::SetMaterials(foundation::IMaterialTree* subtree) {
    if (settingMaterials_ || !subtree) return;
    // The command can lead to another pick before it returns; such a nested call is ignored.
    settingMaterials_ = true;
    // The command may destroy this property. The local reference keeps the flag readable, so the
    // last line can tell whether the member may still be written.
    std::shared_ptr<bool> alive = alive_;
    {
        foundation::TSetMaterialsParams params;
        params.MaterialName = subtree->NodeMaterialName();
        CollectMaterialNodeObjects(dynamic_cast<TCustomMaterialTreeControl*>(subtree), params.MaterialName,
                                   params.Items);
        if (ui::IPropertyCommandSink* sink = ui::PropertyCommandSink())
            sink->ExecuteCommand(static_cast<std::uint8_t>(Id), &params);
    }
    if (*alive) settingMaterials_ = false;
}

// ---- TStringListProperty ----------------------------------------------------------------------

foundation::TSetPropertyParamsClass TStringListProperty::GetParamsClass() {
    return &foundation::NewSetPropertyParams<foundation::TSetStringListPropertyParams>;
}

// Reads the lines from the edits, not from Strings. An edit that is gone gives an empty text, so
// that each later line keeps its index.
void TStringListProperty::PrepareParams(void*, foundation::TSetPropertyParams* params) {
    auto* p = dynamic_cast<foundation::TSetStringListPropertyParams*>(params);
    if (!p) return;
    p->Strings.clear();
    for (const auto& edit : Edits)
        p->Strings.push_back(edit ? edit->text().toStdString() : std::string());
    // Every selected object takes these lines: they are the common list from now on.
    Strings = p->Strings;
    State = 1;
    ValueState = ui::vsOne;
}

// The first list sets Strings and Captions, later ones are only compared with it. With {A, B} and
// {A, B} State stays 1; a third list {A, C} makes it 2, and it stays 2 until ResetState. Captions
// are not compared.
void TStringListProperty::CollectValue(TObject* source) {
    auto* list = foundation::Supports<IStringListValue>(source);
    if (!list) return;
    // A negative count is taken as an empty list. An empty first list still sets State to 1, so a
    // later list with lines counts as different.
    const int count = std::max(0, list->GetStringCount());
    if (State == 0) {
        Strings.clear();
        Captions.clear();
        for (int i = 0; i < count; ++i) {
            Strings.push_back(list->GetString(i));
            Captions.push_back(list->GetStringCaption(i));
        }
        State = 1;
    } else if (State == 1) {
        if (static_cast<std::size_t>(count) != Strings.size()) {
            // Strings keeps the first list even when the lists differ; its size then decides how
            // many empty edits CreateEditors makes.
            State = 2;
        } else {
            for (int i = 0; i < count; ++i)
                if (list->GetString(i) != Strings[static_cast<std::size_t>(i)]) {
                    State = 2;
                    break;
                }
        }
    }
    ValueState = State == 1 ? ui::vsOne : ui::vsDiffer;
}

// Brings the number of edits to the number of lines and reuses those that exist. Captions, fonts
// and texts are set again on all of them, so a theme change reaches old edits too.
void TStringListProperty::CreateEditors() {
    const std::size_t lines = State == 0 ? 0 : Strings.size();
    // Edits of lines no longer there go.
    while (Edits.size() > lines) {
        FreeWidget(Edits.back().data());
        Edits.pop_back();
    }
    for (std::size_t i = 0; i < lines; ++i) {
        if (i >= Edits.size()) Edits.emplace_back();
        // Empty for a new line, and also for an old one whose widget was deleted elsewhere; both
        // get a new edit at the same index.
        if (!Edits[i]) {
            auto* edit = new ui::TEditControl(nullptr);
            edit->resize(200, std::min(edit->sizeHint().height(), ui::ScaledRowHeight()));
            edit->setObjectName(QString::asprintf("LN_%d_%d_%d", static_cast<int>(i), Id, Index));
            edit->setProperty("tag", static_cast<int>(i));
            edit->OnStatusChange = [this](ui::TEditControl* e, ui::TChangeStatus status) {
                EditStatusChanged(e, static_cast<std::uint8_t>(status));
            };
            Edits[i] = edit;
        }
        ui::TEditControl& edit = *Edits[i];
        edit.SetCaption(Q(i < Captions.size() ? Captions[i] : std::string()));
        QFont font = edit.LabelsFont();
        ui::ApplyFontName(font, ui::ThemeFontName);
        edit.SetLabelsFont(font);
        if (QLabel* label = edit.CaptionLabel()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
            label->setPalette(palette);
        }
        edit.SetTextSilently(State == 1 ? Q(Strings[i]) : QString());
        edit.resize(200, edit.height());
    }
}

void TStringListProperty::CreateGroupPanel(QWidget* panel) {
    if (!panel) return;
    constexpr int spacing = 2;
    int below = 0;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The property's own edits and labels do not count as existing controls. Otherwise a
        // second call on the same panel would place the rows below their former places.
        bool ours = false;
        for (const auto& edit : Edits)
            if (edit && (child == edit.data() || child == edit->CaptionLabel())) ours = true;
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the first
        // free row.
        if (!ours && !child->isHidden()) below = std::max(below, child->geometry().bottom() + 1);
    }
    // All labels are measured before any edit is moved, since the widest one sets the common left
    // edge.
    int widest = 0;
    for (const auto& edit : Edits) {
        if (!edit) continue;
        edit->setParent(panel);
        edit->SetLabelPosition(ui::lpLeft);
        edit->SetLabelSpacing(spacing);
        if (QLabel* label = edit->CaptionLabel()) {
            label->adjustSize();
            widest = std::max(widest, label->width());
        }
    }
    int editWidth = 0;
    for (const auto& edit : Edits)
        if (edit) editWidth = std::max(editWidth, edit->width());
    // A panel 400 wide with a widest label of 80 and edits of 200 has 400 - 80 - 2 - 200 = 118
    // free, so the edits start at 82 + 59 = 141. In a panel too narrow for them the free width is
    // 0, and they start right after the label column.
    const int free = std::max(0, panel->width() - widest - spacing - editWidth);
    const int left = widest + spacing + free / 2;
    int top = below + 5;
    int last = below;
    for (const auto& edit : Edits) {
        if (!edit) continue;
        edit->move(left, top);
        // Qt hides a widget when its parent changes, so the edit must be shown again.
        edit->show();
        edit->PlaceLabels();
        last = edit->geometry().bottom() + 1;
        top += edit->height() + 5;
    }
    // With controls ending at 30 and two edits 20 high, the rows start at 35 and 60 and the panel
    // ends at 80, without a gap below. Without edits it ends at the existing controls.
    panel->resize(panel->width(), last);
}

void TStringListProperty::LayoutEditors() {
    // An empty Edits leaves LaidOut unset, so a later call can still build the table once there
    // are lines.
    if (!Container || LaidOut || Edits.empty()) return;
    LaidOut = true;
    const auto& c = Container;
    auto table = c->BeginTable(2, static_cast<int32_t>(Edits.size()), "");
    table->GetRows()->GetRows().SetAllFixed(ui::ScaledRowHeight());
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    table->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    // The same width CreateEditors gives the edits; the label column takes the rest.
    table->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(200);
    for (std::size_t i = 0; i < Edits.size(); ++i) {
        ui::TEditControl* edit = Edits[i];
        if (!edit) continue;
        // The label gets a table cell of its own here, so its place must not follow the edit as it
        // does in CreateGroupPanel.
        edit->SetLabelPosition(ui::lpFree);
        if (QLabel* label = edit->CaptionLabel()) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (auto node = c->AddCellControlInstance(0, static_cast<int32_t>(i), label)) {
                node->GetAlignment()->GetHorz()->SetValue(ui::laEnd);
                node->GetAlignment()->GetVert()->SetValue(ui::laCenter);
            }
        }
        if (auto node = c->AddCellControlInstance(1, static_cast<int32_t>(i), edit))
            node->GetAlignment()->GetVert()->SetValue(ui::laCenter);
    }
    c->EndTable();
}

void TStringListProperty::ShowValue() {
    for (std::size_t i = 0; i < Edits.size(); ++i) {
        ui::TEditControl* edit = Edits[i];
        // An edit the user is typing in keeps its text when the panel refreshes.
        if (!edit || edit->HoldsTyping()) continue;
        // Until CreateEditors runs again there may be more edits than strings; the surplus ones
        // are emptied.
        edit->SetTextSilently(State == 1 && i < Strings.size() ? Q(Strings[i]) : QString());
    }
}

void TStringListProperty::ResetState() {
    ui::TObjectProperty::ResetState();
    State = 0;
    Strings.clear();
    Captions.clear();
}

void TStringListProperty::CollectWidgets(std::vector<QWidget*>& widgets) {
    for (const auto& edit : Edits)
        widgets.push_back(edit.data());
}

// ---- TMeshMirrorProperty ----------------------------------------------------------------------

std::string TMeshMirrorProperty::ActionCaption() {
    return T(foundation::uitext::MirrorObjectFromLeftToRight);
}

std::string TMeshMirrorProperty::SourceCaption() {
    return T(foundation::uitext::Actions);
}

// ---- The geometry objects' material rows ------------------------------------------------------

namespace {

// A material row of a geometry object: what its object rows become nodes with.
struct TMaterialRow {
    foundation::IMaterialTree* Tree = nullptr;
    foundation::TMaterialChangedHandler Handler;
    std::string Caption;
    std::string MaterialName;
};

// The returned row belongs to the caller until it passes it to FreeRow. For other parameters, no
// tree or no material the result is null, which AddObjectRow and FreeRow both accept.
void* AddMaterialRow(foundation::TCommandParamsBase* panelParams, render::TMaterial* material,
                     const std::string& caption) {
    auto* p = dynamic_cast<foundation::TGetMaterialsParams*>(panelParams);
    if (!p || !p->Tree || !material) return nullptr;
    return new TMaterialRow{p->Tree, p->OnMaterialChanged, caption, material->Name};
}

void AddObjectRow(foundation::TCommandParamsBase*, void* row, scene::TBaseSceneObject* object) {
    auto* r = static_cast<TMaterialRow*>(row);
    if (!r || !object) return;
    // The rows of an object of several materials (one a part) are told apart: a row after the
    // first geometry object's is numbered by its place among them.
    int number = 1;
    for (int i = 0; i < r->Tree->MaterialNodeCount(); ++i) {
        foundation::IMaterialTree* node = r->Tree->MaterialNode(i);
        foundation::TObject* key = node ? node->NodeKeyObject() : nullptr;
        // An object already in the tree stops the count at its own node, so an update keeps its
        // number. With geometry objects A and B listed, a new C becomes "Caption 3", while B stays
        // "Caption 2" and A has no number.
        if (key == object) break;
        if (dynamic_cast<scene::TGeometryObject*>(key)) ++number;
    }
    const std::string caption = number > 1 ? r->Caption + " " + std::to_string(number) : r->Caption;
    r->Tree->AddOrUpdateMaterialNode(caption, object, r->Handler, r->MaterialName);
}

// Every row is only the context of its object rows: it goes once they are made.
void FreeRow(foundation::TCommandParamsBase*, void* row) {
    delete static_cast<TMaterialRow*>(row);
}

} // namespace

// ---- Registration -----------------------------------------------------------------------------

void RegisterPropertyAdapters() {
    scene::SetMaterialTreeRoutines({&AddMaterialRow, &AddObjectRow, &FreeRow});
    // TMeshMirrorProperty is registered as a class only: it is no TObjectProperty, and names
    // pcExecProperty as the kind that shows it.
    foundation::RegisterBaseClasses<TObjectPropertyMaterials, TStringListProperty, TMeshMirrorProperty>();
    ui::RegisterPropertyClass(foundation::ClassOf<TObjectPropertyMaterials>());
    ui::RegisterPropertyClass(foundation::ClassOf<TStringListProperty>());
}

} // namespace catalogue
