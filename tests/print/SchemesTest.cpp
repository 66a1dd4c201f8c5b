// Surface schemes laid out over a known fitted box: the wall's bands for its width, height and
// trimming dimensions, the switches, the preview copy, a surface seen edge-on; the floor's plan
// dimensions mapped about the surface centre; the niche's cross of faces; which scheme carries the
// height dimension; names, records, placements and the element classes of kinds 1, 2 and 40.
#include "PrintTestSupport.h"

#include "catalogue/UnitsService.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "scene/ValueObjects.h"

#include <cmath>
#include <typeinfo>

namespace {

using namespace printtest;

// Counts hidden items along with visible ones, which VisibleAttached would leave out. The type
// match is exact, so an item of a derived class does not count. A missing Attached list gives 0,
// and the null check on an entry has to come before typeid, which throws bad_typeid when it
// dereferences a null pointer.
template <class T>
int AttachedCount(TPrnBase* item) {
    int n = 0;
    for (int i = 0; item->Attached && i < item->Attached->Count; ++i)
        n += item->Attached->Items[i] && typeid(*item->Attached->Items[i]) == typeid(T);
    return n;
}

// Compares the whole name, trailing blanks included, and returns the first match. A null result
// means no such dimension, so callers assert on it before they read vertices.
TPrnCaptionDimension* Named(const std::vector<TPrnCaptionDimension*>& dims, const std::string& name) {
    for (TPrnCaptionDimension* d : dims)
        if (d->Name == name) return d;
    return nullptr;
}

// The x or y range of a dimension's six vertices.
void Range(TPrnDimension* d, int axis, double& lo, double& hi) {
    // The range starts inverted, so the first vertex replaces both ends. A dimension without
    // vertices would leave lo above hi.
    lo = 1e300, hi = -1e300;
    for (const TVec3d& v : d->Vertices()) {
        const double c = axis == 0 ? v.x : v.y;
        lo = std::min(lo, c), hi = std::max(hi, c);
    }
}

// The value is in the parent's coordinates, which is why the tests can compare an image's or
// caption's position directly with the vertices of dimensions attached to the same scheme.
TVec3d PositionOf(TPrnRect* item) {
    return item->Position->GetValue();
}

// Fixture that owns one page rectangle and fills it with schemes of known proportions.
// ShowDimensions() and ShowTrimming() return references to state that outlives a test, so both
// set-up and tear-down put them back to dimensions on, trimming off.
class Schemes : public ::testing::Test {
protected:
    TOwned<TPrnRect> page;

