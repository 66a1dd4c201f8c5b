/*
 * Measures, draws and stores texts on a sheet, and packs the children of a ribbon into rows. A
 * text keeps its font size in pixels at the screen's resolution and works out millimetres from it.
 * The setters tell the journal and OnChange only of real changes; they leave the box alone until
 * FitToText sizes it. A ribbon sorts its children, has Trial test one row, then more, and hands
 * the first layout that fits to ApplyLayout. It does so when its size changes and after a handled
 * snapshot command.
 */
#include "print/PrnText.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "print/PrintContext.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"
#include "scene/Cameras.h"
#include "scene/ValueObjects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace print {

using namespace foundation;

namespace {

// The fallback keeps the divisor in TextHeightMM above zero when no resolution is known.
double ScreenDpi() {
    return render::ScreenDpiX > 0 ? render::ScreenDpiX : 96.0;
}

int Sign(std::int32_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

// Bit 16 is set in all cases, and callers that want no wrapping clear it afterwards. Each axis
// adds at most one bit: 0 and 0 give 16 + 1 + 4 = 21, -1 and 0 give 20, and -1 and 1 leave 16.
std::uint32_t TextDrawFlags(std::int32_t horizontal, std::int32_t vertical) {
    std::uint32_t flags = 16;
    flags |= horizontal == 0 ? 1u : horizontal > 0 ? 2u : 0u;
    flags |= vertical == 0 ? 4u : vertical < 0 ? 8u : 0u;
    return flags;
}

// ---------------------------------------------------------------------------------------------
// TPrnText

void TPrnText::Create(TObject* owner) {
    TPrnRect::Create(owner);
    if (HorizontalAlignment == 0 && VerticalAlignment == 0)
        DrawFlags = TextDrawFlags(HorizontalAlignment, VerticalAlignment);
}

void TPrnText::SizeChanged() {
    if (OnChange) OnChange();
    TPrnRect::SizeChanged();
}

void TPrnText::SetText(const std::string& text) {
    // An equal text returns before the journal and the callback. Otherwise the journal is told
    // while the old text is still in place, and OnChange runs once the new one is.
    if (text == Text) return;
    JournalChanged(this);
    Text = text;
    if (OnChange) OnChange();
}

void TPrnText::SetFontSize(std::int32_t size) {
    if (size == FontSize) return;
    JournalChanged(this);
    FontSize = size;
    if (OnChange) OnChange();
}

void TPrnText::SetFontSizeMM(double height) {
    // NaN and infinity are ignored, as lround has no defined result for them. At 96 dpi, 7 mm come
    // to 26.46 and are stored as 26 pixels, which TextHeightMM reads back as about 6.88 mm, so the
    // round trip is not exact.
    if (!std::isfinite(height)) return;
    SetFontSize(static_cast<std::int32_t>(std::lround(ScreenDpi() * height / 25.4)));
}

double TPrnText::TextHeightMM() const {
    return FontSize / ScreenDpi() * 25.4;
}

std::uint32_t TPrnText::LayoutFlags() const {
    // SingleLine is mixed in at each use and not stored in DrawFlags, so the saved flags do not
    // change with it.
    return DrawFlags | (SingleLine ? 0x20u : 0u);
}

void TPrnText::FitToText(double width) {
    // Starts from zero, so without a font the box collapses instead of keeping the size of an
    // earlier text.
    TVec3d extent{0, 0, 0};
    if (render::FontResources)
        if (render::T2DFont* font =
                render::FontResources->GetFont(FontName, FontSize, static_cast<std::uint32_t>(FontStyle)))
            font->MeasureText(Text, LayoutFlags(), width, extent);
    SetSize(extent.x, extent.y, 0);
}

void TPrnText::DrawSelf2D(TPrintContext& context) {
    if (render::T2DRender* r = context.Renderer.get()) {
        const TBox3d b = LocalBox();
        // The alignments are reduced to -1, 0 or 1, and the height goes in as a whole number of
        // half millimetres: 2.6 mm becomes 5.
        r->DrawTextInRect(Text, b.min, b.max, Sign(HorizontalAlignment), Sign(VerticalAlignment), FontName,
                          static_cast<int>(std::lround(TextHeightMM() * 2)),
                          static_cast<std::uint32_t>(FontStyle), Colour, NoTrimming != 0, SingleLine != 0);
    }
    TPrnRect::DrawSelf2D(context);
}

void TPrnText::DrawSelf(render::TRenderPass& pass) {
    render::T2DFont* font =
        render::FontResources
            ? render::FontResources->GetFont(FontName, FontSize, static_cast<std::uint32_t>(FontStyle))
            : nullptr;
    if (font && pass.Context && !Text.empty()) {
        TBox3d box = LocalBox();
        if (pass.Camera) {
            // The box as the view shows the sheet, and the font as large on it as on paper: its
            // height times the view's pixels per millimetre over the screen's.
            const render::TPoint bottom = pass.Context->WorldToScreenPixel(box.min);
            const render::TPoint top = pass.Context->WorldToScreenPixel({box.min.x, box.max.y, box.min.z});
            const double millimetres = box.max.y - box.min.y;
            const double dpi = render::ScreenDpiX > 0 ? render::ScreenDpiX : 96;
            // A turned text (a height label) runs along its box's bottom edge on the screen, centred
            // in the box; the rectangle drawing would lay it out unturned.
            const render::TPoint across = pass.Context->WorldToScreenPixel({box.max.x, box.min.y, box.min.z});
            const double dx = across.X - bottom.X, dy = across.Y - bottom.Y;
            // A box without height would lead to a division by zero in the scale, so its text is
            // not drawn.
            if (millimetres > 0) {
                // A box 10 mm high measures 37.8 pixels at 96 dpi; shown 75.6 pixels high, it
                // gives a scale of 2. The distance is taken along the box's edge, so a turned box
                // is measured correctly too.
                const double scale =
                    std::hypot(top.X - bottom.X, top.Y - bottom.Y) / (millimetres * dpi / 25.4);
                // A slope of more than 1 in 50 counts as turned: over 200 pixels across, a rise of
                // 4 is still level and one of 5 is not.
                if (std::abs(dy) * 50 > std::abs(dx)) {
                    const render::TPoint centre = pass.Context->WorldToScreenPixel(
                        {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, box.min.z});
                    font->DrawRotatedText(pass.Context, Text, {double(centre.X), double(centre.Y), 0},
                                          {dx, dy, 0}, 0, 0, Colour, scale);
                } else {
                    font->DrawInRect(pass.Context, Text, box, LayoutFlags(), Colour, scale);
                }
            }
        } else {
            TMat4d m = LocalMatrix();
            // Drops the translation, so that only the rest of the matrix acts on the box.
            m[3] = TVec4d{0, 0, 0, 1};
            box = Box3dTransformCopy(box, m);
            font->DrawInRect(pass.Context, Text, box, LayoutFlags(), Colour);
        }
    }
    TPrnRect::DrawSelf(pass);
}

void TPrnText::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        w.WriteString(tagPrnFontName, FontName);
        w.WriteInteger(tagPrnFontSize, FontSize);
        w.WriteInteger(tagPrnFontStyle, FontStyle);
        w.WriteCardinal(tagPrnTextColour, Colour);
        WriteInt32Pair(w, tagPrnAlignment, HorizontalAlignment, VerticalAlignment);
        w.WriteString(tagPrnText, Text);
        // Saved beside the alignment because it cannot be worked out from it: table cells and
        // captions clear bit 16 themselves.
        w.WriteCardinal(tagPrnDrawFlags, DrawFlags);
    }
    TPrnRect::WriteClusters(context);
}

