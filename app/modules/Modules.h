#pragma once
// The work module framework: the common base of the program's modes (TModule), the base with a
// 10 ms repeat timer and an own camera (TTimerModule), the base with a side panel and keyboard
// nudging of the selection (TPanelModule), and the project's list of modules (TModulesList).
//
// Exactly one module is active at a time; it receives every input of the 3D view from the
// controller (app/shell/Processor.h), renders the view and shows its side panel. Every key, mouse and
// drag slot answers a (handled, second flag) pair packed in one word; the controller reads only
// the first.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Commands.h"
#include "render/RenderTypes.h"
#include "scene/SceneServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace render {
class TRenderContext;
}
namespace scene {
class TScene;
}

namespace app {

class TProjectCommonCamera;

// Records of modules and of the modules list.
inline constexpr std::uint32_t tagModuleActive = 0x102163;
inline constexpr std::uint32_t tagModuleChild = 0x102162;
// Fixed ID of the modules list.
inline constexpr std::uint32_t ModulesListID = 10;

// The (handled, second flag) word: handled in the low byte, the second flag in the high byte.
using TModuleResult = std::uint16_t;
inline constexpr TModuleResult mrNotHandled = 0x0000;
inline constexpr TModuleResult mrHandled = 0x0001;
inline constexpr TModuleResult mrHandledBoth = 0x0101;
constexpr bool IsHandled(TModuleResult r) {
    return (r & 0xFF) != 0;
}

// Mouse buttons as the view gives them.
enum TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Virtual key codes the shell uses.
inline constexpr std::uint16_t vkReturn = 13;
inline constexpr std::uint16_t vkShift = 16;
inline constexpr std::uint16_t vkControl = 17;
inline constexpr std::uint16_t vkMenu = 18;
inline constexpr std::uint16_t vkEscape = 27;
using foundation::vkDown;
using foundation::vkLeft;
using foundation::vkNext;
using foundation::vkPrior;
using foundation::vkRight;
using foundation::vkUp;

// Shift byte bits: 1 Shift, 2 Alt, 4 Ctrl (also the buttons held during a move).
inline constexpr std::uint8_t shShift = 1;
inline constexpr std::uint8_t shAlt = 2;
inline constexpr std::uint8_t shCtrl = 4;
inline constexpr std::uint8_t shLeft = 8;
inline constexpr std::uint8_t shRight = 16;
inline constexpr std::uint8_t shMiddle = 32;

// The active module is also what the scene objects ask whether they may be selected, edited and
// shown (scene::ActiveModule), while it is active.
class TModule : public foundation::TBaseObject, public foundation::IClusteredIO, public scene::IWorkModule {
public:
    bool Active = false;
    bool HideMeshes = false;
    foundation::TObject* PopupMenu = nullptr; // owned, made on first activation

    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // --- slots, in order
    virtual void ActivationChanged();
    virtual void ReleaseDeviceResources() {}
    virtual void ReleaseUI();
    virtual void FocusView();
    virtual foundation::TObject* CreatePopupMenu() { return nullptr; }
    virtual void WriteClusters(foundation::TClusterWriteContext& context);
    virtual int ReadCluster(foundation::TClusterReadContext& context);
    virtual foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                                       std::uint32_t tag);
    virtual void SetHideMeshes(bool value);
    virtual TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context);
    virtual TModuleResult KeyPress(char32_t& character, render::TRenderContext* context);
    virtual TModuleResult KeyUp(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context);
    virtual TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                    float x, float y);
    virtual TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                    float x, float y);
    virtual TModuleResult MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                  float x, float y);
    virtual TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                                     float y);
    virtual TModuleResult DragOver(foundation::TObject* source, float x, render::TRenderContext* context,
                                   float y, int state, bool& accept);
    virtual TModuleResult DragDrop(foundation::TObject* source, float x, render::TRenderContext* context,
                                   float y);
    virtual TModuleResult DragCancelled(render::TRenderContext* context);
    virtual void FilesDropped(const render::TPoint& at, const std::vector<std::string>& files,
                              render::TRenderContext* context);
    virtual void Render(render::TRenderContext* context, int passKind, std::uint32_t flags);
    // The view's frame from what the module kept of its last one, when nothing it shows changed
    // since: true when the frame was made so, false when it is to be cleared and rendered anew.
    virtual bool RenderKeptFrame(render::TRenderContext* context) {
        (void)context;
        return false;
    }
    bool CanSelectObject(foundation::TObject*) override { return true; }
    bool CanEditObject(foundation::TObject*) override { return true; }
    bool ShowsObject(foundation::TObject* obj) override;
    bool EditsObjects() override { return false; }
    virtual void CtrlPAction() {}
    virtual void CtrlLAction() {}
    virtual void RestoreViewFromText(const std::string&) {}
    virtual void ViewAsText(std::string& text) { text.clear(); }
    virtual void ExtraHook() {}
    virtual void CreateSidePanel() {}
    virtual void ProjectCleared() {}
    // The active module, after a crash recovery rebuilt the project from the journal.
    virtual void ProjectRecovered() {}
    virtual scene::TScene* ModuleScene();
    virtual bool SuppressLogo() { return false; }

    // The picture of the module's switch button (none: no module has one).
    static const void* SwitchButtonGlyph() { return nullptr; }

    // --- IClusteredIO
    void Write(foundation::TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(foundation::TClusterReadContext& context) override { return ReadCluster(context); }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string&, const std::string&, std::uint32_t) override {
        return CreateChildForTag(context, role);
    }
};

