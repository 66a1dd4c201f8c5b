/*
 * Lays out scheme pictures on a print sheet: a camera image with its caption, its dimensions and
 * the widths of cut tiles, and for a niche a cross of such faces. A fill runs SetSurfaceGeometry
 * first, which clears the trimming widths, and ReportTrim after it; the layout then turns these
 * model sizes into sheet positions by the scale of the fitted image. A layout takes two passes:
 * the image is placed in the room offered and the item takes its size from it, then the parts are
 * fitted into that new size.
 */
#include "print/PrnSchemes.h"

#include "catalogue/UnitsService.h"
#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "print/PrnSheets.h"
#include "print/SwitchCategories.h"
#include "render/RenderContext.h"
#include "scene/Cameras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

namespace print {

using namespace foundation;

bool& ShowDimensions() {
    static bool on = true;
    return on;
}

bool& ShowTrimming() {
    static bool on = false;
    return on;
}

namespace {

// The title of a scheme element: "Wall n" for the wall class, else the floor (0) and the ceiling
// (1); nothing for other numbers.
std::string SchemeElementName(std::int32_t kind, std::int32_t number) {
    if (kind == ekWallScheme) return std::string(UIText(306)) + std::to_string(number + 1);
    if (number == 0) return std::string(UIText(222));
    if (number == 1) return std::string(UIText(226));
    return {};
}

// a / b, 0 for a zero b (a face without extent adds nothing to the cross).
double Ratio(double a, double b) {
    return b != 0 ? a / b : 0.0;
}

template <class T>
T* ItemOf(TBaseList* list, int index) {
    return static_cast<T*>(list->GetItem(index));
}

void SetVec(TVec4d& row, const TVec3d& v, double w) {
    row.x = v.x, row.y = v.y, row.z = v.z, row.w = w;
}

TVec3d VecOf(const TVec4d& row) {
    return {row.x, row.y, row.z};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPrnSchemeImage

void TPrnSchemeImage::Create(TObject* owner) {
    TPrnLiveImage::Create(owner);
    RenderMode = 1;
}

void TPrnSchemeImage::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // The answer comes from a selected image with a camera, and Handled keeps further images from
    // answering too. Direction 1 sets the near distance; other values read it out with its range,
    // the side view and the screen frame. The command goes on to the base class in either case.
    if (code == cmModifyZOffset)
        if (auto* p = dynamic_cast<TModifyZOffsetParams*>(params); p && Selected && !p->Handled && Camera_) {
            p->Handled = true;
            if (p->Direction == 1) {
                Camera_->SetFrustumValue(scene::fiNear, p->CameraValue);
                MarkForUpdate();
            } else {
                // The near distance; the range runs from 0 to half the far distance.
                p->CameraValue = Camera_->Frustum[scene::fiNear];
                p->Lower = 0;
                p->Upper = Camera_->Frustum[scene::fiFar] / 2;
                if (auto* bitmap = static_cast<render::TBitmap*>(p->Bitmap);
                    bitmap && bitmap->Width > 0 && bitmap->Height > 0)
                    RenderSideView(*bitmap);
                const double frame[6] = {ScreenRect[0].x, ScreenRect[0].y, ScreenRect[0].z,
                                         ScreenRect[1].x, ScreenRect[1].y, ScreenRect[1].z};
                std::copy(std::begin(frame), std::end(frame), std::begin(p->Frame));
            }
        }
    TPrnLiveImage::ExecuteCommand(code, params);
}

void TPrnSchemeImage::RenderIntoSideTarget() {
    render::TRenderContext* c = render::CurrentContext;
    RenderSingle();
    if (!c || !sideTarget_) return;
    render::TBitmap picture;
    // The scene is ended so that the finished target can be read, and begun again so that the
    // caller gets back an open one.
    c->EndScene(false);
    c->ReadRenderTarget(0, picture);
    c->BeginScene();
    if (picture.Width <= 0 || picture.Height <= 0) return;
    render::TBitmap& out = *sideTarget_;
    // Nearest-pixel scaling to the caller's size: from 512 columns to 256, column 255 takes column
    // 510. The product is formed in 64 bits so that it cannot overflow, and the top byte is set to
    // make the result opaque.
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x)
            out.At(x, y) = picture.At(static_cast<int>(std::int64_t(x) * picture.Width / out.Width),
                                      static_cast<int>(std::int64_t(y) * picture.Height / out.Height)) |
                           0xFF000000u;
}

void TPrnSchemeImage::RenderSideView(render::TBitmap& target) {
    scene::TCommonCamera* own = Camera_;
    if (!own) return;
    TOwned<scene::TCommonCamera> side(TBaseObject::New<scene::TCommonCamera>(nullptr));
    side->Assign(own);
    // Turned a quarter about the side axis to look down across the view, from above its top edge
    // and a quarter of the far distance into it: the picture's height is the depth range 0 to half
    // the far distance.
    const TMat4d frame = own->AbsoluteMatrix();
    const TVec3d x = VecOf(frame[0]), up = VecOf(frame[1]), back = VecOf(frame[2]);
    const TVec3d ahead = Vec3dNegate(back);
    const double* f = own->Frustum;
    TVec3d at = VecOf(frame[3]);
    // With a far distance of 1000 the camera moves 250 ahead, and the frustum below reaches 250 to
    // both sides of that, so depths 0 to 500 fill the picture. This is the range that
    // ExecuteCommand reports as Lower and Upper.
    at = Vec3dAdd(at, Vec3dScale(ahead, f[scene::fiFar] / 4));
    at = Vec3dAdd(at, Vec3dScale(up, f[scene::fiTop]));
    TMat4d m = IdentityMat4d;
    SetVec(m[0], x, 0);
    // The new camera's up is the old view direction and its back is the old up, so it looks
    // straight down.
    SetVec(m[1], ahead, 0);
    SetVec(m[2], up, 0);
    SetVec(m[3], at, 1);
    side->SetLocalMatrix(m);
    // The depth starts at the view's top edge and is twice the view's height, so it reaches past
    // the bottom edge; the small addend keeps it above 0 when the height is 0.
    side->SetFrustum(f[scene::fiLeft], f[scene::fiRight], -f[scene::fiFar] / 4, f[scene::fiFar] / 4, 0,
                     (f[scene::fiTop] - f[scene::fiBottom]) * 2 + 0.00001);
    side->AspectAdaptation = false;
    side->SetZoom(1);
    // The image's own camera back and its own picture rendered again.
    auto putBack = [&] {
        Camera_ = own;
        sideTarget_ = nullptr;
        UpdateTexture(&TPrnLiveImage::RenderSingle);
    };
    // The side camera dies when this method ends and the target belongs to the caller, so both
    // pointers must be reset on the failing path as well, before the exception goes on.
    try {
        Camera_ = side.get();
        sideTarget_ = &target;
        UpdateTexture(static_cast<TRenderRoutine>(&TPrnSchemeImage::RenderIntoSideTarget));
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
}

// ---------------------------------------------------------------------------------------------
// TPrnSchemeItem

void TPrnSchemeItem::Create(TObject* owner) {
    TPrnRect::Create(owner);
    KeepAspect = 1;
}

TPrnSchemeImage* TPrnSchemeItem::SchemeImage() {
    TAttachedList* attached = AttachedItems();
    for (int i = 0; i < attached->Count; ++i)
        if (auto* image = dynamic_cast<TPrnSchemeImage*>(attached->Items[i])) return image;
    auto* image = attached->AddNew<TPrnSchemeImage>();
    image->SetElementLink(ElementLink);
    return image;
}

scene::TBaseSceneObject* TPrnSchemeItem::Camera() {
    return SchemeImage()->Camera();
}

void TPrnSchemeItem::FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject* second) {
    SchemeImage()->FitCamera(object, second);
}

void TPrnSchemeItem::SetScene(scene::TScene* scene) {
    SchemeImage()->SetScene(scene);
}

void TPrnSchemeItem::MarkForUpdate() {
    SchemeImage()->MarkForUpdate();
}

void TPrnSchemeItem::ReportTrim(std::int32_t side, double distance) {
    // Sides are 0 left, 1 right, 2 bottom and 3 top, as LayoutTrimming draws them. Zero means that
    // no cut is shown there, and a distance that is not finite is stored as zero.
    if (side >= 0 && side < 4) Trimming[side] = std::isfinite(distance) ? distance : 0.0;
}

void TPrnSchemeItem::SetSurfaceGeometry(double width, double height, double depth, double centreX,
                                        double centreY, double centreZ) {
    // A new fill: the trim query that follows reports only the sides with cut tiles.
    std::fill(std::begin(Trimming), std::end(Trimming), 0.0);
    const TVec3d size{width, height, depth}, centre{centreX, centreY, centreZ};
    // The widths above are cleared even when the geometry is unchanged; the journal entry, made
    // before the fields change, is left out then.
    if (Vec3dEquals(size, SurfaceSize) && Vec3dEquals(centre, SurfaceCentre)) return;
    JournalChanged(this);
    SurfaceSize = size;
    SurfaceCentre = centre;
}

bool TPrnSchemeItem::HasShapeDimensions() {
    if (!Attached) return false;
    for (int i = 0; i < Attached->Count; ++i)
        if (TObject* item = Attached->Items[i]; item && typeid(*item) == typeid(TPrnShapeDimension))
            return true;
    return false;
}

// Neighbouring schemes of one class share a height dimension: the last of them in the owner's list
// carries it. An item that the list does not hold gives index -1, so the loop does not start and
// the dimension is shown.
bool TPrnSchemeItem::ShowsHeightDimension() {
    auto* owner = dynamic_cast<scene::TChildList*>(Owner);
    if (!owner) return true;
    const std::type_info& mine = typeid(*this);
    for (int i = owner->IndexOf(this) + 1; i > 0 && i < owner->Count; ++i)
        if (TObject* item = owner->Items[i]; item && typeid(*item) == mine) return false;
    return true;
}

std::string TPrnSchemeItem::ElementName(std::int32_t number) {
    return SchemeElementName(ElementKind(), number);
}

void TPrnSchemeItem::FillInfoCategory(TObject* category) {
    TPrnRect::FillInfoCategory(category);
    AddSchemeSwitchCategories(dynamic_cast<TInfoCategory*>(category));
}

void TPrnSchemeItem::NameChanged() {
    TPrnRect::NameChanged();
    if (HasShapeDimensions()) return;
    TOwned<TBaseList> captions(EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 1));
    ItemOf<TPrnCaptionText>(captions.get(), 0)->SetText(Name);
}

