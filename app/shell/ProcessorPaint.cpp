/*
 * Makes, replaces and frees the render context, and draws both the visible frame and the pick
 * image with it. Paint loops over RenderFrame and Present, and rebuilds the device through
 * ResetDevice when it is lost or a present fails. ResetDevice releases the resources, frees the
 * context and lets CreateRenderDevice try the configurations through CreateDevice until one works.
 * Context, ModuleContext and PickValid are the shared state: no context means no drawing, and
 * PickValid tells whether the pick image still matches LastPickKind.
 */
#include "app/shell/Processor.h"

#include "app/modules/SelectionRegion.h"

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "render/DeviceConfigs.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "services/UserActionsLog.h"
#include "tiling/TilingServices.h"

#include <string>
#include <vector>

namespace app {

namespace {

constexpr std::uint32_t White = 0xFFFFFFFFu;

} // namespace

// ---------------------------------------------------------------------------------------------
// Device

bool TProcessor::CreateRenderDevice() {
    bool made = false;
    bool fuller = false;
    std::string lastMessage;
    if (ContextManager && ContextManager->Factory) {
        const std::vector<render::TDeviceConfig> rows =
            render::DeviceConfigurations(nullptr, Settings.AntialiasEnabled);
        // Runs from the last row to the first and stops at the first success: with six rows it
        // tries 5, 4, 3 and so on down to 0.
        for (int row = static_cast<int>(rows.size()) - 1; row >= 0 && !made; --row) {
            try {
                CreateDevice(rows[row].NoMultisampling, rows[row].HardwareVertexProcessing,
                             rows[row].DeviceType);
                made = true;
                fuller = IsFullerDeviceConfiguration(rows[row]);
            } catch (const foundation::Exception& e) {
                // A failed row is not an error yet. Only the message of the last failure is kept,
                // and it is logged only if no row worked.
                lastMessage = e.what();
            }
        }
    } else {
        lastMessage = "no render engine";
    }
    if (!made) services::LogError(lastMessage);
    // PixelShaderMajor is read only after a device was made; without one, shadows, tile shaders
    // and reflections are all switched off.
    const bool model3 = made && render::PixelShaderMajor >= 3;
    render::ShadowsAvailable = model3;
    TileShaderModel3 = model3;
    // Glossy tiles mirror the room only on the device's fuller configurations.
    tiling::ReflectionsSupported() = fuller;
    return made;
}

void TProcessor::CreateDevice(bool noAntialiasing, bool hardwareVertexProcessing, int deviceType) {
    // 1. The project window with the view in it, the first time.
    bool windowsMadeHere = false;
    // The window has to exist before the request, which carries its native handle.
    if (!ViewWindow && WindowFactory) {
        ViewWindow = WindowFactory->CreateViewWindow(MainWindow);
        windowsMadeHere = ViewWindow != nullptr;
        if (ViewWindow) {
            ViewWindow->SetParentCaption(std::string(foundation::UIText(202)) + "0");
            ViewWindow->Invalidate();
        }
    }
    // 2. The request.
    render::TDeviceConfig config;
    config.Window = ViewWindow ? ViewWindow->NativeHandle() : nullptr;
    config.Width = 0;
    config.Height = 0;
    config.NoMultisampling = noAntialiasing;
    config.MultisampleCeiling = 16;
    config.HardwareVertexProcessing = hardwareVertexProcessing;
    config.DeviceType = deviceType;
    // 3. An empty view takes its parent's size.
    if (ViewWindow) {
        const render::TRect r = ViewWindow->ClientRect();
        if (r.Right <= r.Left || r.Bottom <= r.Top) ViewWindow->FitToParent();
    }
    // 4. The context; a failure takes the windows made for it with it. A reset keeps the windows
    // that exist: it may run inside the view window's own paint.
    try {
        if (!ContextManager || !ContextManager->Factory) throw foundation::Exception("no render engine");
        Context = ContextManager->Factory->CreateContext(config);
    } catch (...) {
        // When the window was made in this call, it goes away with the failed row, and the next
        // row makes a new one.
        if (windowsMadeHere) {
            if (WindowFactory) WindowFactory->FreeViewWindow(ViewWindow);
            ViewWindow = nullptr;
        }
        Context = nullptr;
        // Rethrown so that CreateRenderDevice can go on to the next row.
        throw;
    }
    DeviceType = deviceType;
    // 5. Published, with its reflection level.
    render::CurrentContext = Context;
    double refLevel = 0;
    // Text that is not a number leaves the context's own reflection level in place.
    if (foundation::TryTextToFloat(Settings.RefLevel, refLevel))
        Context->RefLevel = static_cast<float>(refLevel);
    // 6. The view shows, and its size becomes the viewport.
    if (ViewWindow) {
        ViewWindow->AttachController(this);
        ViewWindow->Show();
        // The client rectangle is asked for again, because FitToParent and Show may have changed
        // it since the check above.
        Context->SetViewportRect(ViewWindow->ClientRect(), true, 0.0f, 1.0f);
    }
    // Set last: until then RenderFrame and RenderPickPass return without drawing, even if showing
    // the window leads to a paint.
    ModuleContext = Context;
}

bool TProcessor::ResetDevice() {
    ResetPending = false;
    // The order matters: whatever depends on the device is released while the context still
    // exists, then the context is freed, then a new one is made. If that fails, Context stays null
    // and the result is false.
    if (Project) Project->ReleaseDeviceResources();
    if (ContextManager && ContextManager->ResourceManager)
        ContextManager->ResourceManager->ReleaseDeviceObjects();
    FreeContext();
    return CreateRenderDevice();
}

void TProcessor::FreeContext() {
    PickValid = false;
    ModuleContext = nullptr;
    if (!Context) return;
    render::TRenderContext* context = Context;
    // The pointers are cleared before the object is freed, so code that runs during its
    // destruction finds no half-destroyed context through them.
    Context = nullptr;
    if (render::CurrentContext == context) render::CurrentContext = nullptr;
    foundation::FreeObject(context);
}

void TProcessor::ReleaseProjectDeviceResources() {
    if (Project) Project->ReleaseDeviceResources();
    if (ActiveModule) ActiveModule->ExtraHook();
}

void TProcessor::SetRenderFlags(std::uint32_t flags) {
    if (flags == RenderFlags) return;
    RenderFlags = flags;
    if (Context) Context->SetRenderFlags(flags);
    if (Project) Project->SetRenderFlags(flags);
}

// ---------------------------------------------------------------------------------------------
// Paint and pick passes

void TProcessor::Paint() {
    // A reset asked for from inside a context call is made here, outside every context call.
    if (ResetPending) ResetDevice();
    // Stays true when there is no active module, so an active selection region still draws its
    // frame.
    bool presented = true;
    for (;;) {
        if (Context && Context->IsDeviceLost()) ResetDevice();
        if (!ActiveModule) break;
        if (!Context) {
            presented = false;
            break;
        }
        RenderFrame();
        if (Context->Present()) {
            PresentFailures = 0;
            break;
        }
        ResetDevice();
        ++PresentFailures;
        // The counter is a member and only a successful present sets it back to 0. After a paint
        // that gave up at 5, the next one gets a single attempt: another failure makes it 6 and
        // ends the loop at once.
        if (PresentFailures >= MaxPresentFailures) {
            presented = false;
            break;
        }
    }
    // Drawn after the present, so the selection frame lies on top of the shown image and is not
    // part of the rendered frame.
    if (presented && SelectionRegion && SelectionRegion->Active) SelectionRegion->DrawFrame();
}

void TProcessor::RenderFrame() {
    if (!ActiveModule || !ModuleContext) return;
    // True means the module supplied the frame itself, so neither the clear nor the full render is
    // needed.
    if (!ActiveModule->RenderKeptFrame(ModuleContext)) {
        ModuleContext->Clear(7, White, 1.0, 0);
        ActiveModule->Render(ModuleContext, 0, 0);
    }
    PickValid = false;
}

void TProcessor::RenderPickPass(int kind, bool showPickImage) {
    // A pick image of the same kind is reused until a frame is rendered or the context is freed,
    // so several picks in a row cost one pass.
    if ((PickValid && LastPickKind == kind) || !ActiveModule) return;
    if (Context && Context->IsDeviceLost()) ResetDevice();
    if (!Context || !ModuleContext) return;
    Context->BeginPick();
    Context->ClearPickObjects();
    Context->Clear(7, White, 1.0, 0);
    // Pass 0 is the visible frame, so the pick kinds are shifted by one: kind 0 renders as pass 1,
    // kind 1 as pass 2.
    ActiveModule->Render(ModuleContext, kind + 1, showPickImage ? 8u : 0u);
    Context->EndPick();
    LastPickKind = kind;
    PickValid = true;
    if (showPickImage) {
        Context->ShowPickBuffer();
        Context->Present();
        if (ViewWindow) ViewWindow->ShowPresentedFrame();
    }
}

} // namespace app
