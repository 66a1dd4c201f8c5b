/*
 * Gathers the properties of the selected objects into a list sorted by id and index, lays them out
 * as rows of a panel and turns edits into commands. MergeProperty finds or creates a property and
 * collects the source's value into it. BuildPanel then drops the properties without a value and
 * builds the rest, inside a group's table where a group claims the id. An edit runs through
 * EditStatusChanged and ApplyEdit to the command sink, and the answer in the parameters' values
 * list is shown again. ResetStates belongs before a new gathering, since BuildPanel judges by the
 * value state which properties are still wanted.
 */
#include "ui/PropertyList.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Streams.h"
#include "foundation/VectorMath.h"
#include "ui/EditControl.h"
#include "ui/GraphicButtons.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyEditors.h"
#include "ui/Theme.h"
#include "ui/TreeControl.h"
#include "ui/WidgetControl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui {

using namespace foundation;

// ---- Sink, painting hook, screen resolution ---------------------------------------------------

namespace {

// Held as a plain pointer and not owned here, so the sink has to be reset before it is destroyed.
// While it is null, Send delivers nothing.
IPropertyCommandSink* commandSink = nullptr;

// The local static is constructed at the first call, so the hook can be set or read even during
// the static initialisation of other units.
TPanelPaintingHook& PaintingHook() {
    static TPanelPaintingHook hook;
    return hook;
}

int screenResolution = 0; // 0: not read yet

} // namespace

void SetPropertyCommandSink(IPropertyCommandSink* sink) {
    commandSink = sink;
}

IPropertyCommandSink* PropertyCommandSink() {
    return commandSink;
}

void SetPanelPaintingHook(TPanelPaintingHook hook) {
    PaintingHook() = std::move(hook);
}

// Answers 0 when no hook is set, so callers can send the message unconditionally.
int SendPanelPaintingMessage(int wParam) {
    const TPanelPaintingHook& hook = PaintingHook();
    return hook ? hook(wParam) : 0;
}

// The closure holds the window weakly: a message that arrives after the window's destruction
// changes nothing and still answers 1. A nonzero wParam stops the window's updates, 0 resumes
// them; nothing counts nested calls.
TPanelPaintingHook MainWindowPaintingHook(QWidget* mainWindow) {
    QPointer<QWidget> window = mainWindow;
    return [window](int wParam) {
        if (window) window->setUpdatesEnabled(wParam == 0);
        return 1;
    };
}

// Reads the primary screen once and keeps the answer. Without a GUI application or a screen it
// settles on 96, and that value is kept too until SetScreenResolution changes it.
int ScreenResolution() {
    if (screenResolution <= 0) {
        const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr;
        screenResolution = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
        if (screenResolution <= 0) screenResolution = 96;
    }
    return screenResolution;
}

// Zero or a negative number makes the next ScreenResolution call read the screen again.
void SetScreenResolution(int pixelsPerInch) {
    screenResolution = pixelsPerInch;
}

// The limits themselves belong to the lower step: 96 gives 25, 120 gives 30, and 144 gives 35.
// ScaledPanelWidth uses the same steps.
int ScaledRowHeight() {
    const int dpi = ScreenResolution();
    if (dpi > 120) return 35;
    if (dpi > 96) return 30;
    return 25;
}

int ScaledPanelWidth() {
    const int dpi = ScreenResolution();
    if (dpi > 120) return 360;
    if (dpi > 96) return 320;
    return 275;
}

// ---- Values lists -----------------------------------------------------------------------------

void TDoubleValuesList::AddValue(void* address) {
    if (!address) return;
    // Comparing with the previous value alone is enough, because Differ is not cleared here: for
    // 5, 5, 7, 7 the third value sets it and the fourth leaves it set. A NaN counts as different
    // even from another NaN.
    if (Count > 0 && *static_cast<const double*>(address) != ValueAt(Count - 1)) Differ = true;
    // The list keeps the address, not a copy of the number, so the double must stay in place as
    // long as the list is read.
    Add(static_cast<TObject*>(address));
}

void TVec3ValuesList::AddValue(void* address) {
    if (!address) return;
    if (Count > 0 && !Vec3dEquals(*static_cast<const TVec3d*>(address), ValueAt(Count - 1))) Differ = true;
    Add(static_cast<TObject*>(address));
}

