#pragma once
// The property panel's machinery between the value objects of the selection and the panel: the
// property objects (one per (id, index) pair, the base of every editor kind), the values lists an
// edit returns, the property groups (several properties under one caption in one table), the
// command sink through which an edit reaches the active work module, and the hook through which
// the panel suspends the main window's painting while it drops its groups.
//
// An edit goes back as a command: the property id is the command code, the parameters a
// TSetPropertyParams (or a descendant) whose NewValue holds the edited value. The objects that
// take it set their value and add the address of their resulting value to the parameters' values
// list; the property shows that value. UI thread only.
#include "foundation/Commands.h"
#include "ui/LayoutManager.h"
#include "ui/PropertyListContract.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace ui {

// ---- Where edits go, and the main window's painting ---------------------------------------------

// The active work module as the property panel sees it: every edit arrives as the property id
// with a set-property parameters object.
class IPropertyCommandSink {
public:
    virtual void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) = 0;

protected:
    ~IPropertyCommandSink() = default;
};

// The shell installs the sink of the active work module (nil: edits go nowhere and the values
// stay as they are).
void SetPropertyCommandSink(IPropertyCommandSink* sink);
IPropertyCommandSink* PropertyCommandSink();

// The main window's "suspend painting" message (wParam 1 suspends, 0 resumes; the answer is 1).
inline constexpr int wmSuspendPanelPainting = 1126;
using TPanelPaintingHook = std::function<int(int wParam)>;
// The shell installs the hook of its main window; without one the message goes nowhere.
void SetPanelPaintingHook(TPanelPaintingHook hook);
// Sends the message through the hook (0 without a hook).
int SendPanelPaintingMessage(int wParam);
// The hook of a main window: wParam 1 turns its updates off, 0 on again (nothing once the window
// is gone).
TPanelPaintingHook MainWindowPaintingHook(QWidget* mainWindow);

// ---- Screen resolution ------------------------------------------------------------------------

// The screen's horizontal logical resolution in pixels per inch, read once from the primary screen
// (96 without a screen). Tests may set it.
int ScreenResolution();
void SetScreenResolution(int pixelsPerInch);
// The row height of every editor table: 35 above 120 pixels per inch, 30 above 96, else 25.
int ScaledRowHeight();
// The width of the side panels: 360 above 120 pixels per inch, 320 above 96, else 275.
int ScaledPanelWidth();

// ---- Values lists -----------------------------------------------------------------------------

// The resulting values of a number edit: each item the address of a 64-bit float.
class TDoubleValuesList : public foundation::TValuesList {
public:
    void AddValue(void* address) override;
    double ValueAt(int index) const {
        return *static_cast<const double*>(static_cast<const void*>(Items[index]));
    }
};

// The resulting values of a vector edit: each item the address of a TVec3d.
class TVec3ValuesList : public foundation::TValuesList {
public:
    void AddValue(void* address) override;
    foundation::TVec3d ValueAt(int index) const {
        return *static_cast<const foundation::TVec3d*>(static_cast<const void*>(Items[index]));
    }
};

// ---- Property objects -------------------------------------------------------------------------

// The states of a merged value.
inline constexpr std::uint8_t vsNone = 0;   // no value collected
inline constexpr std::uint8_t vsOne = 1;    // every collected value is equal
inline constexpr std::uint8_t vsDiffer = 2; // the collected values differ

// A memory block made with malloc and freed with free (an edited value).
struct TFreeBlock {
    void operator()(void* block) const;
};
using TValueBlock = std::unique_ptr<void, TFreeBlock>;
TValueBlock NewValueBlock(const void* data, std::size_t size);

// The abstract base of every property kind; its owner is the property list.
class TObjectProperty : public foundation::TBaseObject {
public:
    // Fields after the base object's, in order.
    std::string Hint;
    std::int32_t CallerData = 0;
    bool InGroup = false;
    bool LaidOut = false;
    Ref<ILayoutManager> Container;
    bool Applying = false;
    std::uint8_t ValueState = vsNone;
    std::int32_t Id = 0;
    std::int32_t Index = 0;
    std::string Caption;

    ~TObjectProperty() override;

    // --- the operations the kinds override, in this order