void TPrnSchemeItem::SizeChanged() {
    LayoutScheme();
    TPrnRect::SizeChanged();
}

// Sheet millimetres per model unit: an image 100 wide that shows 5000 gives 0.02. A box without
// extent or without finite bounds gives 1 instead of a division by it.
void TPrnSchemeItem::ImageScales(double& sx, double& sy) {
    TPrnSchemeImage* image = SchemeImage();
    const TBox3d& b = image->FittedBox;
    const double bw = b.max.x - b.min.x, bh = b.max.y - b.min.y;
    sx = bw != 0 && std::isfinite(bw) ? image->RectSize.x / bw : 1.0;
    sy = bh != 0 && std::isfinite(bh) ? image->RectSize.y / bh : 1.0;
}

int TPrnSchemeItem::TrimmingCount() {
    if (!ShowTrimming()) return 0;
    return static_cast<int>(
        std::count_if(std::begin(Trimming), std::end(Trimming), [](double r) { return r != 0; }));
}

void TPrnSchemeItem::LayoutTrimming(TBaseList* dimensions, double xL, double xR, double yB, double yT) {
    if (!ShowTrimming()) return;
    TPrnSchemeImage* image = SchemeImage();
    double sx, sy;
    ImageScales(sx, sy);
    const TBox3d ib = ItemBoxInParent(image);
    const double w = RectSize.x, h = RectSize.y;
    const TDimensionBounds bounds{-w / 2, w / 2, -h / 2, h / 2};
    // The trimming takes entries from the front of the list, because LayoutWithDimensions keeps
    // the height and width dimensions at its end.
    int next = 0;
    for (int side = 0; side < 4 && next < dimensions->Count; ++side) {
        const double r = Trimming[side];
        if (r == 0) continue;
        TVec3d a, b;
        // Left and right cuts are measured along the image's bottom edge, bottom and top cuts
        // along its right edge. A left cut of 200 at scale 0.02 runs from xL to xL + 4, while its
        // label keeps the model width, 200.00.
        switch (side) {
        case 0: a = {xL, ib.min.y, 0}, b = {xL + r * sx, ib.min.y, 0}; break;
        case 1: a = {xR - r * sx, ib.min.y, 0}, b = {xR, ib.min.y, 0}; break;
        case 2: a = {ib.max.x, yB, 0}, b = {ib.max.x, yB + r * sy, 0}; break;
        default: a = {ib.max.x, yT - r * sy, 0}, b = {ib.max.x, yT, 0}; break;
        }
        auto* d = ItemOf<TPrnCaptionDimension>(dimensions, next++);
        d->Offset = 4;
        char label[64];
        std::snprintf(label, sizeof label, "%.2f ", r);
        d->SetName(label);
        TPrnDimension::Build(d, a, b, &bounds);
        if (!d->Degenerate()) d->SetVisible(true);
    }
}