namespace {

// The size of the values a values list holds (0: none it can copy).
std::size_t ValueSizeOf(const TValuesList* list) {
    if (dynamic_cast<const TVec3ValuesList*>(list)) return sizeof(TVec3d);
    if (dynamic_cast<const TDoubleValuesList*>(list)) return sizeof(double);
    // With size 0 ApplyEdit copies no results and therefore offers nothing a second time.
    return 0;
}

} // namespace

// ---- Value blocks -----------------------------------------------------------------------------

void TFreeBlock::operator()(void* block) const {
    // Has to be free, because NewValueBlock takes the memory from malloc.
    std::free(block);
}

// Null data leaves the block uninitialised for the caller to fill, and a failed allocation gives
// an empty TValueBlock.
TValueBlock NewValueBlock(const void* data, std::size_t size) {
    void* block = std::malloc(size);
    if (block && data) std::memcpy(block, data, size);
    return TValueBlock(block);
}

// ---- Property class registry ------------------------------------------------------------------

namespace {

std::vector<const TBaseClass*>& PropertyClasses() {
    static std::vector<const TBaseClass*> classes = [] {
        std::vector<const TBaseClass*> c{&ClassOf<TDoubleProperty>(),     &ClassOf<TDoubleAlignedProperty>(),
                                         &ClassOf<TObjectPropertyVec3>(), &ClassOf<TObjectPropertyPos3>(),
                                         &ClassOf<TObjectPropertySize>(), &ClassOf<TObjectPropertySize2>(),
                                         &ClassOf<TExecProperty>()};
        return c;
    }();
    return classes;
}

} // namespace

// A class whose name is already registered takes the place of the earlier one, so a name stands
// for one class and a built-in kind can be replaced. Only the address is stored, so cls must
// outlive the registry.
void RegisterPropertyClass(const TBaseClass& cls) {
    auto& classes = PropertyClasses();
    for (auto& c : classes)
        if (CompareClassNames(c->ClassName(), cls.ClassName()) == 0) {
            c = &cls;
            return;
        }
    classes.push_back(&cls);
}

const TBaseClass* FindPropertyClass(const std::string& name) {
    for (const TBaseClass* c : PropertyClasses())
        if (CompareClassNames(c->ClassName(), name) == 0) return c;
    return nullptr;
}

// ---- Layout helpers ---------------------------------------------------------------------------

namespace {

QWidget* WidgetOf(const Ref<IControlLayout>& node) {
    if (!node) return nullptr;
    auto* control = dynamic_cast<TWidgetControl*>(node->GetControl().get());
    return control ? control->GetWidget() : nullptr;
}

// A caption label of a property or group table at cell (0, 0): font size 10 in the theme's face
// and colour.
void AddCaptionRowLabel(const Ref<ILayoutManager>& manager, const std::string& caption) {
    auto node = manager->AddCellControl(0, 0, "TLabel", caption);
    auto* label = qobject_cast<QLabel*>(WidgetOf(node));
    if (!label) return;
    QFont font = label->font();
    ApplyFontName(font, ThemeFontName);
    font.setPointSize(10);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(ThemeFontColor));
    label->setPalette(palette);
    // The label's size depends on its font, so it is adjusted only after the new font is set.
    label->adjustSize();
    node->GetAlignment()->GetVert()->SetValue(laCenter);
}

// The 1 x 2 table of a property or a group: the caption row and the content row, whose builder
// (continuing at the content row) is returned.
Ref<ILayoutManager> BuildCaptionedTable(const Ref<ILayoutManager>& manager, const std::string& tableName,
                                        const std::string& caption, int captionRowHeight,
                                        const std::string& rowName) {
    auto table = manager->BeginTable(1, 2, tableName);
    table->GetMargins()->SetTop(10);
    table->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    table->GetColumns()->GetDividers().SetAllFixed(2);
    // The caption row keeps a fixed height, while the content row below has a weight and takes the
    // remaining space.
    table->GetRows()->GetRows().Get(0)->GetDimension()->SetFixed(captionRowHeight);
    table->GetRows()->GetRows().Get(1)->GetDimension()->SetWeight(1);
    table->GetRows()->GetDividers().SetAllFixed(2);
    AddCaptionRowLabel(manager, caption);
    manager->BeginArea(0, 1, "");
    auto row = manager->BeginRow(rdDown, rowName);
    // The content is filled later through this nested manager. The End calls below close only the
    // row, area and table of the outer manager, which can then go on to the next property.
    Ref<ILayoutManager> container = row->OpenManager(caption, manager);
    manager->EndRow();
    manager->EndArea();
    manager->EndTable();
    return container;
}

} // namespace

