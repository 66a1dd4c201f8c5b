/*
 * Lets a snapshot element move, turn and refocus its own view camera, change its proportions and
 * report its state. ExecuteCommand routes each command to a handler and then on to the live image
 * base, unless the element has freed itself. Camera changes made here end in MarkForUpdate.
 * InvalidateScene carries the camera back to the stored view named by the element's link, and
 * dying_, set in Destroy, stops that during teardown.
 */
#include "print/PrnSnapshot.h"

#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "print/PrnSheets.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/Cameras.h"
#include "scene/ValueObjects.h"

#include <cmath>

namespace print {

using namespace foundation;

std::string TPrnSnapshot::ElementName(std::int32_t number) {
    return std::string(UIText(307)) + std::to_string(number + 1);
}

void TPrnSnapshot::SetAspect(double factor) {
    SetSizeComponent(1, RectSize.x * factor);
}

int TPrnSnapshot::RatioIndex() const {
    const double w = RectSize.x, h = RectSize.y;
    if (std::fabs(w - h) < 1e-12) return 0;
    if (std::fabs(w / 3 * 2 - h) < 1e-12) return 1;
    if (std::fabs(w / 4 * 3 - h) < 1e-12) return 2;
    return -1;
}

void TPrnSnapshot::Fly(std::int32_t keys) {
    scene::TCommonCamera* c = ViewCamera();
    if (!c || !c->Position || !c->YAxis || !c->ZAxis) return;
    // Shift wins when both modifiers are down: a step is 0.08 with Shift, 0.02 with Ctrl and 0.04
    // otherwise.
    const double a = (keys & CameraFlyShift) ? 2.0 : (keys & CameraFlyCtrl) ? 0.5 : 1.0;
    const double s = 0.04 * a;
    // The camera looks along minus its back (Z) axis.
    const TVec3d direction = Vec3dNegate(c->ZAxis->GetValue()), up = c->YAxis->GetValue();
    const TVec3d side = Vec3dCross(direction, up);
    // Dropping y keeps forward and backward moves at the same height. The vector is not made unit
    // length again, so a camera looking 60 degrees down moves half as far, 0.02 instead of 0.04.
    const TVec3d level{direction.x, 0, direction.z};
    const struct {
        int Bit;
        TVec3d Along;
        double Amount;
    } moves[] = {{0x01, side, -s}, {0x02, side, s},      {0x04, level, -s},
                 {0x08, level, s}, {0x10, {0, 1, 0}, s}, {0x20, {0, 1, 0}, -s}};
    TVec3d position = c->Position->GetValue();
    bool acted = false;
    for (const auto& m : moves)
        if (keys & m.Bit) {
            position = Vec3dAdd(position, Vec3dScale(m.Along, m.Amount));
            acted = true;
        }
    if (acted) c->Position->SetPoint(position);
    // The turn ignores the speed modifiers, and both turn keys together add up to zero.
    double turn = 0;
    if (keys & 0x40) turn += 0.02;
    if (keys & 0x80) turn -= 0.02;
    if ((keys & 0xC0) && c->Rotation) {
        c->Rotation->SetComponent(1, c->Rotation->GetValue().y + turn);
        acted = true;
    }
    if (acted) MarkForUpdate();
}

void TPrnSnapshot::Turn(const TCameraTurnParams& params) {
    scene::TCommonCamera* c = ViewCamera();
    if (!c) return;
    if (params.Shift & 8) {
        const double f = c->GetFocalLength();
        if (c->Rotation && f > 0) {
            // One pixel turns the camera by one degree at a focal length of 35 and by half a
            // degree at 70, so a long lens turns more slowly.
            const double perPixel = 3.14159265358979323846 / 180.0 * 35.0 / f;
            const TVec3d r = c->Rotation->GetValue();
            c->Rotation->SetComponent(0, r.x + params.DY * perPixel);
            c->Rotation->SetComponent(1, r.y - params.DX * perPixel);
        }
    } else {
        c->OrbitAround(FitCentre, -params.DY * 0.1, params.DX * 0.1);
    }
    MarkForUpdate();
}

bool TPrnSnapshot::ModifySnapshot(TModifySnapshotParams& p) {
    // Deletion comes before the selection test because unselected elements also have to follow the
    // renumbering.
    if (p.Action == 4) {
        if (!ElementLink.IsKey()) return false;
        const std::int32_t key = ElementLink.KeyValue();
        if (key == p.Number) {
            p.Handled = true;
            FreeObject(this);
            return true;
        }
        // The stored views after a deleted one move down: the element keeps showing its own.
        if (key > p.Number) SetElementLink(TElementLink::Key(key - 1));
        return false;
    }
    if (!Selected) return false;
    p.Handled = true;
    // The width stays and the height follows: a width of 120 gives 120, 80 or 90 for ratios 0, 1
    // and 2, and another ratio keeps the height.
    if (p.Action == 1) {
        const double w = RectSize.x;
        const double h = p.Ratio == 0 ? w : p.Ratio == 1 ? w / 3 * 2 : p.Ratio == 2 ? w / 4 * 3 : RectSize.y;
        SetSizeComponent(1, h);
        MarkForUpdate();
    } else {
        p.Ratio = RatioIndex();
        if (scene::TCommonCamera* c = ViewCamera()) p.Focus = c->GetFocalLength();
    }
    if (p.Zoom) ZoomToItem();
    const TVec3d* r = ScreenRect;
    const double frame[6] = {r[0].x, r[0].y, r[0].z, r[1].x, r[1].y, r[1].z};
    std::copy(std::begin(frame), std::end(frame), std::begin(p.Frame));
    return false;
}

void TPrnSnapshot::SetFocus(TSetSnapshotFocusParams& p) {
    scene::TCommonCamera* c = ViewCamera();
    if (!c) return;
    const double current = c->GetFocalLength();
    // A non-zero factor takes precedence over Focus, and a Focus equal to the present one leaves
    // the command unhandled.
    if (p.Factor != 0)
        c->SetFocalLength(current * p.Factor);
    else if (p.Focus != current)
        c->SetFocalLength(p.Focus);
    else
        return;
    MarkForUpdate();
    p.Handled = true;
}

void TPrnSnapshot::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetPrintPlacements:
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddPlacement(OwningSheet(), ClassOfObject(this), ElementLink);
        break;
    case cmCameraFly:
        if (auto* p = dynamic_cast<TCameraFlyParams*>(params); p && Selected) Fly(p->Key);
        break;
    case cmCameraTurn:
        if (auto* p = dynamic_cast<TCameraTurnParams*>(params); p && Selected) Turn(*p);
        break;
    case cmModifySnapshot:
        // A true answer means this object is already freed, so the base call below must not be
        // reached.
        if (auto* p = dynamic_cast<TModifySnapshotParams*>(params); p && ModifySnapshot(*p)) return;
        break;
    case cmSetSnapshotFocus:
        if (auto* p = dynamic_cast<TSetSnapshotFocusParams*>(params)) SetFocus(*p);
        break;
    default: break;
    }
    TPrnLiveImage::ExecuteCommand(code, params);
}