void TPrnSchemeItem::LayoutScheme() {
    // A layout starts with none of these asked for, and the branches below request what they need.
    // The floor's layout looks through the attached items after this and sets its shape dimensions
    // and texts visible again.
    for (const TBaseClass* cls : {&ClassOf<TPrnCaptionText>(), &ClassOf<TPrnCaptionDimension>(),
                                  &ClassOf<TPrnShapeText>(), &ClassOf<TPrnShapeDimension>()})
        FreeObject(EnsureAttachedItems(*cls, 0));
    TPrnSchemeImage* image = SchemeImage();
    double w = RectSize.x, h = RectSize.y;
    if (PrintFlags & 1) {
        image->FitToBounds(-w / 2, w / 2, -h / 2, h / 2, 0, 0);
        return;
    }
    if (ShowDimensions()) {
        LayoutWithDimensions(-w / 2, w / 2, -h / 2, h / 2, ShowsHeightDimension());
        return;
    }
    TOwned<TBaseList> captions(EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 1));
    auto* caption = ItemOf<TPrnCaptionText>(captions.get(), 0);
    const double t = caption->TextHeightMM();
    // PlaceInRange takes top, bottom, left, right, while FitToBounds takes left, right, bottom,
    // top.
    image->PlaceInRange(false, h / 2 - t - 0.5, -h / 2, -w / 2, w / 2);
    // With a caption 4 high and an image of 80 by 60 the item becomes 80 by 64.5. Bounds are
    // counted from the item's centre, so the new size shifts them and the image has to be fitted
    // again.
    SetSize(image->RectSize.x, t + image->RectSize.y + 0.5, RectSize.z);
    w = RectSize.x, h = RectSize.y;
    caption->SetText(Name);
    caption->FitToBounds(-w / 2, w / 2, h / 2 - t, h / 2, 0, 0);
    image->FitToBounds(-w / 2, w / 2, -h / 2, h / 2 - t - 0.5, 0, 0);
}

