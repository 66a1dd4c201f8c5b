// Texts and the ribbon.
#include "PrintTestSupport.h"

#include "scene/ValueObjects.h"

#include <cmath>
#include <map>

namespace {

using namespace printtest;

class Texts : public ::testing::Test {
protected:
    // Runs before each test, on a fresh fixture, so printing is set up before a test creates its
    // first object.
    void SetUp() override { SetUpPrinting(); }
};

TEST_F(Texts, ANewTextIsCentredBothWaysAndSize10Is2646Mm) {
    TOwned<TPrnText> text(TBaseObject::New<TPrnText>(nullptr));
    EXPECT_EQ(text->DrawFlags, 21u);
    EXPECT_NEAR(text->TextHeightMM(), 2.646, 0.0005);
    text->SetText("Kitchen");
    TPrintContext context;
    TRecordingRender* r = RecordingPass(context);
    text->Draw2D(context);
    // Has to be an ASSERT: with no text call recorded, Calls[0] below could index an empty list.
    ASSERT_EQ(r->Count("text"), 1);
    const TVec3d& args = r->Calls[0].Points[2];
    EXPECT_EQ(args.x, 0); // centred across
    EXPECT_EQ(args.y, 0); // and down
    EXPECT_EQ(args.z, 5); // the height value
    // The way back from height to size: 10 * 25.4 / 96 = 2.6458, so the rounded 2.646 must still
    // give exactly 10.
    text->SetFontSizeMM(2.646);
    EXPECT_EQ(text->FontSize, 10);
}

TEST_F(Texts, FitToTextTakesTheMeasuredExtent) {
    TOwned<TPrnText> text(TBaseObject::New<TPrnText>(nullptr));
    text->SetText("A rather long caption");
    text->SingleLine = 1;
    text->FitToText(0);
    // Bounds instead of exact values, since the extent is measured from the font; 2 to 6 mm
    // brackets one line of text about 2.6 mm high.
    EXPECT_GT(text->RectSize.x, 10);
    EXPECT_GT(text->RectSize.y, 2);
    EXPECT_LT(text->RectSize.y, 6);
    // Saved here because the second FitToText overwrites RectSize.
    const double oneLine = text->RectSize.y;
    text->SingleLine = 0;
    text->FitToText(15);
    EXPECT_GT(text->RectSize.y, 1.5 * oneLine) << "wrapped in 15 mm";
}

// A square child of a kind given.
class TKindSquare : public TPrnRect {
public:
    std::int32_t Kind = 0;
    // Returns a plain field, so a test can give each child its own sorting kind.
    std::int32_t ElementKind() override { return Kind; }
};
class TAKindSquare : public TKindSquare {};

// The square is created in the ribbon's child list; callers use the returned pointer but never
// free it.
TPrnRect* Square(TPrnRibbon* ribbon, std::int32_t kind = 0) {
    auto* s = ribbon->Children()->AddNew<TKindSquare>();
    s->Kind = kind;
    s->KeepAspect = 1;
    s->SetSize(50, 50, 0);
    return s;
}

TEST_F(Texts, ThreeSquaresInAWideRibbonMakeOneJustifiedRow) {
    TOwned<TPrnRibbon> ribbon(TBaseObject::New<TPrnRibbon>(nullptr));
    std::vector<TPrnRect*> squares;
    for (int i = 0; i < 3; ++i)
        squares.push_back(Square(ribbon.get()));
    ribbon->SetSize(277, 150, 0);
    ribbon->Arrange();
    const double side = 70 * 277 / 230.0;
    // Positions are measured from the ribbon's centre, so its left edge, where the first gap
    // starts, is at -138.5.
    double previousRight = -277 / 2.0;
    for (TPrnRect* s : squares) {
        EXPECT_NEAR(s->RectSize.x, side, 1e-9);
        EXPECT_NEAR(s->RectSize.y, side, 1e-9);
        const TVec3d c = s->Position->GetValue();
        EXPECT_NEAR(c.y, 0, 1e-9) << "centred vertically";
        // The spare width is split into four equal gaps, two outer and two between squares: side
        // is 84.304, so (277 - 252.913) / 4 = 6.02.
        EXPECT_NEAR(c.x - side / 2 - previousRight, (277 - 3 * side) / 4, 1e-9);
        EXPECT_NEAR((277 - 3 * side) / 4, 6, 0.1);
        previousRight = c.x + side / 2;
    }
}

TEST_F(Texts, KindComesBeforeClassName) {
    TOwned<TPrnRibbon> ribbon(TBaseObject::New<TPrnRibbon>(nullptr));
    auto* later = ribbon->Children()->AddNew<TAKindSquare>(); // sorts first by name
    later->Kind = 20;
    later->KeepAspect = 1;
    Square(ribbon.get(), 10);
    ribbon->SetSize(277, 150, 0);
    ribbon->Arrange();
    // Both insertion order and class name would leave this child at index 0; only its higher kind,
    // 20 against 10, puts it at index 1.
    EXPECT_EQ(ribbon->Children()->Items[1], later);
}

TEST_F(Texts, TooManyChildrenForTenRowsMoveNothing) {
    TOwned<TPrnRibbon> ribbon(TBaseObject::New<TPrnRibbon>(nullptr));
    std::vector<TPrnRect*> children;
    for (int i = 0; i < 12; ++i) {
        auto* c = ribbon->Children()->AddNew<TPrnRect>(); // full width each: one per row
        // A distinctive position off the centre, so that any move by Arrange would show.
        c->SetPositionPoint({1, 2, 0});
        children.push_back(c);
    }
    ribbon->SetSize(100, 100, 0);
    ribbon->Arrange();
    for (TPrnRect* c : children) {
        EXPECT_EQ(c->RectSize.x, 100);
        EXPECT_EQ(c->Position->GetValue().x, 1);
        EXPECT_EQ(c->Position->GetValue().y, 2);
    }
}

TEST_F(Texts, TheLastRowTakesChildrenFromTheRowAbove) {
    // 100 x 100, gap 10, nine squares: three rows fail (three of 26.7 mm a row), four rows of
    // 17.5 mm lay them 4, 4, 1 in three rows; the last row then takes two from the row above, and
    // the taller retry without balancing needs a fourth row that does not fit.
    TOwned<TPrnRibbon> ribbon(TBaseObject::New<TPrnRibbon>(nullptr));
    for (int i = 0; i < 9; ++i)
        Square(ribbon.get());
    ribbon->SetSize(100, 100, 0);
    ribbon->Arrange();
    // Rounding the centre to a whole key keeps floating-point noise from splitting one row into
    // two.
    std::map<long, int> rows; // row centre (in 1/1000 mm) -> children
    for (int i = 0; i < 9; ++i) {
        auto* child = static_cast<TPrnRect*>(static_cast<TObject*>(ribbon->Children()->Items[i]));
        // Four rows leave three gaps of 10, so (100 - 30) / 4 = 17.5.
        EXPECT_NEAR(child->RectSize.x, 17.5, 1e-9);
        ++rows[std::lround(child->Position->GetValue().y * 1000)];
    }
    ASSERT_EQ(rows.size(), 3u);
    std::vector<int> counts;
    // The map sorts by ascending y, so walking it backwards lists the rows from the highest y
    // down.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        counts.push_back(it->second);
    EXPECT_EQ(counts, (std::vector<int>{4, 3, 2}));
}

} // namespace