int TPrnText::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnFontName: FontName = r.ReadString(); return rrHandled;
    // A size outside 0 to 10000 is pulled to the nearer limit. Like the other records, it is
    // stored directly, without the journal or OnChange.
    case tagPrnFontSize: FontSize = std::clamp(r.GetInteger(), 0, 10000); return rrHandled;
    case tagPrnFontStyle: FontStyle = r.GetInteger(); return rrHandled;
    case tagPrnTextColour: Colour = r.GetCardinal(); return rrHandled;
    case tagPrnAlignment: ReadInt32Pair(r, HorizontalAlignment, VerticalAlignment); return rrHandled;
    case tagPrnText: Text = r.ReadString(); return rrHandled;
    case tagPrnDrawFlags: DrawFlags = r.GetCardinal(); return rrHandled;
    }
    return TPrnRect::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPrnRibbon

void TPrnRibbon::Create(TObject* owner) {
    TPrnRect::Create(owner);
    Children();
}

void TPrnRibbon::SizeChanged() {
    TPrnRect::SizeChanged();
    Arrange();
}

void TPrnRibbon::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // The base goes first, so that Handled is tested after it has had its chance to act on the
    // command.
    TPrnRect::ExecuteCommand(code, params);
    if (code == cmModifySnapshot)
        if (auto* p = dynamic_cast<TModifySnapshotParams*>(params); p && p->Action == 4 && p->Handled)
            Arrange();
}

