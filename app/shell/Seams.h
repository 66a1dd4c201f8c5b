#pragma once
// What the application controller and the work modules need of the parts of the shell that later
// come in: the project, the main window and the view window. Each is a small interface; the real
// classes implement it, tests give stand-ins.
#include "render/RenderTypes.h"

#include <cstdint>
#include <string>

class QWidget;

namespace foundation {
class TObject;
class TBaseClass;
} // namespace foundation
namespace render {
class TMaterialList;
}
namespace scene {
class TScene;
}

namespace app {

class TModule;
class TModulesList;
class TProcessor;

// Project states the controller asks about.
inline constexpr int psLoading = 1;
inline constexpr int psClearing = 2;

class IProjectSeam {
public:
    // The project object itself: the journal's root and the controller's owner.
    virtual foundation::TObject* ProjectObject() = 0;
    // The module of a registered class name (made when absent); with pressButton its switch
    // button on the project window is pressed as well. Nil for an unknown name.
    virtual TModule* GetModuleByClassName(const std::string& className, bool pressButton) = 0;
    virtual TModulesList* Modules() = 0;
    virtual scene::TScene* Scene() = 0;
    virtual render::TMaterialList* Materials() = 0;
    virtual foundation::TObject* TileSet() = 0;
    virtual foundation::TObject* PatternLibrary() = 0;
    // The scene's, every module's, the materials' and the tile set's device resources.
    virtual void ReleaseDeviceResources() = 0;
    // Passes the word to the materials and sends command 121 with it to the tile set.
    virtual void SetRenderFlags(std::uint32_t flags) = 0;
    virtual void ShutdownParts() = 0;
    // 0 idle, psLoading, psClearing.
    virtual int State() = 0;
    // The project forgets its controller (the controller is being destroyed).
    virtual void ControllerGone() = 0;
    // The project operations the window messages reach (1129 to 1131, 1136, 1145), named as the
    // project names them; a project without them answers false and does nothing.
    virtual bool Open() { return false; }
    virtual bool Save() { return false; }
    virtual bool SaveAs() { return false; }
    virtual void Clear() {}
    virtual bool ToggleHideObjects() { return false; }
    // The close question (message 1134): 0 the project may close, 1 it may not; -1 leaves the
    // question to the controller (a modified project is asked about, Yes saves).
    virtual int CloseQuestion() { return -1; }

protected:
    ~IProjectSeam() = default;
};

// The main window's messages: 1126 (wParam 1 before and 0 after a module's activation change),
// 1128, 1135, 1137, 1141, 1142, 1143, 1148.
inline constexpr unsigned wmModuleSwitching = 1126;
inline constexpr unsigned wmMayCreateProject = 1128;
inline constexpr unsigned wmSplash = 1135;
inline constexpr unsigned wmBeforeUpdateQuestion = 1137;
inline constexpr unsigned wmLibraryUpdated = 1141;
inline constexpr unsigned wmShowHint = 1142;
inline constexpr unsigned wmHintHidden = 1143;
inline constexpr unsigned wmProjectCleared = 1148;

class IMainWindowSeam {
public:
    // Handled at once.
    virtual std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Handled later, from the event loop.
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~IMainWindowSeam() = default;
};

// The window the 3D view is drawn in, and its parent (the project window's client panel).
class IViewWindowSeam {
public:
    virtual void Invalidate() = 0;
    // Focuses the view and makes its parent window the active window.
    virtual void FocusView() = 0;
    // The module's popup menu (nil removes it).
    virtual void SetPopupMenu(foundation::TObject* menu) = 0;
    // Puts a side panel into the view's parent, left of the view; nil parent takes it out.
    virtual void ShowSidePanel(QWidget* panel, bool show) = 0;
    // Puts a strip into the view's parent, under the view; nil parent takes it out.
    virtual void ShowBottomStrip(QWidget* strip, bool show) { (void)strip, (void)show; }
    // The rubber-band frame over the last frame.
    virtual void DrawFocusRect(const render::TRect& rect) = 0;
    virtual void* NativeHandle() = 0;
    virtual render::TRect ClientRect() = 0;
    virtual void FitToParent() = 0;
    virtual void Show() = 0;
    // Its parent's window text.
    virtual std::string ParentCaption() = 0;
    virtual void SetParentCaption(const std::string& text) = 0;
    // Sets the flag that drops the next click (a dialog is about to open).
    virtual void IgnoreNextClick() = 0;
    // The context presented a picture of its own (the pick image): show it as it is, without a
    // paint, until the next paint.
    virtual void ShowPresentedFrame() {}
    // The controller's device exists: the view hands its events to it from now on.
    virtual void AttachController(TProcessor* controller) { (void)controller; }

protected:
    ~IViewWindowSeam() = default;
};

// Makes the project window and the view window in it, once, at the first device creation.
class IWindowFactorySeam {
public:
    virtual IViewWindowSeam* CreateViewWindow(IMainWindowSeam*& mainWindow) = 0;
    // Frees the project window with the view window in it.
    virtual void FreeViewWindow(IViewWindowSeam* view) = 0;

protected:
    ~IWindowFactorySeam() = default;
};

// The standard input query (title, prompt, in-out text) -> OK pressed.
class IInputQuerySeam {
public:
    virtual bool InputQuery(const std::string& title, const std::string& prompt, std::string& text) = 0;

protected:
    ~IInputQuerySeam() = default;
};

} // namespace app
