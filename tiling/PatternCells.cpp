/*
 * Implements what patterns built of several sub-tiles have in common: layout, the interactive
 * preview, cloning into wall rows and comparison; it also fills the pattern library and registers
 * the classes. A change of tile or orientation clears LayoutValid, and EnsureLayout arranges the
 * sub-tiles again at the library's gap before the preview measures or hits them. The preview image
 * is cached apart from that flag, so code that alters what the preview shows has to call
 * FreePreviewCache as well. Clones are arranged anew at the gap of their row.
 */
#include "tiling/PatternCells.h"

#include "catalogue/TileLib.h"
#include "foundation/BoundingBox.h"
#include "foundation/Canvas.h"
#include "foundation/ClassRegistry.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "geometry/ContourDrawing.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"
#include "tiling/BlockPatterns.h"
#include "tiling/ContourPatterns.h"
#include "tiling/DecorPatterns.h"
#include "tiling/GridPatterns.h"
#include "ui/LogHooks.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

namespace tiling {

using namespace foundation;

namespace {

// Both kinds of matrix multiply row vectors, so the x and y parts of rows 0, 1 and 3 carry over in
// order, row 3 being the translation; z is dropped.
QTransform ToQTransform(const TMat4d& m) {
    return QTransform(m[0].x, m[0].y, m[1].x, m[1].y, m[3].x, m[3].y);
}

// The line canvas of the contour drawing on a painter, with its pen.
class TPainterCanvas : public ICanvas {
public:
    explicit TPainterCanvas(QPainter& painter) : painter_(painter) {}
    void MoveTo(std::int32_t x, std::int32_t y) override { at_ = QPoint(x, y); }
    void LineTo(std::int32_t x, std::int32_t y) override {
        const QPoint to(x, y);
        painter_.drawLine(at_, to);
        at_ = to;
    }

private:
    QPainter& painter_;
    QPoint at_;
};

bool DirectionIs(const TVec3d& v, double x, double y) {
    return v.x == x && v.y == y && v.z == 0;
}

// The source stands for the tile where there is one, so IsSamePattern compares cells by source
// first and by tile only without one.
TObject* TileKeyOf(TPatternRowCell* c) {
    return c->Source ? c->Source : static_cast<TObject*>(c->Tile);
}

} // namespace

TPreviewColours PreviewColoursOf(const QPalette& palette, QPalette::ColorRole background) {
    TPreviewColours c;
    c.Background = palette.color(background);
    c.Highlight = palette.color(QPalette::Highlight);
    return c;
}

bool PreviewShiftHeld() {
    // A negative key state has its high bit set, which means the key is down.
    return services::LoggedGetKeyState(ui::VK_SHIFT) < 0;
}

// ---------------------------------------------------------------------------------------------
// Cell state

void TDynamicCell::Assign(TBaseObject* source) {
    TGroupRowCell::Assign(source);
    if (auto* s = dynamic_cast<TDynamicCell*>(source)) {
        LayoutValid = s->LayoutValid;
        FreePreviewCache();
    }
}

int TDynamicCell::ReadCluster(TClusterReadContext& context) {
    // A read pattern keeps the layout the file holds.
    LayoutValid = true;
    return TGroupRowCell::ReadCluster(context);
}

void TDynamicCell::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // Asked for whole tiles, an uncut pattern adds itself as one item and does not pass the
    // request on. Requests for single tiles or for selected ones go to the base class, as does any
    // command once CutMark is set.
    if (code == cmGetTiles && !CutMark)
        if (auto* p = dynamic_cast<TGetTilesParams*>(params); p && !p->SingleTiles && !p->SelectedOnly) {
            if (p->Tiles) p->Tiles->Add(this);
            return;
        }
    TGroupRowCell::ExecuteCommand(code, params);
}

void TDynamicCell::CollectBatchGeometry(scene::TBatchContext& batch) {
    TTileArea* band = BandOf();
    for (int i = 0; i < SubCells->Count; ++i) {
        TPatternRowCell* sub = Sub(i);
        if (!sub) {
            if (auto* other = SubCells->SceneItem(i)) scene::CollectBatches(other, batch);
            continue;
        }
        // As the scene collects an object's batches: its light, its geometry, its children.
        sub->UpdateLightPosition(batch.Light);
        if (sub->Visible) sub->CollectBatchGeometryIn(batch, band);
        sub->CollectChildBatches(batch);
    }
    // TRowCell's version is called directly, past TGroupRowCell, as the sub-cells have been
    // collected above.
    TRowCell::CollectBatchGeometry(batch);
}