void TPrnSchemeItem::LayoutWithDimensions(double x0, double x1, double y0, double y1, bool showHeight) {
    TPrnSchemeImage* image = SchemeImage();
    TOwned<TBaseList> captions(EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 1));
    auto* caption = ItemOf<TPrnCaptionText>(captions.get(), 0);
    caption->SetText(Name);
    const double t = caption->TextHeightMM();
    const int n = TrimmingCount();
    // The list holds the trimming dimensions first, then the height dimension if there is one, and
    // the width dimension last; the indexes below and LayoutTrimming rely on this order.
    TOwned<TBaseList> dims(EnsureAttachedItems(ClassOf<TPrnCaptionDimension>(), n + (showHeight ? 2 : 1)));
    auto* widthDim = ItemOf<TPrnCaptionDimension>(dims.get(), dims->Count - 1);
    TPrnCaptionDimension* heightDim =
        showHeight ? ItemOf<TPrnCaptionDimension>(dims.get(), dims->Count - 2) : nullptr;

    y1 -= t + 0.5;
    y0 += 6;
    image->PlaceInRange(false, y1, y0, x0, x1);
    const bool trimBand = !showHeight && ShowTrimming() && (Trimming[2] != 0 || Trimming[3] != 0);
    // Right of the image the height dimension needs 6; without it, cuts at the bottom or top,
    // which are drawn on that side, need 4.
    const double band = showHeight ? 6 : trimBand ? 4 : 0;
    // An image of 100 by 60 with a caption 4 high and a height dimension makes an item of 106 by
    // 70.5. The bounds set next give the image its 100 by 60 back: x from -53 to 47, y from -29.25
    // to 30.75.
    SetSize(image->RectSize.x + band, image->RectSize.y + 6 + t + 0.5, RectSize.z);
    const double w = RectSize.x, h = RectSize.y;
    x0 = -w / 2, x1 = w / 2 - band, y1 = h / 2 - t - 0.5, y0 = -h / 2 + 6;
    image->FitToBounds(x0, x1, y0, y1, 0, 0);
    caption->FitToBounds(x0, x1, y1 + 0.5, y1 + 0.5 + t, 0, 0);

    // The surface's edges on the sheet.
    double sx, sy;
    ImageScales(sx, sy);
    const TVec3d p = image->Position ? image->Position->GetValue() : TVec3d{0, 0, 0};
    const double cx = SurfaceCentre.x, cy = SurfaceCentre.y, sw = SurfaceSize.x, sh = SurfaceSize.y;
    // The image's position stands for the model's origin: with p.x at -3, scale 0.02 and a surface
    // 5000 wide centred at 0, the edges are -53 and 47.
    const double xL = p.x + (cx - sw / 2) * sx, xR = p.x + (cx + sw / 2) * sx;
    const double yB = p.y + (cy - sh / 2) * sy, yT = p.y + (cy + sh / 2) * sy;
    const catalogue::IUnits& units = catalogue::Units();
    if (heightDim) {
        heightDim->Offset = 6;
        heightDim->SetName(units.FormatValue(sh, true));
        TPrnDimension::Build(heightDim, {x1, yB, 0}, {x1, yT, 0});
    }
    widthDim->Offset = 6;
    widthDim->SetName(units.FormatValue(sw, true));
    TPrnDimension::Build(widthDim, {xL, -h / 2 + 6, 0}, {xR, -h / 2 + 6, 0});
    LayoutTrimming(dims.get(), xL, xR, yB, yT);
}