// Activates or deactivates a module: nothing when unchanged; otherwise journals it, stores the
// flag and calls ActivationChanged between the main window's messages 1126 (1, then 0); a module
// that became active focuses the view.
void SetModuleActive(TModule* module, bool active);

class TTimerModule : public TModule {
public:
    QTimer* Timer = nullptr;                // running while not nil
    TProjectCommonCamera* Camera = nullptr; // owned; made by descendants

    void AfterCreate() override;
    void Destroy() override;
    void ActivationChanged() override;
    void ReleaseUI() override;
    void Render(render::TRenderContext* context, int passKind, std::uint32_t flags) override;
    void CtrlPAction() override;
    void CtrlLAction() override;
    void RestoreViewFromText(const std::string& text) override;
    void ViewAsText(std::string& text) override;

    virtual void TimerTick() {}
    virtual void AfterRender(render::TRenderContext*, int) {}

    // Starts (10 ms, calling TimerTick) or stops the repeat timer.
    void SetTimer(bool on);
    bool TimerRunning() const { return Timer != nullptr; }
};

class TPanelModule : public TTimerModule {
public:
    QWidget* SidePanel = nullptr; // owned
    std::int32_t NudgeState = 0;  // 2 while a keyboard nudge runs
    std::int32_t FirstPhase = 0, StepPhase = 0, EndPhase = 0;

    void Destroy() override;
    void ActivationChanged() override;
    void ReleaseUI() override;
    TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) override;
    TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                            float y) override;

    // Makes the side panel (CreateSidePanel) when there is none yet.
    virtual QWidget* MakeSidePanel() { return nullptr; }
    void CreateSidePanel() override;

protected:
    // Ends a running nudge (command 74 with the end phase and a zero step).
    void EndNudge(std::uint8_t shift);
    void SendNudge(std::int32_t phase, std::uint8_t shift, std::uint16_t key);
};

// The project's modules: at most one per class, owned. The project makes it with the fixed ID
// (TBaseObject::CreateWithID(owner, ModulesListID)).
class TModulesList : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    TModule* Module(int index) const { return static_cast<TModule*>(Items[index]); }
    // The first module of the class or a descendant; made and appended when there is none.
    TModule* GetModule(const foundation::TBaseClass& cls);
    template <class T>
    T* Get() {
        return static_cast<T*>(GetModule(foundation::ClassOf<T>()));
    }
    // The first module of the class or a descendant; nil when there is none.
    TModule* FindModule(const foundation::TBaseClass& cls) const;

    void ProjectCleared();
    void ReleaseDeviceResources();
    void CreateSidePanel();
    void ReleaseUI();

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

} // namespace app