void TPrnRibbon::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteDouble(tagPrnRibbonGap, Gap);
    TPrnRect::WriteClusters(context);
}

int TPrnRibbon::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnRibbonGap) {
        Gap = FiniteOr0(context.Reader->GetDouble());
        return rrHandled;
    }
    return TPrnRect::ReadCluster(context);
}

namespace {

struct TRibbonRow {
    std::vector<TPrnRect*> Items;
    std::vector<double> Widths;
    double Sum = 0;
    double Height = 0;
    // Width of the row with gaps between the items only: widths 30, 20 and 10 with a gap of 5 give
    // 70.
    double Extent(double gap) const { return (Items.size() - 1.0) * gap + Sum; }
};

struct TRibbonLayout {
    std::vector<TRibbonRow> Rows;
    double RowHeight = 0;
    // Row height to which the layout could grow before it meets the ribbon's width or height.
    double Better = 0;
};

// The width a child takes at row height h: its aspect's width limited to the ribbon's, or the
// ribbon's width.
double WidthAt(TPrnRect* child, double h, double sx) {
    // A child free of its aspect takes a whole row's width. One that keeps it and measures 60 by
    // 40 gets 30 at h = 20; one without height gets 0.
    if (!child->KeepAspect) return sx;
    const double ratio = child->RectSize.y != 0 ? child->RectSize.x / child->RectSize.y : 0.0;
    return std::min(ratio * h, sx);
}

// Fills rows of height h from left to right and answers false as soon as they pass the ribbon's
// bottom. After a failure out may be partly filled and must not be applied. The row count n serves
// only to decide whether the last two rows are evened out.
bool Trial(const std::vector<TPrnRect*>& children, double sx, double sy, double g, int n, double h,
           TRibbonLayout& out) {
    out = TRibbonLayout();
    out.RowHeight = h;
    if (!(h > 0) || !std::isfinite(h)) return false;
    double x = -sx / 2, top = sy / 2;
    out.Rows.emplace_back();
    out.Rows.back().Height = h;
    for (TPrnRect* child : children) {
        if (top < -sy / 2) return false;
        const double w = WidthAt(child, h, sx);
        // A row takes at least one item, so a wide child cannot open one empty row after another.
        if (x + w > sx / 2 && !out.Rows.back().Items.empty()) {
            x = -sx / 2;
            top = top - h - g;
            if (top - h < -sy / 2) return false;
            out.Rows.emplace_back();
            out.Rows.back().Height = h;
        }
        TRibbonRow& row = out.Rows.back();
        row.Items.push_back(child);
        row.Widths.push_back(w);
        row.Sum += w;
        x += w + g;
    }
    if (top - h < -sy / 2) return false;
    const int r = static_cast<int>(out.Rows.size()) - 1;
    // When fewer rows than planned were needed, items move from the end of the last row but one to
    // the front of the last. With no gap, five items 30 wide in a ribbon of 130 fall into 4 and 1;
    // one moves, as 90 is still more than 60, and the result is 3 and 2. With n = 0 this step
    // never runs.
    if (r > 0 && r < n - 1) {
        TRibbonRow& prev = out.Rows[r - 1];
        TRibbonRow& last = out.Rows[r];
        while (prev.Items.size() > 1) {
            const double w = prev.Widths.back();
            if (last.Items.size() * g + last.Sum + w > sx) break;
            const double prevAfter = (prev.Items.size() - 2.0) * g + prev.Sum - w;
            const double lastAfter = last.Items.size() * g + last.Sum + w;
            if (!(prevAfter > lastAfter)) break;
            last.Items.insert(last.Items.begin(), prev.Items.back());
            last.Widths.insert(last.Widths.begin(), w);
            last.Sum += w;
            prev.Items.pop_back();
            prev.Widths.pop_back();
            prev.Sum -= w;
        }
    }
    double widest = 0, heights = 0;
    for (const TRibbonRow& row : out.Rows) {
        widest = std::max(widest, row.Extent(g));
        heights += row.Height;
    }
    const double total = (out.Rows.size() - 1.0) * g + heights;
    // The width sets the scale unless the height is used up sooner. For a ribbon of 200 by 100, a
    // widest row of 100 and a total of 80, the factor 2 would need 160, so it becomes 100 / 80 =
    // 1.25.
    double s = widest > 0 ? sx / widest : 1.0;
    if (total * s > sy && total > 0) s = sy / total;
    out.Better = h * s;
    return true;
}

void ApplyLayout(const TRibbonLayout& layout, double sx, double sy) {
    double heights = 0;
    for (const TRibbonRow& row : layout.Rows)
        heights += row.Height;
    // The spare height is shared equally above, between and below the rows; two rows of 30 in 100
    // leave 13.3 each. The widths below are treated the same way, so Gap matters in Trial but not
    // in the final spacing.
    const double v = (sy - heights) / (layout.Rows.size() + 1.0);
    double centre = sy / 2 - v;
    for (const TRibbonRow& row : layout.Rows) {
        centre -= row.Height / 2;
        const double gap = (sx - row.Sum) / (row.Items.size() + 1.0);
        double cursor = -sx / 2 + gap;
        for (std::size_t i = 0; i < row.Items.size(); ++i) {
            TPrnRect* child = row.Items[i];
            const double w = row.Widths[i];
            JournalChanged(child);
            // The size is written directly and SizeChanged follows only after the move, so the
            // child reacts once, with both its size and its position final.
            child->RectSize = {w, row.Height, 0};
            const TVec3d p = child->Position ? child->Position->GetValue() : TVec3d{0, 0, 0};
            child->SetPositionPoint({cursor + w / 2, centre, p.z});
            cursor += w + gap;
            child->SizeChanged();
        }
        centre -= row.Height / 2 + v;
    }
}

} // namespace