void TPrnSchemeItem::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmGetPrintPlacements) {
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddPlacement(OwningSheet(), ClassOfObject(this), ElementLink);
    } else if (code == cmModifyPrintObject) {
        if (auto* p = dynamic_cast<TModifyPrintObjectParams*>(params); p && p->Operation == 2) LayoutScheme();
    }
    // Called for its side effect: the image has to exist before the command goes to the attached
    // items, or it would miss it.
    SchemeImage();
    AttachedItems()->ExecuteCommand(code, params);
    TPrnRect::ExecuteCommand(code, params);
    // The model filled the scheme again (new trimming widths, a new surface): it shows them.
    if (code == cmRefreshPrintItems) LayoutScheme();
}

void TPrnSchemeItem::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        const double size[3] = {SurfaceSize.x, SurfaceSize.y, SurfaceSize.z};
        const double centre[3] = {SurfaceCentre.x, SurfaceCentre.y, SurfaceCentre.z};
        context.Writer->WriteBuffer(tagPrnSurfaceSize, size, sizeof size);
        context.Writer->WriteBuffer(tagPrnSurfaceCentre, centre, sizeof centre);
    }
    TPrnRect::WriteClusters(context);
}

int TPrnSchemeItem::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    TVec3d* target = r.Tag() == tagPrnSurfaceSize     ? &SurfaceSize
                     : r.Tag() == tagPrnSurfaceCentre ? &SurfaceCentre
                                                      : nullptr;
    if (!target) return TPrnRect::ReadCluster(context);
    // A record holds three doubles in the order x, y, z. A value that is not finite becomes 0, so
    // it cannot spread through the layout.
    double v[3] = {target->x, target->y, target->z};
    r.ReadBuffer(v, sizeof v);
    *target = {FiniteOr0(v[0]), FiniteOr0(v[1]), FiniteOr0(v[2])};
    return rrHandled;
}

// ---------------------------------------------------------------------------------------------
// TPrnSchemeFloorItem