// ---- TObjectProperty --------------------------------------------------------------------------

TObjectProperty::~TObjectProperty() {
    *alive_ = false;
}

// Null when the owner is not a property list; BuildLayout then builds the property's own table
// without asking for a group.
TPropertyList* TObjectProperty::List() const {
    return dynamic_cast<TPropertyList*>(Owner);
}

// The caller owns the result. PrepareParams comes last, so an override finds the common fields
// filled in and may change them.
TSetPropertyParams* TObjectProperty::NewParams(void* sender) {
    TSetPropertyParams* params = GetParamsClass()();
    params->PropertyList = List();
    params->Index = Index;
    params->Relative = 0;
    params->Values = static_cast<TValuesList*>(GetValuesListClass().Create(nullptr));
    PrepareParams(sender, params);
    return params;
}

// Returns false when the command destroyed this property. The flag is held by a local copy of the
// shared pointer, since the member itself may be gone by the time the sink returns. The command
// code is one byte, so ids that are sent must lie between 0 and 255.
bool TObjectProperty::Send(TSetPropertyParams* params) {
    std::shared_ptr<bool> alive = alive_;
    if (IPropertyCommandSink* sink = PropertyCommandSink())
        sink->ExecuteCommand(static_cast<std::uint8_t>(Id), params);
    return *alive;
}

void TObjectProperty::ApplyEdit(void* sender, std::uint8_t status) {
    // ShowValue below writes into the editors, and the change events this may raise must not be
    // sent as new edits.
    if (Applying) return;
    // The property may be freed by what the command does (a new gathering and panel build): from
    // then on nothing of it is touched.
    std::shared_ptr<bool> alive = alive_;
    // While this counter is above zero, FreeWidget postpones deletions, because the widget whose
    // event is running is still on the call stack.
    ++editorEvents_;
    // Lowers the counter on every way out of ApplyEdit, including the early returns, but leaves it
    // alone once the property is gone.
    struct TLeave {
        TObjectProperty* self;
        std::shared_ptr<bool> alive;
        ~TLeave() {
            if (*alive) --self->editorEvents_;
        }
    } leave{this, alive};

    std::unique_ptr<TSetPropertyParams> params(NewParams(sender));
    params->NewValue = GetEditedValue().release();
    params->Status = status;
    if (!Send(params.get())) return;

    TValuesList* values = params->Values;
    // The values list holds what the objects made of the new value. If they agree, the list itself
    // serves as the source to collect from, so a value that all of them limited alike replaces the
    // typed one.
    if (!values->Differ) {
        CollectValue(values);
    } else {
        // The objects limit the value each in its own way: offer each resulting value to all of
        // them until one is accepted by every object. The results are copied first, since every
        // send changes the values the list points at.
        const std::size_t size = ValueSizeOf(values);
        std::vector<TValueBlock> results;
        if (size > 0)
            for (int i = 0; i < values->Count; ++i)
                results.push_back(NewValueBlock(values->GetItem(i), size));
        std::unique_ptr<TSetPropertyParams> again(NewParams(sender));
        again->Status = status;
        // If 100 is typed and two objects end up with 100 and 80, the results are 100 and 80.
        // Offering 100 gives 100 and 80 again; offering 80 gives 80 twice, so Differ stays false
        // and 80 is collected. When no result suits every object, the last offer stays in force
        // and nothing is collected.
        for (const TValueBlock& result : results) {
            // The parameters are reused for each offer, so the answers of the previous one must go
            // first, or they would be compared with the new ones.
            again->Values->Clear();
            again->Values->Differ = false;
            again->SetNewValue(result.get(), size);
            if (!Send(again.get())) return;
            if (!again->Values->Differ) {
                CollectValue(again->Values);
                break;
            }
        }
    }
    params.reset();
    Applying = true;
    ShowValue();
    Applying = false;
}