    void SetUp() override {
        SetUpPrinting();
        ShowDimensions() = true;
        ShowTrimming() = false;
        page.reset(TBaseObject::New<TPrnRect>(nullptr));
    }
    void TearDown() override {
        page.reset();
        ShowDimensions() = true;
        ShowTrimming() = false;
    }
    // A scheme of a 3 x 2.5 m surface seen through a camera box of the same size, its image 120 x
    // 100 mm, added after the page's other items.
    template <class T>
    T* Scheme(const std::string& name, TPrnRect* holder = nullptr) {
        // Without a holder the scheme goes to the end of the page's children. That order matters:
        // the last scheme of a class is the one that carries the height dimension.
        auto* s = (holder ? holder : page.get())->Children()->template AddNew<T>();
        TPrnSchemeImage* image = s->SchemeImage();
        // The box is 3 x 2.5 m centred on the origin and the image is 120 x 100 mm, so both axes
        // have the same scale of 40 mm per metre and the aspect is 1.2. The expected image widths
        // below rest on that ratio.
        image->FittedBox = {{-1.5, -1.25, 0}, {1.5, 1.25, 0}};
        image->SetSize(120, 100, 0);
        // The arguments are the surface's width, height and depth, then the x, y and z of its
        // centre.
        s->SetSurfaceGeometry(3.0, 2.5, 0, 0, 0, 0);
        s->SetName(name);
        return s;
    }
    static double CaptionHeight(TPrnSchemeItem* s) {
        // The caption's height comes from the text itself, so the tests compute with it instead of
        // a fixed number. at(0) throws when no caption is visible, which makes the helper unfit
        // for preview copies and floors with a plan.
        return VisibleAttached<TPrnCaptionText>(s).at(0)->TextHeightMM();
    }
};

TEST_F(Schemes, AWallWithItsHeightDimensionGetsTheBottomAndTheRightBand) {
    auto* wall = Scheme<TPrnSchemeWallItem>("Wall 1");
    // The bounds are 200 mm wide and 160 mm high, with the top passed before the bottom.
    wall->SetBounds(-100, 100, 80, -80, 0, 0);
    const double t = CaptionHeight(wall);
    TPrnSchemeImage* image = wall->SchemeImage();
    const double iw = image->RectSize.x, ih = image->RectSize.y;
    // Height is the limiting side. The bottom band takes 6 mm and the caption takes t + 0.5 mm, so
    // at most 153.5 mm are left, and 153.5 * 1.2 = 184.2 mm of width fits into the 194 mm beside
    // the right band.
    EXPECT_NEAR(ih, 160 - 6 - t - 0.5, 1e-9);
    EXPECT_NEAR(iw, ih * 1.2, 1e-9);
    // The wall shrinks to its contents and does not keep the full 200 mm of the bounds.
    EXPECT_NEAR(wall->RectSize.x, iw + 6, 1e-9);
    EXPECT_NEAR(wall->RectSize.y, ih + 6 + t + 0.5, 1e-9);
    const double w = wall->RectSize.x, h = wall->RectSize.y;

    const std::vector<TPrnCaptionDimension*> dims = VisibleAttached<TPrnCaptionDimension>(wall);
    ASSERT_EQ(dims.size(), 2u);
    const catalogue::IUnits& units = catalogue::Units();
    // Dimensions are looked up by their formatted value, so the test follows the units in force.
    // The surface's two sides differ, 3.0 and 2.5, which keeps the names apart.
    TPrnCaptionDimension* width = Named(dims, units.FormatValue(3.0, true));
    TPrnCaptionDimension* height = Named(dims, units.FormatValue(2.5, true));
    ASSERT_NE(width, nullptr);
    ASSERT_NE(height, nullptr);
    double lo, hi;
    // The width dimension spans the image's width in the bottom 6 mm band.
    Range(width, 1, lo, hi);
    EXPECT_NEAR(lo, -h / 2, 1e-9);
    EXPECT_NEAR(hi, -h / 2 + 6, 1e-9);
    Range(width, 0, lo, hi);
    // The image is not centred in the wall, because the bands lie at the bottom and the right, so
    // its own position has to enter the expected ranges.
    const TVec3d p = PositionOf(image);
    EXPECT_NEAR(lo, p.x - iw / 2, 1e-9);
    EXPECT_NEAR(hi, p.x + iw / 2, 1e-9);
    // The height dimension spans the image's height in the right 6 mm band.
    Range(height, 0, lo, hi);
    EXPECT_NEAR(lo, w / 2 - 6, 1e-9);
    EXPECT_NEAR(hi, w / 2, 1e-9);
    Range(height, 1, lo, hi);
    EXPECT_NEAR(lo, p.y - ih / 2, 1e-9);
    EXPECT_NEAR(hi, p.y + ih / 2, 1e-9);
    // The caption over the image carries the name.
    TPrnCaptionText* caption = VisibleAttached<TPrnCaptionText>(wall).at(0);
    EXPECT_EQ(caption->Text, "Wall 1");
    EXPECT_NEAR(PositionOf(caption).y, h / 2 - t / 2, 1e-9);
}

TEST_F(Schemes, OfTwoWallsOnlyTheLastCarriesTheHeightAndABottomTrimmingGetsTheNarrowBand) {
    auto* first = Scheme<TPrnSchemeWallItem>("Wall 1");
    auto* last = Scheme<TPrnSchemeWallItem>("Wall 2");
    // The last wall is laid out before the first. The height dimension must follow the order of
    // the page's children and not the order in which bounds are set.
    last->SetBounds(-100, 100, 80, -80, 0, 0);
    first->SetBounds(-100, 100, 80, -80, 0, 0);
    EXPECT_EQ(VisibleAttached<TPrnCaptionDimension>(last).size(), 2u);
    ASSERT_EQ(VisibleAttached<TPrnCaptionDimension>(first).size(), 1u);
    EXPECT_EQ(VisibleAttached<TPrnCaptionDimension>(first)[0]->Name,
              catalogue::Units().FormatValue(3.0, true));
    EXPECT_NEAR(first->RectSize.x, first->SchemeImage()->RectSize.x, 1e-9) << "no right band";

    // Trimming on with a cut row at the bottom only.
    ShowTrimming() = true;
    // Side 2 is the bottom and 0.12 is in metres of the surface. The refresh command is sent
    // before anything is measured, so that the new switch and the reported cut are both part of
    // the layout being read.
    first->ReportTrim(2, 0.12);
    TModifyPrintObjectParams refresh;
    refresh.Operation = 2;
    first->ExecuteCommand(cmModifyPrintObject, &refresh);
    TPrnSchemeImage* image = first->SchemeImage();
    const double iw = image->RectSize.x, ih = image->RectSize.y, w = first->RectSize.x;
    // The first wall has no height dimension, so its right band is the 4 mm one for trimming and
    // not the 6 mm one.
    EXPECT_NEAR(w, iw + 4, 1e-9);
    const std::vector<TPrnCaptionDimension*> dims = VisibleAttached<TPrnCaptionDimension>(first);
    ASSERT_EQ(dims.size(), 2u);
    // The trailing blank belongs to the name, and Named would not find the dimension without it.
    TPrnCaptionDimension* trim = Named(dims, "0.12 ");
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->Offset, 4);
    double lo, hi;
    // At the image's right edge, its extension lines in the 4 mm band; 0.12 m of the 2.5 m height.
    Range(trim, 0, lo, hi);
    EXPECT_NEAR(lo, w / 2 - 4, 1e-9);
    EXPECT_NEAR(hi, w / 2, 1e-9);
    const TVec3d p = PositionOf(image);
    // Vertices 0 and 2 are the measured ends. The cut starts at the image's bottom edge and covers
    // 0.12 / 2.5 = 4.8 % of its height, which would be 4.8 mm on an image 100 mm high.
    EXPECT_NEAR(trim->Vertices()[0].y, p.y - ih / 2, 1e-9);
    EXPECT_NEAR(trim->Vertices()[2].y, p.y - ih / 2 + 0.12 * ih / 2.5, 1e-9);
    // The next fill starts without the cut rows of the last one: its trim query reports only the
    // sides it finds cut.
    first->SetSurfaceGeometry(3.0, 2.5, 0, 0, 0, 0);
    for (double r : first->Trimming)
        EXPECT_EQ(r, 0.0);
}