void TPrnSchemeFloorItem::Create(TObject* owner) {
    TPrnSchemeItem::Create(owner);
    // The points get no owner, so the link back is set by hand and Destroy has to free them.
    ShapePoints = TBaseObject::CreateWithID<TPrnShapePoints>(nullptr, 0);
    ShapePoints->OwnerItem = this;
}

void TPrnSchemeFloorItem::Destroy() {
    FreeAndNil(ShapePoints);
    TPrnSchemeItem::Destroy();
}

void TPrnSchemeFloorItem::LayoutWithDimensions(double x0, double x1, double y0, double y1, bool showHeight) {
    if (!HasShapeDimensions()) {
        TPrnSchemeItem::LayoutWithDimensions(x0, x1, y0, y1, showHeight);
        return;
    }
    TPrnSchemeImage* image = SchemeImage();
    TOwned<TBaseList> trims(EnsureAttachedItems(ClassOf<TPrnCaptionDimension>(), TrimmingCount()));
    // The shape dimensions take 6 on all four sides and no caption is placed, so an image of 100
    // by 60 makes an item of 112 by 72. In this form showHeight has no effect.
    image->PlaceInRange(false, y1 - 6, y0 + 6, x0 + 6, x1 - 6);
    SetSize(image->RectSize.x + 12, image->RectSize.y + 12, RectSize.z);
    const double w = RectSize.x, h = RectSize.y;
    image->FitToBounds(-w / 2 + 6, w / 2 - 6, -h / 2 + 6, h / 2 - 6, 0, 0);

    double sx, sy;
    ImageScales(sx, sy);
    const TVec3d p = image->Position ? image->Position->GetValue() : TVec3d{0, 0, 0};
    const TVec3d c = SurfaceCentre;
    auto onSheet = [&](const TVec3d& v) { return TVec3d{(v.x - c.x) * sx, (v.y - c.y) * sy, 0}; };
    for (int i = 0; i < Attached->Count; ++i) {
        TObject* item = Attached->Items[i];
        if (!item) continue;
        if (typeid(*item) == typeid(TPrnShapeDimension)) {
            auto* d = static_cast<TPrnShapeDimension*>(item);
            d->Offset = 6;
            TPrnDimension::Build(d, Vec3dAdd(onSheet(d->FirstPoint), TVec3d{p.x, p.y, 0}),
                                 Vec3dAdd(onSheet(d->SecondPoint), TVec3d{p.x, p.y, 0}));
            d->SetVisible(!d->Degenerate());
        } else if (typeid(*item) == typeid(TPrnShapeText)) {
            auto* text = static_cast<TPrnShapeText*>(item);
            text->FitToText(0);
            text->SetPositionPoint(onSheet(text->Anchor));
            text->SetVisible(true);
        }
    }
    const double cx = c.x, cy = c.y, sw = SurfaceSize.x, sh = SurfaceSize.y;
    LayoutTrimming(trims.get(), p.x + (-cx - sw / 2) * sx, p.x + (sw / 2 - cx) * sx,
                   p.y + (-cy - sh / 2) * sy, p.y + (sh / 2 - cy) * sy);
}

// ---------------------------------------------------------------------------------------------
// TPrnNicheSubitem

bool TPrnNicheSubitem::ShowsHeightDimension() {
    // Index 1 is the back face in LayoutNiche; it alone carries the height dimension, in place of
    // the rule that the last of a class does.
    auto* owner = dynamic_cast<scene::TChildList*>(Owner);
    return owner && owner->IndexOf(this) == 1;
}

// ---------------------------------------------------------------------------------------------
// TPrnSchemeNiche

void TPrnSchemeNiche::Create(TObject* owner) {
    TPrnRect::Create(owner);
    KeepAspect = 1;
}

std::string TPrnSchemeNiche::ElementName(std::int32_t number) {
    return SchemeElementName(ElementKind(), number);
}

int TPrnSchemeNiche::FaceCount() {
    return ChildList ? ChildList->Count : 0;
}

TPrnNicheSubitem* TPrnSchemeNiche::Face(int index) {
    if (!ChildList || index < 0 || index >= ChildList->Count) return nullptr;
    return dynamic_cast<TPrnNicheSubitem*>(ChildList->Items[index]);
}

void TPrnSchemeNiche::Clear(const TVec3d&) {
    if (ChildList) ChildList->Clear();
}