// A finish without a change before it sends nothing, so merely entering and leaving an edit runs
// no command. Changing, changing, finished sends three times, and a second finish after that is
// dropped. The flag is set before ApplyEdit because the property may no longer exist when that
// returns.
void TObjectProperty::EditStatusChanged(void* edit, std::uint8_t status) {
    if (status == csFinished && !editedSinceFinish_) return;
    editedSinceFinish_ = status == csChanging;
    ApplyEdit(edit, status);
}

const TBaseClass& TObjectProperty::GetValuesListClass() {
    return ClassOf<TValuesList>();
}

TSetPropertyParamsClass TObjectProperty::GetParamsClass() {
    return &NewSetPropertyParams<TSetPropertyParams>;
}

void TObjectProperty::PrepareParams(void*, TSetPropertyParams*) {}

void TObjectProperty::CreateEditors() {}

void TObjectProperty::LayoutEditors() {}

void TObjectProperty::BuildLayout(const Ref<ILayoutManager>& manager) {
    if (!manager) return;
    Ref<ILayoutManager> container;
    TPropertyList* list = List();
    // A grouped property shares the container of its group; any other gets a captioned table of
    // its own.
    if (list && list->Groups && list->Groups->OpenGroupLayout(Id, manager, container)) {
        InGroup = true;
        Container = container;
    } else {
        InGroup = false;
        Container = BuildCaptionedTable(manager, "TObjectProperty_" + Caption, Caption,
                                        ScreenResolution() <= 120 ? 20 : 25, "Container");
    }
    // The controls must exist before LayoutEditors can place them in the container chosen above.
    CreateEditors();
    LayoutEditors();
}

void TObjectProperty::ResetState() {
    ValueState = vsNone;
}

// For a grouped property the container is the group's own, so clearing it empties the layout for
// the other members as well. The editor controls are not freed here; Destroy does that.
void TObjectProperty::ReleaseLayout() {
    if (Container) {
        Container->Clear();
        Container.reset();
    }
    LaidOut = false;
}

void TObjectProperty::CollectWidgets(std::vector<QWidget*>&) {}

void TObjectProperty::FreeWidget(QWidget* widget) {
    if (!widget) return;
    // A freed editor must not call back into the property.
    if (auto* edit = dynamic_cast<TEditControl*>(widget)) {
        edit->OnChange = nullptr;
        edit->OnFinish = nullptr;
        edit->OnCancel = nullptr;
        edit->OnStatusChange = nullptr;
    }
    if (auto* button = dynamic_cast<TGraphicButton*>(widget)) {
        button->OnClick = nullptr;
        button->OnDblClick = nullptr;
    }
    QWidget* focused = QApplication::focusWidget();
    if (editorEvents_ > 0 || (focused && (focused == widget || widget->isAncestorOf(focused)))) {
        // One of the property's own editor events is running, or the focus is on the widget or
        // moving to it (a rebuild from inside the focus-out of another edit): deleting it now would
        // pull it from under Qt. Hidden, it hands the focus on.
        widget->hide();
        // Without a parent the widget is no longer deleted together with the panel while its event
        // is running. Qt deletes it once control is back in the event loop.
        widget->setParent(nullptr);
        widget->deleteLater();
    } else {
        delete widget;
    }
}

// The alive flag falls first, so an ApplyEdit still on the stack sees on return that it must not
// touch the property. The layout goes next and the widgets after it, while the members that
// CollectWidgets reads still exist.
void TObjectProperty::Destroy() {
    *alive_ = false;
    ReleaseLayout();
    std::vector<QWidget*> widgets;
    CollectWidgets(widgets);
    // Callbacks first (hiding a focused edit finishes its edit), then the widgets themselves.
    for (QWidget* widget : widgets)
        if (auto* edit = dynamic_cast<TEditControl*>(widget)) edit->OnStatusChange = nullptr;
    // A separate pass, because freeing one widget can move the focus and so raise status events in
    // another; by now none of the edits reports to the property.
    for (QWidget* widget : widgets)
        FreeWidget(widget);
    TBaseObject::Destroy();
}