TEST_F(Schemes, DimensionsOffLeaveCaptionAndImageAndOnAgainReuseTheHiddenOnes) {
    auto* wall = Scheme<TPrnSchemeWallItem>("Wall 1");
    wall->SetBounds(-100, 100, 80, -80, 0, 0);
    // These pointers stay usable after the switch goes off, because the dimensions are hidden and
    // remain attached. They are compared with the ones shown later.
    const std::vector<TPrnCaptionDimension*> before = VisibleAttached<TPrnCaptionDimension>(wall);
    ASSERT_EQ(before.size(), 2u);
    ShowDimensions() = false;
    TModifyPrintObjectParams refresh;
    refresh.Operation = 2;
    wall->ExecuteCommand(cmModifyPrintObject, &refresh);
    EXPECT_TRUE(VisibleAttached<TPrnCaptionDimension>(wall).empty());
    const double t = CaptionHeight(wall);
    TPrnSchemeImage* image = wall->SchemeImage();
    // With no dimensions there are no bands: the width is the image's alone, and the height adds
    // just the caption and its 0.5 mm.
    EXPECT_NEAR(wall->RectSize.x, image->RectSize.x, 1e-9);
    EXPECT_NEAR(wall->RectSize.y, t + image->RectSize.y + 0.5, 1e-9);
    EXPECT_EQ(VisibleAttached<TPrnCaptionText>(wall).at(0)->Text, "Wall 1");

    ShowDimensions() = true;
    wall->ExecuteCommand(cmModifyPrintObject, &refresh);
    const std::vector<TPrnCaptionDimension*> after = VisibleAttached<TPrnCaptionDimension>(wall);
    ASSERT_EQ(after.size(), 2u);
    // The count includes hidden items, so a pair created afresh beside the old one would give 4.
    EXPECT_EQ(AttachedCount<TPrnCaptionDimension>(wall), 2) << "the hidden ones came back";
    for (TPrnCaptionDimension* d : after)
        EXPECT_NE(std::find(before.begin(), before.end(), d), before.end());
}