void TPrnSnapshot::DrawSelf(render::TRenderPass& pass) {
    TPrnLiveImage::DrawSelf(pass);
    if (Selected && pass.Context && pass.Context->ImmediateRender) {
        const TBox3d b = LocalBox();
        render::DrawRectangleOutline(pass.Context->ImmediateRender, b.min, b.max, 0xFF0000FFu, 2);
    }
}

void TPrnSnapshot::Destroy() {
    // Set first, so that an InvalidateScene raised during the base teardown sends nothing: after a
    // deletion the element's number may already belong to another stored view.
    dying_ = true;
    TPrnLiveImage::Destroy();
}

void TPrnSnapshot::InvalidateScene() {
    IChangeJournal* journal = CurrentJournal();
    const bool replaying = journal && journal->IsReplaying();
    const bool preview = PrintFlags & 1;
    // These conditions hold back only the write to the stored view; the base invalidation below
    // runs in every case.
    if (!Selected && !preview && !dying_ && !replaying && !ViewWriteBackSuspended() && ElementLink.IsKey()) {
        TModifySnapshotParams params;
        params.Action = 3;
        params.Snapshot = ViewCamera();
        params.Number = ElementLink.KeyValue();
        SendToActiveModule(cmModifySnapshot, &params);
    }
    TPrnLiveImage::InvalidateScene();
}

} // namespace print