bool TDynamicCell::TrimByLine(const TVec3d& point, const TVec3d& direction) {
    bool any = false;
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) {
            const TMat4d& inv = sub->LocalInverseMatrix();
            // The line goes into the sub-tile's own coordinates: the point with the translation,
            // the direction with the 3x3 part only. The call stands left of || so that a sub-tile
            // is trimmed even after an earlier one returned true.
            any = sub->TrimByLine(Vec3dTransformPoint(point, inv),
                                  Vec3dTransformByMat3d(direction, Mat4dToMat3d(inv))) ||
                  any;
        }
    return any;
}

// ---------------------------------------------------------------------------------------------
// Defaults of the slots

void TDynamicCell::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                             const TVec3d& direction, const TVec3d& perpendicular) {
    TBox3d b = GetPatternBounds(gap);
    if (IsEmptyBox(b)) b = {{0, 0, 0}, {0, 0, 0}};
    // Directions at other angles take the plain x and y extents too; the transform below is
    // reached only with direction (0, 1) or perpendicular (1, 0).
    if ((DirectionIs(direction, 1, 0) && DirectionIs(perpendicular, 0, 1)) ||
        (!DirectionIs(direction, 0, 1) && !DirectionIs(perpendicular, 1, 0))) {
        stepVector = {b.max.x - b.min.x, 0, 0};
        heightVector = {0, b.max.y - b.min.y, 0};
        return;
    }
    // For a 40 by 20 box with direction (0, 1) and perpendicular (1, 0) the transformed box is 20
    // by 40, so the step is (0, 20) and the height (40, 0).
    TMat3d m{};
    m[0] = direction;
    m[1] = perpendicular;
    m[2] = {0, 0, 1};
    Box3dTransformByMat3d(b, m);
    stepVector = Vec3dScale(direction, b.max.x - b.min.x);
    heightVector = Vec3dScale(perpendicular, b.max.y - b.min.y);
}

TBox3d TDynamicCell::GetPatternBounds(double) {
    return PlacedSubTileBounds();
}

void TDynamicCell::InitSubTiles() {
    for (int i = 0; i < SubTileCount(); ++i) {
        PrepareSubTile(i);
        InitSubTile(i, InitialSubTileBox(i), InitialOrientation(i));
    }
}

void TDynamicCell::DrawEmptySubTile(QPainter& canvas, int, const QRectF& screenBox) {
    canvas.drawRect(screenBox);
}

void TDynamicCell::PutTileInSlot(int slot, catalogue::TTilePattern* tile) {
    for (int i = 0; i < SubTileCount(); ++i)
        if (SlotOfSubTile(i) == slot) PutTile(i, tile);
}

TBox3d TDynamicCell::InitialSubTileBox(int) {
    return {{-0.2, -0.2, 0}, {0.2, 0.2, 0}};
}

void TDynamicCell::PreviewClick(int button, double x, const QRectF& previewRect, double y) {
    TurnInPreview(
        button, x, previewRect, y, [this](int i) { return SlotOfSubTile(i); }, false);
}

bool TDynamicCell::PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect,
                                   bool put, bool mark, double y) {
    return DropInPreview(tile, x, previewRect, put, mark, y, [this](int i) { return SlotOfSubTile(i); });
}

bool TDynamicCell::IsComplete() {
    // The count is compared as well because sub-tiles are made on demand: an empty list would pass
    // AllSubTilesHaveTiles.
    return SubCells->Count == SubTileCount() && AllSubTilesHaveTiles();
}

// ---------------------------------------------------------------------------------------------
// Sub-tiles and layout

TPatternRowCell* TDynamicCell::Sub(int index) const {
    if (index < 0 || index >= SubCells->Count) return nullptr;
    return dynamic_cast<TPatternRowCell*>(SubCells->Items[index]);
}

TVec3d TDynamicCell::SubSize(int index) {
    TPatternRowCell* sub = Sub(index);
    if (!sub) return {0, 0, 0};
    // Measured after rotation: a 30 by 20 tile turned by a quarter gives 20 by 30, the space it
    // takes in the pattern.
    const TBox3d b = sub->RotatedBox();
    if (IsEmptyBox(b)) return {0, 0, 0};
    return {b.max.x - b.min.x, b.max.y - b.min.y, 0};
}

bool TDynamicCell::SubHasTile(int index) {
    TPatternRowCell* sub = Sub(index);
    return sub && sub->Tile;
}