TEST_F(Schemes, APreviewCopyShowsItsImageOnlyFillingTheItem) {
    auto* wall = Scheme<TPrnSchemeWallItem>("Wall 1");
    // The flag has to be set before SetBounds, since that call does the layout which leaves out
    // the caption and the dimensions.
    wall->PrintFlags = 1;
    wall->SetBounds(-100, 100, 80, -80, 0, 0);
    EXPECT_TRUE(VisibleAttached<TPrnCaptionDimension>(wall).empty());
    EXPECT_TRUE(VisibleAttached<TPrnCaptionText>(wall).empty());
    TPrnSchemeImage* image = wall->SchemeImage();
    // With no bands or caption the image gets the full height of 160 mm, and 160 * 1.2 = 192 mm
    // fits into the width of 200. The item itself keeps the 200 mm, unlike a normal wall, which
    // shrinks around its image.
    EXPECT_NEAR(image->RectSize.x, 192, 1e-9);
    EXPECT_NEAR(image->RectSize.y, 160, 1e-9);
    EXPECT_NEAR(wall->RectSize.x, 200, 1e-9);
}

TEST_F(Schemes, ASurfaceSeenEdgeOnStaysFinite) {
    // Each box has a zero extent in x, in y or in both, the values by which a scale or an aspect
    // would be divided.
    struct Case {
        const char* what;
        TBox3d box;
    } cases[] = {{"no width", {{0, -1.25, 0}, {0, 1.25, 0}}},
                 {"no height", {{-1.5, 0, 0}, {1.5, 0, 0}}},
                 {"a point", {{0, 0, 0}, {0, 0, 0}}}};
    // Trimming is switched on and all four sides report a cut, so the placing of trimming
    // dimensions also meets the zero extents.
    ShowTrimming() = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page for each case drops the schemes of the one before, so the new wall and floor
        // are again the last of their class.
        page.reset(TBaseObject::New<TPrnRect>(nullptr));
        for (TPrnSchemeItem* s : std::initializer_list<TPrnSchemeItem*>{
                 Scheme<TPrnSchemeWallItem>("Wall"), Scheme<TPrnSchemeFloorItem>("Floor")}) {
            // Replaces the box that Scheme() set, and must come before SetBounds for the layout to
            // see it.
            s->SchemeImage()->FittedBox = c.box;
            for (int side = 0; side < 4; ++side)
                s->ReportTrim(side, 0.1);
            s->SetBounds(-100, 100, 80, -80, 0, 0);
            EXPECT_TRUE(std::isfinite(s->RectSize.x) && std::isfinite(s->RectSize.y));
            for (int i = 0; i < s->Attached->Count; ++i) {
                // The attached list also holds items that are not dimensions. The cast gives null
                // for those and the inner loop's test of d skips them. Hidden dimensions are
                // checked as well, since visibility is not asked.
                auto* d = dynamic_cast<TPrnDimension*>(s->Attached->Items[i]);
                for (int k = 0; d && k < static_cast<int>(d->Vertices().size()); ++k) {
                    const TVec3d& v = d->Vertices()[static_cast<std::size_t>(k)];
                    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << d->Name;
                }
            }
        }
    }
}

