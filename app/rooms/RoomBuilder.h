#pragma once
// The room builder: the first work module. The user picks the room's plan shape from a grid of
// pictures and edits its dimensions, height and materials in a property panel while the view
// shows the room from above in plan mode; objects and walls can be picked, rubber-band selected
// and dragged.
#include "app/modules/ModulePanel.h"
#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include <cstdint>
#include <memory>

class QLabel;
class QWidget;

namespace foundation {
class TBaseList;
class TSettings;
} // namespace foundation
namespace ui {
class TMultibox;
}
namespace scene {
class TBaseSceneObject;
}

namespace app {

class TLayout;
class TRoomBuilder;

inline constexpr std::uint32_t RoomBuilderID = 70;
inline constexpr std::uint32_t RoomBuilderCameraID = 120;
inline constexpr std::uint32_t tagRoomBuilderCamera = 0x102171;
// The box planes' wall height and wall slice edits.
inline constexpr std::uint8_t cmRoomWallHeight = 103;
inline constexpr std::uint8_t cmRoomWallSlice = 104;
// The tolerance of the room builder's point picking, in pixels.
inline constexpr int RoomBuilderPickTolerance = 15;

// The side panel: "Choose room shape" over the shape grid, then the property area.
class TRoomBuilderPanel : public TModulePanel {
public:
    explicit TRoomBuilderPanel(TRoomBuilder* module, QWidget* owner = nullptr);
    ~TRoomBuilderPanel() override;

    QLabel* Caption = nullptr;
    ui::TMultibox* ShapeGrid = nullptr;
    QWidget* PropertyArea = nullptr;
    TPropertyPanel* PropertyPanel = nullptr;

    // The grid's height by the screen's resolution: 140 above 120 dpi, 120 below 97, else 130.
    static int GridHeight(int dpi);
    // The caption node's height: 60 above 120 dpi, 40 below 97, else 50.
    static int CaptionHeight(int dpi);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TRoomBuilder* module_ = nullptr;
};

class TRoomBuilder : public TPanelModule {
public:
    TRoomBuilderPanel* Panel = nullptr; // part of SidePanel
    std::uint8_t AutoSelect = 0;
    float LastX = 0, LastY = 0;
    TPickState Pick;
    double CurrentX = 0, CurrentY = 0, StartX = 0, StartY = 0;
    // The program settings the shapes read and write (nil: the project's).
    foundation::TSettings* Settings = nullptr;

    void InitTracking(foundation::TObject* owner) override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void ActivationChanged() override;
    void ReleaseUI() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                               std::uint32_t tag) override;
    TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                            float y) override;
    TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out, float x,
                            float y) override;
    TModuleResult MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                          float y) override;
    TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                             float y) override;
    bool CanSelectObject(foundation::TObject* obj) override;
    bool CanEditObject(foundation::TObject*) override { return false; }
    void CtrlPAction() override {}
    QWidget* MakeSidePanel() override;

    // The camera (made when missing); with fit, a controller and no replay: seen from above and
    // framed on the room layout.
    void FitCamera(bool fit);
    // The grid selects the shape class the active module answers (index 0 when none does).
    void SelectCurrentShape();
    // A click on the grid: the shape class at that index to the active module.
    void ShapeClicked(int index);
    void RegionSelected(std::uint8_t shift);
    // Has the scene fill the property list again into the properties it holds; the panel is laid
    // out anew only when what it shows changed, otherwise its editors show the new values. While a
    // drag runs the materials are left as they are (their tree is not rebuilt for every step); a
    // finished edit or drag gathers them too.
    void RefreshProperties(bool withMaterials = true);

    TLayout* RoomLayout();
    foundation::TSettings* ProgramSettings();

private:
    void SendToScene(std::uint8_t code, foundation::TCommandParamsBase* params);
    void CloseStep(std::uint8_t code);
    void FillMove(foundation::TCommandParamsBase* params, render::TRenderContext* context, std::uint8_t shift,
                  float x, float y);
    void LayOutProperties();
    foundation::TBaseList* picked_ = nullptr; // owned, the objects under the last press
    bool middleDown_ = false;
};

// The room layout's plan view on or off (command 53 with the flag and 1 to its children).
void SetPlanView(TLayout* layout, bool on);
// The scene's reference height and default light from the layout's bounding box (light at 0.75 of
// the height); the shadow and the subtree's light positions are invalidated.
void PlaceDefaultLight(TLayout* layout, scene::TScene* scene);
// Every room writes its shape settings (command 123, write).
void SaveRoomSettings(TLayout* layout, foundation::TSettings* settings);

// Registers TRoomBuilder by name (again: nothing).
void RegisterRoomBuilderClasses();

} // namespace app