// ---- Groups -----------------------------------------------------------------------------------

void TPropertyGroup::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

void TPropertyGroup::BuildTable(const Ref<ILayoutManager>& manager) {
    Container = BuildCaptionedTable(manager, "", Name, 20, "");
}

bool TCommandsPropertyGroup::ContainsProperty(std::int32_t id) {
    for (std::int32_t i : Ids)
        if (i == id) return true;
    return false;
}

// The group's own id counts as a member without being listed in Ids.
bool TIndexedPropertyGroup::ContainsProperty(std::int32_t id) {
    return id == OwnId || TCommandsPropertyGroup::ContainsProperty(id);
}

void TPropertyGroups::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    Tracked = false;
}

// Returns null, and frees what was created, when groupClass does not produce a property group. On
// success the group belongs to this list.
TPropertyGroup* TPropertyGroups::AddGroup(const TBaseClass& groupClass, std::int32_t groupId) {
    TBaseObject* obj = groupClass.Create(this);
    auto* group = dynamic_cast<TPropertyGroup*>(obj);
    if (!group) {
        FreeObject(obj);
        return nullptr;
    }
    group->GroupId = groupId;
    Add(group);
    return group;
}

TCommandsPropertyGroup* TPropertyGroups::AddCommandsGroup(const std::string& name,
                                                          const std::vector<std::int32_t>& ids,
                                                          std::int32_t groupId) {
    // The unchecked cast relies on AddGroup creating exactly the class it is given.
    auto* group = static_cast<TCommandsPropertyGroup*>(AddGroup(ClassOf<TCommandsPropertyGroup>(), groupId));
    group->Name = name;
    group->Ids.insert(group->Ids.end(), ids.begin(), ids.end());
    return group;
}

TIndexedPropertyGroup* TPropertyGroups::AddIndexedGroup(const std::string& name, std::int32_t ownId,
                                                        std::int32_t groupId) {
    auto* group = static_cast<TIndexedPropertyGroup*>(AddGroup(ClassOf<TIndexedPropertyGroup>(), groupId));
    group->Name = name;
    group->OwnId = ownId;
    return group;
}

TPropertyGroup* TPropertyGroups::Group(int index) const {
    return static_cast<TPropertyGroup*>(GetItem(index));
}

// When several groups claim an id, the one added first wins.
TPropertyGroup* TPropertyGroups::FindGroupOf(std::int32_t id) {
    for (int i = 0; i < Count; ++i)
        if (Group(i)->ContainsProperty(id)) return Group(i);
    return nullptr;
}

// Marked tells that the group's table already stands in this build. The first member builds it, so
// the group appears at that member's place in the panel, and later members get the same container.
// False means that no group claims the id.
bool TPropertyGroups::OpenGroupLayout(std::int32_t id, const Ref<ILayoutManager>& manager,
                                      Ref<ILayoutManager>& container) {
    TPropertyGroup* group = FindGroupOf(id);
    if (!group) return false;
    if (!group->Marked) {
        group->BuildTable(manager);
        group->Marked = true;
    }
    container = group->Container;
    return true;
}

void TPropertyGroups::ResetStates() {
    for (int i = 0; i < Count; ++i)
        Group(i)->Marked = false;
}

// The messages 1 and 0 bracket the clearing, so a painting hook can hold back repainting
// meanwhile; they have to stay paired.
void TPropertyGroups::UpdatePanels() {
    SendPanelPaintingMessage(1);
    for (int i = 0; i < Count; ++i) {
        TPropertyGroup* group = Group(i);
        if (group->Container) {
            group->Container->Clear();
            group->Container.reset();
        }
        // A group without its container is built again at its first member.
        group->Marked = false;
    }
    SendPanelPaintingMessage(0);
}

// ---- TPropertyList ----------------------------------------------------------------------------

void TPropertyList::MakeOwnParts() {
    Groups = New<TPropertyGroups>(this);
    Scratch = new TMemoryStream();
    // The stream gets its full reserve at once, and the position returns to the start so that
    // appended values fill it from offset 0.
    Scratch->SetSize(ScratchReserve);
    Scratch->SetPosition(0);
}