TEST_F(Schemes, AFloorWithPlanDimensionsMapsThemAboutTheSurfaceCentre) {
    auto* floor = Scheme<TPrnSchemeFloorItem>("Floor");
    // With its centre at (0.5, -0.25) the surface runs from -1 to 2 in x and from -1.5 to 1 in y.
    // The plan points below are its corners in those coordinates.
    floor->SetSurfaceGeometry(3.0, 2.5, 0, 0.5, -0.25, 0);
    // The two counts match the two dimensions and two texts that are then set by index, before
    // EndUpdate closes the plan.
    floor->BeginUpdate(2, 2);
    floor->SetDimension(0, {-1.0, -1.5, 0}, {2.0, -1.5, 0}, "3 m");
    floor->SetDimension(1, {2.0, -1.5, 0}, {2.0, 1.0, 0}, "2.5 m");
    floor->SetText(0, {-1.0, -1.5, 0}, "A");
    floor->SetText(1, {2.0, 1.0, 0}, "C");
    floor->EndUpdate();
    floor->SetBounds(-100, 100, 80, -80, 0, 0);
    TPrnSchemeImage* image = floor->SchemeImage();
    const double iw = image->RectSize.x, ih = image->RectSize.y;
    // 6 mm margins on every side, no caption.
    EXPECT_NEAR(ih, 160 - 12, 1e-9);
    EXPECT_NEAR(floor->RectSize.x, iw + 12, 1e-9);
    EXPECT_NEAR(floor->RectSize.y, ih + 12, 1e-9);
    EXPECT_TRUE(VisibleAttached<TPrnCaptionText>(floor).empty());
    EXPECT_TRUE(VisibleAttached<TPrnCaptionDimension>(floor).empty());
    // Millimetres per metre. The image is 148 mm high and 177.6 mm wide, so both scales come to
    // 59.2.
    const double sx = iw / 3.0, sy = ih / 2.5;
    const TVec3d p = PositionOf(image);
    struct Case {
        std::string text;
        // Offsets from the surface's centre, not plan coordinates: the plan point (-1, -1.5) less
        // the centre (0.5, -0.25) gives (-1.5, -1.25).
        TVec3d first, second;
    } dims[] = {{"3 m", {-1.5, -1.25, 0}, {1.5, -1.25, 0}}, {"2.5 m", {1.5, -1.25, 0}, {1.5, 1.25, 0}}};
    const std::vector<TPrnShapeDimension*> shown = VisibleAttached<TPrnShapeDimension>(floor);
    ASSERT_EQ(shown.size(), 2u);
    for (const Case& c : dims) {
        SCOPED_TRACE(c.text);
        TPrnShapeDimension* d = nullptr;
        // Matching by name keeps the test independent of the order in which the dimensions are
        // attached.
        for (TPrnShapeDimension* s : shown)
            if (s->Name == c.text) d = s;
        ASSERT_NE(d, nullptr);
        EXPECT_NEAR(d->Vertices()[0].x, p.x + c.first.x * sx, 1e-9);
        EXPECT_NEAR(d->Vertices()[0].y, p.y + c.first.y * sy, 1e-9);
        EXPECT_NEAR(d->Vertices()[2].x, p.x + c.second.x * sx, 1e-9);
        EXPECT_NEAR(d->Vertices()[2].y, p.y + c.second.y * sy, 1e-9);
    }
    struct Corner {
        std::string text;
        TVec3d at;
    } corners[] = {{"A", {-1.5, -1.25, 0}}, {"C", {1.5, 1.25, 0}}};
    const std::vector<TPrnShapeText*> texts = VisibleAttached<TPrnShapeText>(floor);
    ASSERT_EQ(texts.size(), 2u);
    for (const Corner& c : corners) {
        SCOPED_TRACE(c.text);
        // Falls back to the second text when the first does not match, and the assertion after it
        // confirms the choice.
        TPrnShapeText* t = texts[0]->Text == c.text ? texts[0] : texts[1];
        ASSERT_EQ(t->Text, c.text);
        EXPECT_NEAR(PositionOf(t).x, c.at.x * sx, 1e-9);
        EXPECT_NEAR(PositionOf(t).y, c.at.y * sy, 1e-9);
    }
    // A new name leaves the plan's floor without a caption.
    floor->SetName("Kitchen floor");
    EXPECT_TRUE(VisibleAttached<TPrnCaptionText>(floor).empty());
}