    // Sends the edit as a command to the active work module and shows the objects' result.
    virtual void ApplyEdit(void* sender, std::uint8_t status);
    // A new block holding a copy of the value now in the editors; nil for kinds without a value.
    virtual TValueBlock GetEditedValue() = 0;
    virtual const foundation::TBaseClass& GetValuesListClass();
    virtual foundation::TSetPropertyParamsClass GetParamsClass();
    // Fills the kind's extra parameter fields.
    virtual void PrepareParams(void* sender, foundation::TSetPropertyParams* params);
    // Creates the editor controls when missing and sets them up (every build).
    virtual void CreateEditors();
    // Lays the editors out in Container (once per build).
    virtual void LayoutEditors();
    // Merges one value: a source that offers one, or a values list after an edit.
    virtual void CollectValue(foundation::TObject* source) = 0;
    virtual void BuildLayout(const Ref<ILayoutManager>& manager);
    virtual void ShowValue() = 0;
    virtual void ResetState();
    virtual void ReleaseLayout();

    // A status change of one of the property's edits: the edit goes to the objects as ApplyEdit
    // sends it, a finish only when the edits changed since the last one (an edit stays in the
    // panel after it finished, and leaving it later applies nothing again).
    void EditStatusChanged(void* edit, std::uint8_t status);

    TPropertyList* List() const;
    // Set while one of the property's editor events runs ApplyEdit: a property freed meanwhile
    // hands its widgets to the event loop instead of deleting them under the running event.
    bool InEditorEvent() const { return editorEvents_ > 0; }

    void Destroy() override;

protected:
    // Frees a widget of the property's editors: at once, or through deleteLater while one of the
    // property's editor events runs. A null pointer is ignored.
    void FreeWidget(QWidget* widget);
    // The widgets the property owns (Destroy frees them).
    virtual void CollectWidgets(std::vector<QWidget*>& widgets);

private:
    // Sends the parameters to the sink; false when the property died meanwhile.
    bool Send(foundation::TSetPropertyParams* params);
    foundation::TSetPropertyParams* NewParams(void* sender);

    int editorEvents_ = 0;
    bool editedSinceFinish_ = false;
    // Shared with a running ApplyEdit, which learns through it that the property was freed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The property kinds a value source may name through PropertyClass, by class name. The kinds of
// the property editors are there from the start; further kinds are added by the subsystems that
// own their values. Registering a name again replaces it.
void RegisterPropertyClass(const foundation::TBaseClass& cls);
const foundation::TBaseClass* FindPropertyClass(const std::string& name);

// ---- Property groups --------------------------------------------------------------------------

class TPropertyGroup : public foundation::TBaseObject {
public:
    std::int32_t GroupId = 0;
    bool Marked = false;
    std::string Name;
    Ref<ILayoutManager> Container;

    void InitTracking(foundation::TObject* owner) override;
    virtual bool ContainsProperty(std::int32_t id) = 0;
    // Builds the group's table in the builder: a caption row and a content row whose builder
    // becomes Container.
    void BuildTable(const Ref<ILayoutManager>& manager);
};

class TCommandsPropertyGroup : public TPropertyGroup {
public:
    std::vector<std::int32_t> Ids;
    bool ContainsProperty(std::int32_t id) override;
};

class TIndexedPropertyGroup : public TCommandsPropertyGroup {
public:
    std::int32_t OwnId = 0;
    bool ContainsProperty(std::int32_t id) override;
};

class TPropertyGroups : public foundation::TBaseOwnList {
public:
    void InitTracking(foundation::TObject* owner) override;

    TPropertyGroup* AddGroup(const foundation::TBaseClass& groupClass, std::int32_t groupId);
    TCommandsPropertyGroup* AddCommandsGroup(const std::string& name, const std::vector<std::int32_t>& ids,
                                             std::int32_t groupId);
    TIndexedPropertyGroup* AddIndexedGroup(const std::string& name, std::int32_t ownId, std::int32_t groupId);
    TPropertyGroup* Group(int index) const;
    // The first group, in list order, that contains the id; nil.
    TPropertyGroup* FindGroupOf(std::int32_t id);
    // When a group contains the id: its table is built in the builder unless this build did so
    // already; true with the group's container. Otherwise false.
    bool OpenGroupLayout(std::int32_t id, const Ref<ILayoutManager>& manager, Ref<ILayoutManager>& container);
    void ResetStates();
    // Suspends the main window's painting, drops every group's container, resumes the painting.
    void UpdatePanels();
};

} // namespace ui