void TPropertyList::FreeOwnParts() {
    FreeAndNil(Groups);
    delete Scratch;
    Scratch = nullptr;
    // With the filter gone, PassesFilter lets every id through again.
    FreeAndNil(Filter);
}

TObjectProperty* TPropertyList::Property(int index) const {
    return static_cast<TObjectProperty*>(GetItem(index));
}

// Binary search over the order by id, then by index. On a miss, position is where the property has
// to be inserted: with (5,0), (5,2), (9,0) a search for (5,1) first meets (5,2), then (5,0), and
// ends with position 1. An empty list gives 0.
bool TPropertyList::SearchProperty(std::int32_t id, std::int32_t index, int& position) const {
    int lo = 0, hi = Count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const TObjectProperty* p = Property(mid);
        const int c =
            p->Id != id ? (p->Id < id ? -1 : 1) : (p->Index != index ? (p->Index < index ? -1 : 1) : 0);
        if (c == 0) {
            position = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    position = lo;
    return false;
}

TObjectProperty* TPropertyList::FindProperty(std::int32_t id, std::int32_t index) const {
    int position = 0;
    return SearchProperty(id, index, position) ? Property(position) : nullptr;
}

// The filter stores the ids themselves disguised as object pointers, so its items may be compared
// but never dereferenced.
TObject* TPropertyList::FilterItem(std::int32_t id) {
    return reinterpret_cast<TObject*>(static_cast<std::intptr_t>(id));
}

// Repeated ids are entered once. An empty vector leaves an empty filter, which blocks every id
// instead of switching filtering off.
void TPropertyList::SetFilter(const std::vector<std::int32_t>& ids) {
    TObjectsList* filter = GetFilter();
    filter->Clear();
    for (std::int32_t id : ids)
        if (filter->IndexOfSorted(FilterItem(id)) < 0) filter->AddOrSet(FilterItem(id), nullptr);
}

TObjectsList* TPropertyList::GetFilter() {
    // Merely asking for the filter creates it, and from then on ids that are not in it are
    // blocked.
    if (!Filter) Filter = New<TObjectsList>(this);
    return Filter;
}

bool TPropertyList::PassesFilter(std::int32_t id) const {
    return !Filter || Filter->IndexOfSorted(FilterItem(id)) >= 0;
}

void* TPropertyList::ScratchAddress(std::int32_t offset) {
    // Size covers the whole reserve, so an offset inside it passes even before anything was
    // written there. The -1 that ScratchAppend returns without a stream gives null here.
    if (!Scratch || offset < 0 || offset >= Scratch->Size()) return nullptr;
    return Scratch->Memory() + offset;
}

std::int32_t TPropertyList::ScratchAppend(const void* value, std::size_t size) {
    if (!Scratch) return -1;
    // The position is taken before the write, since the returned offset has to point at the start
    // of the value.
    const std::int64_t at = Scratch->Position();
    Scratch->Write(value, size);
    return static_cast<std::int32_t>(at);
}

void TPropertyList::MergeProperty(std::int32_t id, TObject* source, std::int32_t index,
                                  std::int32_t callerData) {
    if (!PassesFilter(id) || !source) return;
    auto* ps = Supports<IPropertySource>(source);
    if (!ps) return;
    int position = 0;
    TObjectProperty* property = nullptr;
    // A property already gathered from another object is reused, so equal id and index merge into
    // one row, even if this source names a different class.
    if (SearchProperty(id, index, position)) {
        property = Property(position);
    } else {
        // A source naming no kind of ours offers nothing the panel can show.
        const TBaseClass* cls = FindPropertyClass(ps->PropertyClass());
        if (!cls || !cls->CanCreate()) return;
        TBaseObject* obj = cls->Create(this);
        property = dynamic_cast<TObjectProperty*>(obj);
        if (!property) {
            FreeObject(obj);
            return;
        }
        property->Id = id;
        property->Index = index;
        // Inserting at the position the search left keeps the list sorted, which SearchProperty
        // depends on.
        Insert(position, property);
    }
    property->CollectValue(source);
    // Caption and caller data are overwritten by each source, so those of the last merged object
    // remain.
    property->Caption = ps->GetCaption();
    property->CallerData = callerData;
    ps->RegisterValue(&TPropertyList::ScratchCallback, this);
}

void TPropertyList::AddPropertyOfObjects(const std::string& groupName, std::int32_t id, TBaseList* objects,
                                         std::int32_t extraId) {
    // The missing property at index 0 shows that this id was not gathered yet, so a repeated call
    // for an id already present adds no second group. An extraId of 0 means none.
    if (!groupName.empty() && !FindProperty(id, 0) && Groups) {
        TIndexedPropertyGroup* group = Groups->AddIndexedGroup(groupName, id, id);
        if (extraId != 0) group->Ids.push_back(extraId);
    }
    if (!objects) return;
    // The object's place in the list becomes the property's index, so each object gets a row of
    // its own instead of being merged with the others.
    for (int i = 0; i < objects->Count; ++i)
        AddObjectProperty(id, objects->GetItem(i), i, 0);
}

// Properties outside the filter keep their state and so survive the next BuildPanel, although a
// filtered gathering does not collect them again.
void TPropertyList::ResetStates() {
    if (Groups) Groups->ResetStates();
    for (int i = 0; i < Count; ++i)
        if (PassesFilter(Property(i)->Id)) Property(i)->ResetState();
}

void TPropertyList::BuildPanel(const std::shared_ptr<ILayoutManager>& manager) {
    if (!manager) return;
    // The host panel stops arranging and painting while the tree is rebuilt.
    // Only the panel's own switch is put back: updatesEnabled() also answers false while an owner
    // is frozen (a module switch), and restoring that answer would keep the panel blank for good.
    QPointer<QWidget> host = manager->GetHostPanel();
    const bool hostUpdates = host && !host->testAttribute(Qt::WA_ForceUpdatesDisabled);
    if (host) host->setUpdatesEnabled(false);

    const bool treeAlign = TreeAlignEnabled;
    // Alignment is off while the old tree is taken apart, so that half-cleared layouts are not
    // arranged. The former value is put back afterwards, not simply true, in case a caller had
    // already switched it off.
    TreeAlignEnabled = false;
    if (Groups) Groups->UpdatePanels();
    // Runs backwards because Delete moves the later properties down by one. A state of vsNone
    // means that nothing was collected since the last reset; the others only give up their layout
    // and keep their editors.
    for (int i = Count - 1; i >= 0; --i) {
        if (Property(i)->ValueState == vsNone)
            Delete(i);
        else
            Property(i)->ReleaseLayout();
    }
    TreeAlignEnabled = treeAlign;

    manager->Clear();
    auto row = manager->BeginRow(rdDown, "");
    Ref<ILayoutManager> inner = row->OpenManager("Корень");
    if (auto root = inner->GetRoot()) root->GetMargins()->SetAll(10);
    // The sorted order of the list is the order of the rows: by id, then by index.
    for (int i = 0; i < Count; ++i)
        Property(i)->BuildLayout(inner);

    // The panel gets its new size while updates are still off, so the intermediate states are not
    // painted.
    manager->FitHostPanel();
    if (host) host->setUpdatesEnabled(hostUpdates);
}

// Shows the merged values in the existing editors without touching the layout.
void TPropertyList::RefreshProperties() {
    for (int i = 0; i < Count; ++i)
        if (PassesFilter(Property(i)->Id)) Property(i)->ShowValue();
}

// False for a property gathered since the last build, which has no container yet, and for one left
// without a value, which BuildPanel would remove. An empty list matches.
bool TPropertyList::PanelMatchesGathering() const {
    for (int i = 0; i < Count; ++i) {
        const TObjectProperty* p = Property(i);
        if (!p->Container || p->ValueState == vsNone) return false;
    }
    return true;
}

// Passes the refresh on to every property regardless of the filter; the result tells whether the
// code was handled.
bool TPropertyList::RefreshCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code != cmRefresh) return false;
    for (int i = 0; i < Count; ++i)
        Property(i)->ExecuteCommand(code, params);
    return true;
}

} // namespace ui