TEST_F(Schemes, ANicheOfUnitFacesUnfoldsAroundItsBackAndFewerThanSixFacesStayAsTheyAre) {
    auto* niche = page->Children()->AddNew<TPrnSchemeNiche>();
    auto face = [&](TObject* f) {
        auto* s = dynamic_cast<TPrnNicheSubitem*>(f);
        EXPECT_NE(s, nullptr);
        // A square metre on a square image gives each face an aspect of 1.
        s->SchemeImage()->FittedBox = {{-0.5, -0.5, 0}, {0.5, 0.5, 0}};
        s->SchemeImage()->SetSize(50, 50, 0);
        s->SetSurfaceGeometry(1, 1, 0, 0, 0, 0);
        return s;
    };
    for (int i = 0; i < 5; ++i)
        face(niche->AddFace(0, true));
    // Sizes are noted before the bounds are set, because with five faces SetBounds must leave them
    // as they are.
    std::vector<TVec3d> sizes;
    for (int i = 0; i < 5; ++i)
        sizes.push_back(niche->Face(i)->RectSize);
    niche->SetBounds(-45, 45, 45, -45, 0, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Vec3dEquals(niche->Face(i)->RectSize, sizes[static_cast<std::size_t>(i)])) << i;

    face(niche->AddFace(1, true));
    // The niche already has the bounds of 45 from the call with five faces. Going through 46 makes
    // the next call a real change of bounds, now with six faces.
    niche->SetBounds(-45, 45, 46, -46, 0, 0);
    niche->SetBounds(-45, 45, 45, -45, 0, 0);
    TPrnNicheSubitem* back = niche->Face(1);
    EXPECT_NEAR(back->RectSize.y, 28.5, 1e-9);
    EXPECT_FALSE(niche->Face(3)->Visible) << "the front";
    // The boxes are taken in the niche's coordinates, so that edges of different faces can be
    // compared. Left and right keep 6 mm from the back, while top and bottom touch it.
    const TBox3d b = ItemBoxInParent(back);
    const TBox3d left = ItemBoxInParent(niche->Face(0)), right = ItemBoxInParent(niche->Face(2));
    const TBox3d top = ItemBoxInParent(niche->Face(4)), bottom = ItemBoxInParent(niche->Face(5));
    EXPECT_NEAR(left.max.x, b.min.x - 6, 1e-9);
    EXPECT_NEAR(right.min.x, b.max.x + 6, 1e-9);
    EXPECT_NEAR(top.min.y, b.max.y, 1e-6);
    EXPECT_NEAR(bottom.max.y, b.min.y, 1e-6);
    // The niche takes the width of the cross.
    EXPECT_NEAR(niche->RectSize.x, right.max.x - left.min.x, 1e-6);
    // Of the faces only the back carries the height dimension.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(niche->Face(i)->ShowsHeightDimension(), i == 1) << i;
}

TEST_F(Schemes, OnlyTheLastSchemeOfAClassCarriesTheHeightDimension) {
    // A braced list is evaluated from left to right, so the array order is also the order on the
    // page.
    TPrnSchemeItem* items[] = {Scheme<TPrnSchemeWallItem>("W1"), Scheme<TPrnSchemeWallItem>("W2"),
                               Scheme<TPrnSchemeFloorItem>("F"), Scheme<TPrnSchemeWallItem>("W3")};
    // W1 and W2 are followed by another wall and show nothing. F is the sole floor, so it counts
    // as the last of its class although a wall comes after it.
    const bool shows[] = {false, false, true, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i]->ShowsHeightDimension(), shows[i]) << i;
}