void TDynamicCell::PlaceSubTile(int index, double x, double y) {
    if (TPatternRowCell* sub = Sub(index)) {
        const TVec3d p{x, y, 0};
        if (!Vec3dEquals(sub->Position->GetValue(), p)) sub->Position->SetPoint(p);
    }
}

void TDynamicCell::InitSubTile(int index, const TBox3d& box, std::int32_t code, bool eighth) {
    TPatternRowCell* sub = SubTile(index, false);
    if (!sub) return;
    sub->SetBox(box);
    if (eighth)
        sub->SetOrientation45(code);
    else
        sub->SetOrientation(code);
}

void TDynamicCell::PutTile(int index, catalogue::TTilePattern* tile) {
    if (TPatternRowCell* sub = SubTile(index, false)) {
        sub->SetTile(tile);
        if (sub->CutContour) sub->SetCutEnabled(false);
    }
}

// Takes the positions as they stand and arranges nothing, unlike SubTileBounds. By default the
// steps of a clone therefore follow the gap it was arranged at.
TBox3d TDynamicCell::PlacedSubTileBounds() {
    TBox3d box = EmptyBox3d;
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) Box3dUnionInPlace(box, sub->BoxUnder(IdentityMat4d));
    return box;
}

// Fetching index 3 from an empty list first makes sub-tiles 0 to 3; an index at or past
// SubTileCount gives null. Unless keepLayout is set, the fetch itself counts as a change and
// clears LayoutValid.
TPatternRowCell* TDynamicCell::SubTile(int index, bool keepLayout) {
    if (index < 0 || index >= SubTileCount()) return nullptr;
    while (SubCells->Count <= index)
        SubCells->AddNew<TPatternRowCell>();
    if (!keepLayout) LayoutValid = false;
    return Sub(index);
}

void TDynamicCell::EnsureLayout() {
    if (LayoutValid) return;
    ArrangeSubTiles(LibraryLayoutGap);
    // Set after arranging, since an arrangement that fetches sub-tiles through SubTile can clear
    // the flag.
    LayoutValid = true;
}

TBox3d TDynamicCell::SubTileBounds() {
    EnsureLayout();
    return PlacedSubTileBounds();
}

bool TDynamicCell::AllSubTilesHaveTiles() {
    for (int i = 0; i < SubCells->Count; ++i) {
        TPatternRowCell* sub = Sub(i);
        if (!sub || !sub->Tile) return false;
    }
    return true;
}

void TDynamicCell::SetSlotTile(int slot, catalogue::TTilePattern* tile) {
    FreePreviewCache();
    PutTileInSlot(slot, tile);
    LayoutValid = false;
    EnsureLayout();
}

void TDynamicCell::ClearSubTileSelection() {
    FreePreviewCache();
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) sub->Selected = 0;
}

void TDynamicCell::FreePreviewCache() {
    PreviewCache.reset();
}

// ---------------------------------------------------------------------------------------------
// Preview

TMat4d TDynamicCell::PreviewTransform(const QRectF& rectIn) {
    const QRectF rect = rectIn.adjusted(1, 1, -1, -1);
    const TBox3d b = SubTileBounds();
    if (IsEmptyBox(b)) return IdentityMat4d;
    const double w = b.max.x - b.min.x, h = b.max.y - b.min.y;
    // The smaller of the two scales wins. In a 100 by 100 area, bounds of 20 by 40 start with 5,
    // which would be 200 high, and end with 2.5; bounds of 40 by 20 keep the 2.5 from the width.
    double s = w > 0 ? rect.width() / w : 0;
    if (h > 0 && rect.height() < h * s) s = rect.height() / h;
    if (!std::isfinite(s)) s = 0;
    const TVec3d centre{(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, 0};
    const TVec3d screenCentre{rect.center().x(), rect.center().y(), 0};
    // Order matters: the centre goes to the origin, then the scale applies with y turned over
    // because screen y runs downwards, then the result moves to the middle of the preview. The
    // zero scale flattens z.
    return Mat4dMultiply(Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(centre)), Mat4dMakeScale({s, -s, 0})),
                         Mat4dMakeTranslation(screenCentre));
}

QRectF TDynamicCell::SubTileScreenBox(int index, const TMat4d& transform) {
    TPatternRowCell* sub = Sub(index);
    if (!sub) return {};
    const TBox3d b = sub->BoxUnder(transform);
    return QRectF(QPointF(b.min.x, b.min.y), QPointF(b.max.x, b.max.y));
}

