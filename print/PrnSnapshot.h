#pragma once
// Snapshot elements: live views of the room that show one of the project's stored views (the
// scene's stored snapshots, scene/Snapshots.h). The stored view fills the element in command 91;
// on the sheet the user moves and turns its camera (commands 93 and 94), changes its proportions
// and its focal length (101 and 120) or deletes it (101 kind 4). A selected element shows a blue
// outline in the print module's view; paper has no highlight.
#include "print/PrnImages.h"
#include "scene/Snapshots.h"

namespace print {

inline constexpr std::int32_t ekPrnSnapshot = 10;

class TPrnSnapshot : public TPrnLiveImage, public scene::IPrnSnapshot {
public:
    std::int32_t ElementKind() override { return ekPrnSnapshot; }
    std::string ElementName(std::int32_t number) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void DrawSelf(render::TRenderPass& pass) override;
    // The stored view follows the element's camera: command 101 mode 3 with the element's link
    // to the active work module (unless the element is selected). Not while undo or redo replays
    // a step (the stored views come back with it, and a step committed meanwhile would cut off the
    // redo steps), nor from an element that is being freed or from the element chooser's preview
    // copy (each painting of the chooser would make an undo step of its own).
    void InvalidateScene() override;
    void Destroy() override;

    // --- the snapshot interface
    std::int32_t SnapshotIndex() override { return ElementLink.IsKey() ? ElementLink.KeyValue() : -1; }
    void SetScene(scene::TScene* scene) override { TPrnLiveImage::SetScene(scene); }
    scene::TCommonCamera* SnapshotCamera() override { return ViewCamera(); }
    void SetHeightRatio(double ratio) override { SetAspect(ratio); }
    void Refresh() override { MarkForUpdate(); }
    // The height becomes the width times the factor.
    void SetAspect(double factor);
    // 0 square, 1 two thirds, 2 three quarters, -1 other.
    int RatioIndex() const;

private:
    void Fly(std::int32_t keys);
    void Turn(const foundation::TCameraTurnParams& params);
    // Answers whether the element freed itself.
    bool ModifySnapshot(foundation::TModifySnapshotParams& params);
    void SetFocus(foundation::TSetSnapshotFocusParams& params);
    bool dying_ = false;
};

} // namespace print
