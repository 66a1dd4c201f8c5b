#pragma once
// The object installation module ("Installation of objects"): the work module with which the user
// furnishes the room. A box, a mirror or a niche is dragged from its picture in the property panel
// into the 3D view, where it follows the pointer and attaches itself to the wall, floor or ceiling
// under it; placed objects are selected, moved, deleted and edited there, and the view has a
// camera of the module's own. UI thread only.
//
// The source is split by concern: ModObjectCatalog.cpp (life, panels, commands, files) and
// ModObjectCatalogInput.cpp (camera, keys, mouse, wheel and the drags into the view).
#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include "foundation/VectorTypes.h"

#include <QPointer>

#include <cstdint>

namespace ui {
class TPropertyList;
}
namespace scene {
class TAlignedSceneObject;
class TCamera;
} // namespace scene

namespace app {

class TObjectCatalogPanel;
class TObjectPropertyPanel;
class TProjectSettings;

inline constexpr std::uint32_t ModObjectCatalogID = 90;
inline constexpr std::uint32_t ModObjectCatalogCameraID = 140;
inline constexpr std::uint32_t tagObjectCatalogCamera = 0x102171;
// The tolerance of the module's point picking, in pixels.
inline constexpr int ObjectPickTolerance = 15;

// The drag kinds: a catalogue object, and the box, mirror and niche of the option panels.
inline constexpr int okObject = 0;
inline constexpr int okBox = 1;
inline constexpr int okMirror = 2;
inline constexpr int okNiche = 3;
// The picture cell a box, mirror or niche is held at while it is dragged in: the middle of its
// box, at its lowest z.
inline constexpr int BoxGripCell = 4;

// The point of an object's bounding box (in its own frame) a picture cell grips: x the minimum for
// cells 0, 3, 6, the middle for 1, 4, 7, the maximum for 2, 5, 8; y the minimum for cells 0 to 2,
// the middle for 3 to 5, the maximum for 6 to 8; z the minimum.
foundation::TVec3d GripPointOfCell(const foundation::TBox3d& box, int cell);

class TModObjectCatalog : public TPanelModule {
public:
    TObjectPropertyPanel* Panel = nullptr;     // the side panel while it exists
    ui::TPropertyList* PropertyList = nullptr; // owned, made on the first cmGetProperties
    // The object being placed by a drag; forgotten when it is destroyed.
    scene::TAlignedSceneObject* PlacedObject = nullptr;
    float LastX = 0, LastY = 0;
    TPickState Pick;
    double MoveX = 0, MoveY = 0;
    foundation::TVec3d Pivot{0, 0, 0};
    // The program settings the module reads and writes (nil: the project's).
    TProjectSettings* Settings = nullptr;
    // The object catalogue on the right of the view (owned; it may also go with its window).
    QPointer<TObjectCatalogPanel> CatalogPanel;

    void InitTracking(foundation::TObject* owner) override;
    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void ActivationChanged() override;
    void ReleaseUI() override;
    void FocusView() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                               std::uint32_t tag) override;
    void SetHideMeshes(bool value) override;
    TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) override;
    TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                            float y) override;
    TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out, float x,
                            float y) override;
    TModuleResult MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                          float y) override;
    TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                             float y) override;
    TModuleResult DragOver(foundation::TObject* source, float x, render::TRenderContext* context, float y,
                           int state, bool& accept) override;
    TModuleResult DragDrop(foundation::TObject* source, float x, render::TRenderContext* context,
                           float y) override;
    TModuleResult DragCancelled(render::TRenderContext* context) override;
    bool CanSelectObject(foundation::TObject* obj) override;
    bool EditsObjects() override { return true; }
    void CtrlPAction() override;
    QWidget* MakeSidePanel() override;
    void CreateSidePanel() override;
    void ProjectCleared() override;
    void TimerTick() override;

    // The camera, made when missing (ID 140, perspective). Outside a replay, and with a
    // controller: it stands at the origin with the near plane 0.1 and the view angle 90, takes the
    // focal length 120 in perspective, frames the room layout from its direction (the centre
    // becomes the pivot), zooms out to 0.8 in parallel, and sees 100 m far.
    void ResetCamera();
    // The drag kind of a source widget (its option panel); -1 for a source the module does not take.
    int DragKind(QObject* source) const;
    // Frees the object being placed, if any (it never reached a host, or the drag ended without a
    // drop), and clears the interaction flag.
    void FreePlacedObject();
    void RefreshProperties();
    TProjectSettings* ProgramSettings();

private:
    void SendToScene(std::uint8_t code, foundation::TCommandParamsBase* params);
    void CloseStep(std::uint8_t code);
    void GetProperties();
    void LayOutProperties();
    void SetView(int preset);
    void StartMove(std::uint8_t shift, render::TRenderContext* context, float x, float y);
    void FillMove(foundation::TMoveParams& move, render::TRenderContext* context, std::uint8_t shift,
                  double x, double y);
    void RegionSelected(std::uint8_t shift);
    // Makes the object a drag of the kind places (its owner the module) and holds it at its grip.
    scene::TAlignedSceneObject* MakePlacedObject(int kind);
    void SetPlacedObject(scene::TAlignedSceneObject* obj);
    void PlacedObjectDestroyed(foundation::TBaseObject* obj);
    void PlaceOptionPanels(bool show);
    // Makes the catalogue object of the grid's current item and loads its model; nil, with nothing
    // left behind, when there is no model item or the model does not load.
    scene::TAlignedSceneObject* MakeCatalogObject();
    // A catalogue drag whose model did not load is refused until it ends.
    bool refusedDrag_ = false;
    bool Replaying() const;

    QPointer<QWidget> panelAlive_; // the side panel, watched: the window may free it first
};

// Registers TModObjectCatalog by name (again: nothing).
void RegisterModObjectCatalogClasses();

} // namespace app
