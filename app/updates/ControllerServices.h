#pragma once
// What the controller does for a project at its start: publishes its journal, points the render
// layer's texture (and, with shader file overrides on, shader) lists at the program folder, loads
// the project's materials, dumps the virtual file system and hands the usage log its camera text;
// the recovery question of the journal; and the snapshot of the view saved as a JPEG file, with the
// cut of its blank margins and the logo.
#include <QColor>
#include <QImage>

#include <functional>
#include <string>

namespace foundation {
class TChangeMonitor;
class TSettings;
} // namespace foundation
namespace render {
class TMaterialList;
}
namespace scene {
class TScene;
}

namespace app {

class TProcessor;

// The name and catalogue captions of the colour material every project has.
inline constexpr const char* DefaultMaterialName = "default";
inline constexpr const char* DefaultMaterialCaptionRu = "По-умолчанию";
inline constexpr const char* DefaultMaterialCaptionEn = "Default";

// Set while LoadMaterials runs.
extern bool MaterialsLoading;

// Within one update of the list (ended also when loading raises): the "default" colour material
// when the list has none, every material file of the folder (a damaged one is skipped), then the
// list sorted.
void LoadMaterials(render::TMaterialList* list, const std::string& folder);

// The folders the start uses (with a trailing separator): the program folder, its "Lib/Materials/"
// and its "Log/".
struct TStartFolders {
    std::string Program;
    std::string Materials;
    std::string Log;
    static TStartFolders OfProgram(const std::string& programFolder);
};

// The texture list searches the materials folder; the shader list the program folder while the
// render layer allows shader file overrides (render::ShaderFileOverrides), else no folder at all, so
// that the program's own sources are compiled. Both drop their device objects.
void SetResourceFolders(const TStartFolders& folders);

// Opening the update sources: the controller's journal becomes the process-wide journal; the
// texture list searches the materials folder and the shader list the program folder (only while
// the render layer allows shader file overrides; otherwise it keeps the program's own sources); the
// project materials get the materials folder with an empty extra entry and are loaded; the logo;
// the controller's update sources are opened (UpdateServices.h); the virtual file system is dumped
// into the log folder and the usage log takes the controller's ViewAsText as its camera text.
void OpenUpdateSources(TProcessor& controller, const TStartFolders& folders);

// The journal's recovery question (UI text 367, Yes/No with the question icon); with
// [Common] RecoverEnabled 0 in the settings the answer is No, without asking. The question goes
// through ask (nil: the controller's message box), which answers the button pressed.
bool AskRecover(foundation::TSettings* settings,
                const std::function<int(const std::string& text, unsigned flags)>& ask = {});
// Installs AskRecover with the settings as the journal's question.
void InstallRecoveryQuestion(foundation::TChangeMonitor* journal, foundation::TSettings* settings);

// Cuts the border rows and columns of the blank colour off the image: the image becomes 24 bits
// per pixel, the working rectangle is its top-left width x height, and each of the four edges
// moves inwards while its whole column or row is blank (progress, when given, is called before
// each of the four passes). An entirely blank image ends empty.
void TrimBlankMargins(QImage& image, int width, int height, const std::function<void()>& progress = {},
                      QRgb blank = qRgb(255, 255, 255));

// The name of the logo picture among the program's resources.
inline constexpr const char* LogoResourceName = "LOGO";

// The logo drawn over the 3D view: when the program's resources hold "LOGO", a screen image of the
// scene bound to the texture "LOGO" of the texture list.
void AddLogoScreenImage(scene::TScene* scene);

// The logo picture at its own size with its bottom-right corner margin pixels in from the
// bitmap's; nothing without the "LOGO" resource.
void DrawLogo(QImage& bitmap, int margin);

// The snapshot of the active module's scene saved as a JPEG file (quality 100, no chroma
// subsampling), in three stages told to a progress from the stage-progress factory: the picture at
// three times the screen's resolution (tile by tile), the cut of its white margins, then the file.
// The logo goes 5 pixels in from the bottom-right corner unless the module suppresses it or the
// scene's screen images are off. Raises when the picture cannot be made or the file written.
void SaveSnapshot(TProcessor& controller, const std::string& fileName);

} // namespace app