int TDynamicCell::SubTileAt(double x, double y, const QRectF& previewRect) {
    const TMat4d t = PreviewTransform(previewRect);
    // The edges count as inside, so a point on a shared edge goes to the sub-tile with the lower
    // index; -1 means none was hit.
    for (int i = 0; i < SubCells->Count; ++i) {
        const QRectF r = SubTileScreenBox(i, t);
        if (Sub(i) && x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom()) return i;
    }
    return -1;
}

void TDynamicCell::DrawPatternPreview(QPainter& canvas, const QRectF& rect, bool highlight,
                                      const TPreviewColours& colours) {
    const TMat4d t = PreviewTransform(rect);
    canvas.fillRect(rect, colours.Background);
    QColor mark = colours.Highlight;
    mark.setAlpha(0x7F);
    // The picture's top row lies at the tile's top (+y), as in the 3D view.
    const TMat4d upright = Mat4dMakeScale({1, -1, 1});
    // Each tile's picture is looked up once for the whole preview, with where it goes in its tile.
    struct TPicture {
        QImage Image;
        QRectF Target;
    };
    std::map<catalogue::TTileInfo*, TPicture> pictures;
    // The pictures are drawn smoothed, each under its own transform on top of the canvas's; the
    // rest is drawn under the canvas's own.
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform base = canvas.transform();
    bool placed = false;
    // Consecutive pictures need no restore, as each sets its full transform from base. Whatever
    // draws in the canvas's own coordinates has to call this first.
    auto unplace = [&] {
        if (placed) canvas.setTransform(base);
        placed = false;
    };
    for (int i = 0; i < SubCells->Count; ++i) {
        TPatternRowCell* sub = Sub(i);
        if (!sub) continue;
        const TMat4d placement = Mat4dMultiply(sub->LocalMatrix(), t);
        const QRectF screenBox = SubTileScreenBox(i, t);
        if (sub->Tile && sub->Tile->Tile) {
            catalogue::TTileInfo* tile = sub->Tile->Tile;
            auto picture = pictures.find(tile);
            if (picture == pictures.end()) {
                QImage image = tile->Images && tile->Images->Count > 0 ? tile->FirstPicture() : QImage();
                const QRectF target = tile->PictureRect(image);
                picture = pictures.emplace(tile, TPicture{std::move(image), target}).first;
            }
            if (!picture->second.Target.isNull()) {
                // Applied from left to right: upright inside the tile, the tile's place in the
                // preview, the canvas's own transform. The preview transform turns y over, and
                // upright turns it back so the picture is not mirrored.
                canvas.setTransform(ToQTransform(Mat4dMultiply(upright, placement)) * base);
                canvas.drawImage(picture->second.Target, picture->second.Image);
                placed = true;
            }
        } else {
            unplace();
            if (sub->CutContour && sub->CutContour->Count > 0) {
                TPainterCanvas lines(canvas);
                geometry::DrawOnCanvas(*sub->CutContour, lines, &placement);
            } else {
                DrawEmptySubTile(canvas, i, screenBox);
            }
        }
        if (highlight && sub->Selected) {
            unplace();
            canvas.fillRect(screenBox.adjusted(1, 1, -1, -1), mark);
        }
    }
    canvas.restore();
}

