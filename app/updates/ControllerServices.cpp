/*
 * Sets up the controller's resources and produces its snapshots. OpenUpdateSources is the start-up
 * path: it makes the controller's journal current, points the render lists at the program's
 * folders, loads the materials, adds the logo to the scene, opens the update sources and connects
 * the usage log. SaveSnapshot is a separate path that renders the active module's scene, trims the
 * white margins, draws the logo and writes a JPEG file. Both get the logo from the same program
 * resource. MaterialsLoading is shared state that is true while LoadMaterials runs.
 */
#include "app/updates/ControllerServices.h"

#include "app/shell/Processor.h"
#include "app/shell/StageProgressFactory.h"
#include "app/updates/UpdateServices.h"
#include "catalogue/PreviewGen.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "foundation/VirtualFS.h"
#include "platform/MessageBox.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/Shaders.h"
#include "scene/ScreenImages.h"
#include "scene/Snapshots.h"
#include "services/UserActionsLog.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace app {

bool MaterialsLoading = false;

namespace {

// Ends the list's update however the loading leaves.
struct TListUpdate {
    render::TMaterialList* List;
    explicit TListUpdate(render::TMaterialList* list) : List(list) { List->BeginUpdate(); }
    ~TListUpdate() { List->EndUpdate(); }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;
};

// The old value is put back rather than false, so a nested scope does not clear the flag while the
// outer one still runs.
struct TFlagScope {
    bool& Flag;
    bool Old;
    explicit TFlagScope(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
    ~TFlagScope() { Flag = Old; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;
};

// An empty folder stays empty, because adding a separator would turn it into the root "/".
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

void LoadMaterials(render::TMaterialList* list, const std::string& folder) {
    if (!list) return;
    // Destructors run in reverse order: the list's update ends first, while MaterialsLoading is
    // still true.
    TFlagScope loading(MaterialsLoading);
    TListUpdate update(list);
    if (!list->FindByName(DefaultMaterialName)) {
        render::TColorMaterial* material = list->AddColorMaterial(DefaultMaterialName);
        if (material && material->Info) {
            material->Info->SetCaption(0, DefaultMaterialCaptionRu);
            material->Info->SetCaption(1, DefaultMaterialCaptionEn);
            try {
                // The catalogue picture of the material; without a preview renderer there is none.
                (void)material->Info->GetPreview(64);
            } catch (const std::exception&) {
                // a material without a picture is still usable
            }
        }
    }
    if (!folder.empty()) list->LoadFolder(folder, false, false, false);
    list->SortItems();
}

TStartFolders TStartFolders::OfProgram(const std::string& programFolder) {
    TStartFolders folders;
    folders.Program = WithSeparator(programFolder);
    folders.Materials = folders.Program + "Lib/Materials/";
    folders.Log = folders.Program + "Log/";
    return folders;
}

void SetResourceFolders(const TStartFolders& folders) {
    if (render::TTexturesList* textures = render::TextureResources) {
        textures->BaseFolder = folders.Materials;
        textures->Folders.clear();
        textures->ReleaseDeviceObjects();
    }
    if (render::TShadersList* shaders = render::ShaderResources) {
        // Shader files of the program folder replace the program's own sources only while the
        // developer setting allows it; otherwise the list keeps no search folder at all.
        shaders->BaseFolder = render::ShaderFileOverrides ? folders.Program : std::string();
        shaders->Folders.clear();
        shaders->ReleaseDeviceObjects();
    }
}

void OpenUpdateSources(TProcessor& controller, const TStartFolders& folders) {
    // 1. The controller's journal is the process-wide one.
    foundation::SetCurrentJournal(controller.Journal);
    // 2. Where the render layer looks its resource files up, then the materials.
    SetResourceFolders(folders);
    if (render::TMaterialList* materials = controller.Project ? controller.Project->Materials() : nullptr) {
        materials->BaseFolder = folders.Materials;
        materials->AddFolder("");
        LoadMaterials(materials, folders.Materials);
    }
    // 3. The logo over the view.
    if (controller.Project) AddLogoScreenImage(controller.Project->Scene());
    // 4 to 8. The update sources: servers, proxy, the library commands of A and the listing of B.
    if (controller.Updates)
        controller.Updates->Open(dynamic_cast<QObject*>(controller.ViewWindow), controller.MainWindow);
    // 9. The file system dump and the usage log's view state.
    if (!folders.Log.empty()) foundation::DumpVirtualFS(folders.Log);
    if (services::TUserActionsLog* log = services::UserActionsLog()) {
        // The log keeps a plain pointer to the controller, so the controller must live as long as
        // this source can be called.
        TProcessor* self = &controller;
        log->SetCameraTextSource([self] { return self->ViewAsText(); });
    }
}

// With the setting off the answer is no and nobody is asked; missing settings count as on.
// Anything but a yes, such as a closed box, means no recovery.
bool AskRecover(foundation::TSettings* settings,
                const std::function<int(const std::string& text, unsigned flags)>& ask) {
    if (settings && !settings->ReadBool("Common", "RecoverEnabled", true)) return false;
    const std::string text(foundation::UIText(367));
    const unsigned flags = platform::MB_YESNO | platform::MB_ICONQUESTION; // 36
    const int answer = ask ? ask(text, flags) : foundation::ShowControllerMessage(text, flags);
    return answer == platform::IDYES;
}

void InstallRecoveryQuestion(foundation::TChangeMonitor* journal, foundation::TSettings* settings) {
    if (!journal) return;
    // The setting is read when the question comes up, not here, so the settings object has to
    // outlive the hook.
    journal->OnAskRecover = [settings] { return AskRecover(settings); };
}

// Shrinks the bounds from the left, top, right and bottom in turn, each scan looking only at what
// the earlier ones left, and then copies the rest. In a picture of 6 x 4 whose only coloured pixel
// is at (2, 1), left becomes 2, top 1, right 3 and bottom 2, and one pixel remains. A picture of
// nothing but blank becomes a null image.
void TrimBlankMargins(QImage& image, int width, int height, const std::function<void()>& progress,
                      QRgb blank) {
    if (image.format() != QImage::Format_RGB888) image = image.convertToFormat(QImage::Format_RGB888);
    int left = 0, top = 0;
    // The given width and height may be larger than the image or negative; clamping keeps the
    // scans inside it.
    int right = std::clamp(std::min(width, image.width()), 0, image.width());     // exclusive
    int bottom = std::clamp(std::min(height, image.height()), 0, image.height()); // exclusive
    // pixel() builds its value without alpha, so the alpha of the blank colour is masked off; with
    // the FF that qRgb sets there, nothing would match.
    const QRgb wanted = blank & 0x00FFFFFF;
    auto pixel = [&](int x, int y) {
        const uchar* p = image.constScanLine(y) + 3 * x;
        return static_cast<QRgb>((p[0] << 16) | (p[1] << 8) | p[2]);
    };
    auto columnBlank = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (pixel(x, y) != wanted) return false;
        return true;
    };
    auto rowBlank = [&](int y) {
        for (int x = left; x < right; ++x)
            if (pixel(x, y) != wanted) return false;
        return true;
    };
    // Checked before each test of an edge, so that a blank picture stops when the bounds meet and
    // no pixel outside them is read.
    auto empty = [&] { return left >= right || top >= bottom; };
    auto step = [&] {
        if (progress) progress();
    };
    step();
    while (!empty() && columnBlank(left))
        ++left;
    step();
    while (!empty() && rowBlank(top))
        ++top;
    step();
    while (!empty() && columnBlank(right - 1))
        --right;
    step();
    while (!empty() && rowBlank(bottom - 1))
        --bottom;
    if (empty()) {
        image = QImage();
        return;
    }
    image = image.copy(left, top, right - left, bottom - top);
}

namespace {

QImage LogoPicture() {
    foundation::TMemoryStream stream;
    if (!render::FindProgramResourceFile(LogoResourceName, stream)) return QImage();
    return QImage::fromData(stream.Memory(), static_cast<int>(stream.Size()));
}

} // namespace

void AddLogoScreenImage(scene::TScene* scene) {
    if (!scene || !render::TextureResources) return;
    // Looks the resource up first, so that without a logo no empty screen image is added to the
    // scene.
    foundation::TMemoryStream probe;
    if (!render::FindProgramResourceFile(LogoResourceName, probe)) return;
    scene::TScreenImage* image = scene::AddScreenImage(scene);
    if (!image) return;
    image->Material->Textures->SetTexture("baseMap", render::TextureResources->GetTexture(LogoResourceName));
    if (render::ShaderResources) image->Material->UpdateShader();
}

void DrawLogo(QImage& bitmap, int margin) {
    if (bitmap.isNull()) return;
    const QImage logo = LogoPicture();
    if (logo.isNull()) return;
    QPainter painter(&bitmap);
    // The lower right corner: for a bitmap of 800 x 600, a margin of 5 and a logo of 100 x 40 it
    // is drawn at (695, 555).
    painter.drawImage(bitmap.width() - margin - logo.width(), bitmap.height() - margin - logo.height(), logo);
}

void SaveSnapshot(TProcessor& controller, const std::string& fileName) {
    TModule* module = controller.ActiveModule;
    scene::TScene* scene = module ? module->ModuleScene() : nullptr;
    if (!scene || !controller.Context) throw foundation::Exception("There is no view to take a snapshot of");
    std::unique_ptr<services::IStageProgress> progress =
        MakeStageProgress(dynamic_cast<QWidget*>(controller.ViewWindow));
    // Closes the progress on each way out, the exceptions below included; declared after progress,
    // it is destroyed while that still exists.
    struct TClose {
        services::IStageProgress& Progress;
        ~TClose() { Progress.Close(); }
    } close{*progress};
    QImage bitmap(1, 1, QImage::Format_RGB888);
    progress->StartStage("Получение изображения", 1, false);
    {
        scene::TMultiSnapshot snapshot(controller.Context);
        snapshot.Render(bitmap, scene, 3.0 * render::ScreenDpiX, 3.0);
    }
    progress->Step();
    const render::TRect view = controller.Context->ViewportRect;
    // Four steps, one for each edge that TrimBlankMargins reports.
    progress->StartStage("Удаление пустого места", 4, false);
    // The bounds are three times the viewport, matching the factor given to Render: a view of 800
    // x 600 is searched over 2400 x 1800, and what lies beyond is cut off too.
    TrimBlankMargins(
        bitmap, 3 * (view.Right - view.Left), 3 * (view.Bottom - view.Top), [&] { progress->Step(); },
        qRgb(255, 255, 255));
    auto* images = dynamic_cast<scene::TScreenImages*>(scene->ScreenImages);
    // A view that shows nothing but white is cut to nothing: there is no picture to save.
    if (bitmap.isNull()) throw foundation::Exception("The view shows nothing to take a snapshot of");
    // The logo comes after the trimming; drawn earlier, it would count as content and keep the
    // white margins around it.
    if (!module->SuppressLogo() && images && images->Enabled) DrawLogo(bitmap, 5);
    progress->StartStage("Сохранение файла " + std::filesystem::path(fileName).filename().string(), 1, false);
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(bitmap, 100);
    // The file is touched only after the encoding has succeeded, so an earlier picture of that
    // name survives a failure up to here.
    if (jpeg.empty()) throw foundation::Exception("The snapshot could not be encoded");
    std::string error;
    if (!foundation::AtomicWriteFile(
            fileName, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), &error))
        throw foundation::Exception("The snapshot " + fileName + " could not be written: " + error);
    progress->Step();
}

} // namespace app