void TPrnRibbon::Arrange() {
    if (!ChildList || ChildList->Count == 0) return;
    // Kind, then class name (bytewise), then the element.
    std::vector<TObject*> order(ChildList->Items.begin(), ChildList->Items.begin() + ChildList->Count);
    auto kindOf = [](TObject* o) {
        auto* b = dynamic_cast<TPrnBase*>(o);
        return b ? b->ElementKind() : 0;
    };
    auto linkOf = [](TObject* o) {
        auto* b = dynamic_cast<TPrnBase*>(o);
        return b ? b->ElementLink : TElementLink();
    };
    // Children that are not print items sort as kind 0 with a default link. The stable sort keeps
    // equal children in their present order, so repeated runs do not shuffle them.
    std::stable_sort(order.begin(), order.end(), [&](TObject* a, TObject* b) {
        if (kindOf(a) != kindOf(b)) return kindOf(a) < kindOf(b);
        const std::string ca = a->ClassName(), cb = b->ClassName();
        if (ca != cb) return ca < cb;
        return linkOf(a) < linkOf(b);
    });
    // Arrange runs at every size change, so the list and the journal are touched only when the
    // order really differs.
    if (!std::equal(order.begin(), order.end(), ChildList->Items.begin())) {
        JournalChanged(ChildList);
        std::copy(order.begin(), order.end(), ChildList->Items.begin());
        ChildList->Changed();
    }
    std::vector<TPrnRect*> rects;
    for (TObject* o : order)
        if (auto* r = dynamic_cast<TPrnRect*>(o)) rects.push_back(r);
    if (rects.empty()) return;
    const double sx = RectSize.x, sy = RectSize.y, g = Gap;
    TRibbonLayout layout;
    // Few rows mean high ones, so the largest height that fits is found first. With a height of
    // 100 and a gap of 10, one row gets 100, two get 45 and three 26.7. If even ten rows do not
    // fit, the children keep their sizes and places.
    for (int n = 1; n <= 10; ++n) {
        const double h = (sy - (n - 1) * g) / n;
        if (!Trial(rects, sx, sy, g, n, h, layout)) continue;
        // The scaling also stretched the gaps, which in fact stay fixed, and wider items may wrap
        // differently. The grown height is therefore tried afresh, and the first layout stands if
        // that fails.
        if (layout.Better != h) {
            TRibbonLayout better;
            if (Trial(rects, sx, sy, g, 0, layout.Better, better)) layout = better;
        }
        ApplyLayout(layout, sx, sy);
        return;
    }
}

} // namespace print