TObject* TPrnSchemeNiche::AddFace(std::int32_t, bool) {
    // Both arguments are ignored: a face gets its role from its place in the list, so faces must
    // be added in the order left, back, right, front, top, bottom.
    return Children()->AddNew<TPrnNicheSubitem>();
}

void TPrnSchemeNiche::SizeChanged() {
    TPrnRect::SizeChanged();
    LayoutNiche();
}

void TPrnSchemeNiche::LayoutNiche() {
    TPrnNicheSubitem* f[6];
    // A niche with fewer than six faces, as while they are being added, keeps its present layout.
    for (int i = 0; i < 6; ++i)
        if (!(f[i] = Face(i))) return;
    enum { left, back, right, front, top, bottom };
    const auto fw = [&](int i) { return f[i]->SurfaceSize.x; };
    const auto fh = [&](int i) { return f[i]->SurfaceSize.y; };
    // The unfolded size is in model units, with the sides scaled to the back's height and top and
    // bottom to its width. A back of 1000 by 600, sides of 300 by 600 and top and bottom of 1000
    // by 300 give 1600 by 1200.
    const double a = fw(back), b = fh(back);
    const double unfoldedW = a + b * Ratio(fw(left), fh(left)) + b * Ratio(fw(right), fh(right));
    const double unfoldedH = b + a * Ratio(fh(top), fw(top)) + a * Ratio(fh(bottom), fw(bottom));
    // In a rectangle of 160 by 100 the width allows a scale of 0.1, but the height would then need
    // 120, so the height decides with 100 / 1200. The back face gets 600 times that times 0.95,
    // which is 47.5.
    double g = Ratio(RectSize.x, unfoldedW);
    if (unfoldedH != 0 && g * unfoldedH > RectSize.y) g = RectSize.y / unfoldedH;
    const double l = b * g * 0.95;
    f[back]->SetVisible(true);
    f[back]->PlaceInRange(false, l / 2, -l / 2, -RectSize.x / 2, RectSize.x / 2);
    const TBox3d bb = ItemBoxInParent(f[back]);
    const TVec3d is = f[back]->SchemeImage()->RectSize;
    TBox3d all = bb;
    static const int directions[6][2] = {{-1, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, -1}};
    for (int i = 0; i < 6; ++i) {
        if (i == back) continue;
        TPrnNicheSubitem* face = f[i];
        // The front face is hidden and does not count towards the width of the cross.
        if (i == front) {
            face->SetVisible(false);
            continue;
        }
        face->SetVisible(true);
        const int u = directions[i][0], v = directions[i][1];
        if (v == 0) {
            face->PlaceInRange(false, bb.max.y, bb.min.y, bb.min.x, bb.max.x);
            const double half = face->RectSize.x / 2;
            TVec3d at = face->Position ? face->Position->GetValue() : TVec3d{0, 0, 0};
            // With the back's box starting at -40, a left face 24 wide is centred at -58 and ends
            // at -46, which leaves the gap of 6.
            at.x = u < 0 ? bb.min.x - half - 6 : bb.max.x + half + 6;
            face->SetPositionPoint(at);
        } else {
            // The depth follows the face's own proportions: 1000 by 300 at a back image 80 wide
            // gives 24. The 6 taken off the right end equals the band that the back's height
            // dimension uses. SetBounds gets the upper y before the lower one here, unlike
            // FitToBounds.
            const double depth = is.x * Ratio(fh(i), fw(i));
            if (v > 0)
                face->SetBounds(bb.min.x, bb.max.x - 6, bb.max.y + 6 + depth, bb.max.y, 0, 0);
            else
                face->SetBounds(bb.min.x, bb.max.x - 6, bb.min.y, bb.min.y - 6 - depth, 0, 0);
        }
        Box3dUnionInPlace(all, ItemBoxInParent(face));
    }
    // The niche is as wide as the cross of its shown faces (stored as it is, no new layout).
    if (all.max.x >= all.min.x) RectSize.x = all.max.x - all.min.x;
}

void TPrnSchemeNiche::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmGetPrintPlacements)
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddPlacement(OwningSheet(), ClassOfObject(this), ElementLink);
    TPrnRect::ExecuteCommand(code, params);
}

} // namespace print