void TDynamicCell::DrawCachedPatternPreview(QPainter& canvas, const QRect& rect, bool highlight,
                                            const TPreviewColours& colours) {
    EnsureLayout();
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // Changes of tile, orientation or selection are not noticed here; only a missing image or a
    // different size, highlight or colour set redraws. Methods that change sub-tiles for the
    // preview drop the cache themselves.
    if (!PreviewCache || PreviewCache->size() != rect.size() || cacheHighlight_ != highlight ||
        !(cacheColours_ == colours)) {
        // On an opaque background the picture is opaque (and copied without blending); one that is
        // not lies on nothing.
        const bool opaque = colours.Background.alpha() == 255;
        PreviewCache = std::make_unique<QImage>(rect.size(), opaque ? QImage::Format_RGB32
                                                                    : QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. An opaque background covers them all, a translucent
        // one would blend with them.
        if (!opaque) PreviewCache->fill(Qt::transparent);
        QPainter p(PreviewCache.get());
        // A new painter starts with a default pen and brush; without the canvas's own, empty
        // sub-tiles would look different in the cached picture.
        p.setPen(canvas.pen());
        p.setBrush(canvas.brush());
        DrawPatternPreview(p, QRectF(0, 0, rect.width(), rect.height()), highlight, colours);
        cacheHighlight_ = highlight;
        cacheColours_ = colours;
    }
    canvas.drawImage(rect.topLeft(), *PreviewCache);
}

void TDynamicCell::TurnInPreview(int button, double x, const QRectF& previewRect, double y,
                                 const TGroupOf& groupOf, bool eighth) {
    if (button != 1) return;
    FreePreviewCache();
    EnsureLayout();
    const int hit = SubTileAt(x, y, previewRect);
    if (hit < 0) return;
    auto turn = [eighth](TPatternRowCell* sub) {
        // Steps of two modulo eight keep even and odd codes apart: 0, 2, 4, 6 and back to 0, or 1,
        // 3, 5, 7 and back to 1.
        const std::int32_t code = (sub->Orientation + 2) % 8;
        if (eighth)
            sub->SetOrientation45(code);
        else
            sub->SetOrientation(code);
    };
    if (PreviewShiftHeld()) {
        turn(Sub(hit));
    } else {
        const int group = groupOf(hit);
        for (int i = 0; i < SubCells->Count; ++i)
            if (Sub(i) && groupOf(i) == group) turn(Sub(i));
    }
    // A turned tile that is not square takes other space, so the sub-tiles are placed again at
    // once.
    LayoutValid = false;
    EnsureLayout();
}

bool TDynamicCell::DropInPreview(catalogue::TTilePattern* tile, double x, const QRectF& previewRect, bool put,
                                 bool mark, double y, const TGroupOf& groupOf) {
    FreePreviewCache();
    const bool shift = PreviewShiftHeld();
    EnsureLayout();
    // Old marks go before the hit test, so moving off the sub-tiles clears the marking even though
    // the call then returns false.
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) sub->Selected = 0;
    const int hit = SubTileAt(x, y, previewRect);
    if (hit < 0) return false;
    const int group = groupOf(hit);
    // Putting gives the tile to the hit group, or with Shift to the hit sub-tile alone; without
    // put the same choice only sets or clears marks and the layout stays.
    if (put) {
        if (shift) {
            PutTile(hit, tile);
        } else {
            RestartRotation(hit);
            for (int i = 0; i < SubCells->Count; ++i)
                if (groupOf(i) == group) PutTile(i, tile);
        }
        LayoutValid = false;
        EnsureLayout();
    } else if (shift) {
        Sub(hit)->Selected = mark ? 1 : 0;
    } else {
        for (int i = 0; i < SubCells->Count; ++i)
            if (Sub(i) && groupOf(i) == group) Sub(i)->Selected = mark ? 1 : 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The tile source

TDynamicCell* TDynamicCell::ClonePatternCell(TObject* owner, std::int32_t orientation,
                                             const TVec3d& perpendicular, const TVec3d& direction,
                                             const TVec3d& heightVector, const TVec3d& stepVector,
                                             bool axisAligned, double gap) {
    // The class is that of the object itself, so a subclass clones as its own kind. In a child
    // list the list makes the cell; otherwise it is created with the given owner. A result that is
    // no TDynamicCell is freed.
    const TBaseClass& cls = *ClassOfObject(this);
    TBaseObject* made = nullptr;
    if (auto* list = dynamic_cast<scene::TChildList*>(owner))
        made = list->AddNew(cls);
    else
        made = cls.Create(owner);
    auto* copy = dynamic_cast<TDynamicCell*>(made);
    if (!copy) {
        FreeObject(made);
        return nullptr;
    }
    copy->Assign(this);
    // The preview's marks stay with the source.
    copy->Selected = 0;
    for (int i = 0; i < copy->SubCells->Count; ++i)
        if (TPatternRowCell* sub = copy->Sub(i)) sub->Selected = 0;
    // The source may be arranged at the library's gap, so the copy needs its own arrangement; the
    // flag set after it keeps EnsureLayout from going back to the library's.
    copy->ArrangeSubTiles(gap);
    copy->LayoutValid = true;
    if (axisAligned) {
        // The step is measured on the copy at its gap and the given one is not used; across is
        // thrown away. With heightVector (0, 20, 0) the cell moves by (0, 10, 0), half a row.
        TVec3d across, step;
        copy->CellSteps(orientation, across, gap, step, direction, perpendicular);
        copy->SetStepVector(step);
        copy->MoveBy(Vec3dScale(heightVector, 0.5));
    } else {
        copy->SetStepVector(stepVector);
    }
    return copy;
}

TObject* TDynamicCell::NewCell(TObject* owner, std::int32_t orientation, const TVec3d& perpendicular,
                               const TVec3d& direction, const TVec3d& heightVector, const TVec3d& stepVector,
                               bool axisAligned, double gap) {
    return ClonePatternCell(owner, orientation, perpendicular, direction, heightVector, stepVector,
                            axisAligned, gap);
}

void TDynamicCell::GetRowVectors(std::int32_t orientation, TVec3d& heightVector, const TVec3d& perpendicular,
                                 const TVec3d& direction, TVec3d& stepVector, double gap) {
    CellSteps(orientation, heightVector, gap, stepVector, direction, perpendicular);
}

// The width of the first sub-tile's tile as the tile itself gives it, before any turning; 0 while
// no tile is set.
double TDynamicCell::GetCellPitch(std::int32_t) {
    TPatternRowCell* first = Sub(0);
    return first && first->Tile && first->Tile->Tile ? first->Tile->Tile->Width : 0.0;
}

bool TDynamicCell::IsWide() {
    const TBox3d b = PlacedSubTileBounds();
    // An empty pattern and a square one count as wide; 20 by 40 does not.
    if (IsEmptyBox(b)) return true;
    return b.max.y - b.min.y <= b.max.x - b.min.x;
}

bool TDynamicCell::GetBounds(TBox3d& box, double gap) {
    box = GetPatternBounds(gap);
    return !IsEmptyBox(box);
}

bool TDynamicCell::IsSamePattern(ITilePattern* other) {
    auto* o = other ? dynamic_cast<TDynamicCell*>(other->GetSourceObject()) : nullptr;
    if (!o) return false;
    const TBaseClass* mine = ClassOfObject(this);
    const TBaseClass* theirs = ClassOfObject(o);
    if (!mine || !theirs || (!mine->InheritsFrom(*theirs) && !theirs->InheritsFrom(*mine))) return false;
    if (SubCells->Count != o->SubCells->Count) return true;
    for (int i = 0; i < SubCells->Count; ++i) {
        TPatternRowCell* a = Sub(i);
        TPatternRowCell* b = o->Sub(i);
        // Sub-tiles are compared in list order by orientation and tile key, not by position. Two
        // missing ones match, a single missing one does not.
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (a->Orientation != b->Orientation || TileKeyOf(a) != TileKeyOf(b)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The library

void TPatternLibrary::Create(TObject* owner) {
    // The base is created before children are added, and the order of the calls below is the order
    // in which the library receives its patterns.
    TChildList::Create(owner);
    auto add = [this](TDynamicCell* pattern) { AddChild(pattern); };
    add(TDynamicCell::CreateForLibrary<TX2Pattern>(this));
    add(TDynamicCell::CreateForLibrary<TX4Pattern>(this));
    add(TDynamicCell::CreateForLibrary<TX16Pattern>(this));
    add(TDynamicCell::CreateForLibrary<TX16bPattern>(this));
    add(TDynamicCell::CreateForLibrary<TX12aPattern>(this));
    add(TDynamicCell::CreateForLibrary<TX8bPattern>(this));
    add(TDynamicCell::CreateForLibrary<TX6aPattern>(this));
    add(TDynamicCell::CreateForLibrary<TX8aPattern>(this));
    add(TDynamicCell::CreateForLibrary<TX36Pattern>(this));
    add(TDynamicCell::CreateForLibrary<TXCuttedDecorPattern>(this));
    add(TDynamicCell::CreateForLibrary<TXCuttedDecorPattern90>(this));
    add(TDynamicCell::CreateForLibrary<TBrickEffectPattern>(this));
}

void RegisterPatternClasses() {
    // This list is kept apart from the library's: TX12Pattern, for one, is registered here but is
    // not added to the library, so a new library pattern has to be entered in both.
    RegisterBaseClasses<TDynamicCell, TX2Pattern, TX2PatternA, TX4Pattern, TX12Pattern, TX12aPattern,
                        TX16Pattern, TX16bPattern, TX6aPattern, TX8aPattern, TX8bPattern, TX36Pattern,
                        TDebugPattern, TBrickEffectPattern, TXCuttedDecorPattern, TXCuttedDecorPattern90,
                        TXUserGridPattern, TVShevronPattern, TVPlinthPattern, TVBrickPattern, TVMixPattern,
                        TPelvaroPattern, TMosaicStonePattern, TMosaicOstranePattern, TMosaicPattern,
                        TTremselPattern>();
}

} // namespace tiling