TEST_F(Schemes, ElementNamesKindsAndClassesOfTheSchemeKinds) {
    // Wall names number from one, so key 2 gives "3". Floor keys 0 and 1 have texts of their own,
    // and key 4 has none and yields an empty name.
    struct Case {
        const TBaseClass* cls;
        std::int32_t key;
        std::string name;
    } cases[] = {{&ClassOf<TPrnSchemeWallItem>(), 2, std::string(UIText(306)) + "3"},
                 {&ClassOf<TPrnSchemeWallItem>(), 0, std::string(UIText(306)) + "1"},
                 {&ClassOf<TPrnSchemeFloorItem>(), 0, std::string(UIText(222))},
                 {&ClassOf<TPrnSchemeFloorItem>(), 1, std::string(UIText(226))},
                 {&ClassOf<TPrnSchemeFloorItem>(), 4, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TPrnInfo> entry(TBaseObject::New<TPrnInfo>(nullptr));
        entry->ElementClass = c.cls;
        entry->ElementKey = TElementLink::Key(c.key);
        EXPECT_EQ(entry->GetDisplayName(), c.name);
    }
    EXPECT_EQ(std::string(UIText(306, 1)), "Wall ");
    struct Kind {
        std::int32_t kind;
        const TBaseClass* cls;
    } kinds[] = {{1, &ClassOf<TPrnSchemeWallItem>()},
                 {2, &ClassOf<TPrnSchemeFloorItem>()},
                 {40, &ClassOf<TPrnSchemeNiche>()}};
    for (const Kind& k : kinds) {
        // Checks the mapping in both directions: from the kind to its class, then from an item
        // created by that class back to the kind.
        EXPECT_EQ(&PrintElementClass(k.kind), k.cls);
        TOwned<TBaseObject> item(k.cls->Create(nullptr));
        EXPECT_EQ(static_cast<TPrnBase*>(item.get())->ElementKind(), k.kind);
    }
}

TEST_F(Schemes, RecordsKeepTheSurfaceButNotTheTrimming) {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* floor = Scheme<TPrnSchemeFloorItem>("Floor", nullptr);
    // Six different values, so that two swapped fields in the record would show.
    floor->SetSurfaceGeometry(3.0, 4.0, 0.1, 0.5, -0.25, 0.75);
    floor->ReportTrim(0, 0.2);
    // release() hands the page over to the root, which leaves the fixture's pointer empty for
    // TearDown.
    root->Children()->AddChild(page.release());
    TOwned<scene::TBaseSceneObject> loaded = SavedAndLoaded(root.get());
    ASSERT_TRUE(loaded);
    auto* holder = dynamic_cast<TPrnRect*>(loaded->ChildList->SceneItem(0));
    ASSERT_NE(holder, nullptr);
    auto* back = dynamic_cast<TPrnSchemeFloorItem*>(holder->ChildList->SceneItem(0));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(Vec3dEquals(back->SurfaceSize, TVec3d{3.0, 4.0, 0.1}));
    EXPECT_TRUE(Vec3dEquals(back->SurfaceCentre, TVec3d{0.5, -0.25, 0.75}));
    // The 0.2 reported before saving is gone after loading.
    EXPECT_EQ(back->Trimming[0], 0.0);
    EXPECT_NE(back->ShapePoints, nullptr);
    // The loaded point list must refer to the loaded floor and not to the one that was saved.
    EXPECT_EQ(back->ShapePoints->OwnerItem, back);
}

TEST_F(Schemes, APlacedSchemeIsFoundOnItsSheet) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    TOwned<scene::TBaseSceneObject> wallObject(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* niche = sheet->Children()->AddNew<TPrnSchemeNiche>();
    // One scheme is linked by a key and the other by a scene object, so the search below covers
    // both forms of link.
    niche->SetElementLink(TElementLink::Key(7));
    auto* wall = sheet->Children()->AddNew<TPrnSchemeFloorItem>();
    wall->SetElementLink(TElementLink::Object(wallObject.get()));
    EXPECT_TRUE(wall->SchemeImage()->ElementLink == wall->ElementLink) << "the image takes the link";
    TPrintItemsParams placements;
    manager->ExecuteCommand(cmGetPrintPlacements, &placements);
    for (auto [cls, link] :
         {std::pair{&ClassOf<TPrnSchemeNiche>(), TElementLink::Key(7)},
          std::pair{&ClassOf<TPrnSchemeFloorItem>(), TElementLink::Object(wallObject.get())}}) {
        // The caller owns the returned list, but not the sheets in it.
        TOwned<TBaseList> sheets(placements.FindSheetsWith(cls, link));
        ASSERT_EQ(sheets->Count, 1) << cls->ClassName();
        EXPECT_EQ(sheets->GetItem(0), sheet);
    }
    // wallObject is declared after the manager and is therefore destroyed first. The links are
    // released here, while the object they refer to still exists.
    manager->ExecuteCommand(cmReleaseElementLinks, nullptr);
}

} // namespace
