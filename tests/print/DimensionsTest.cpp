// Dimension lines: the builder's modes, sides and turns, and the plan dimension sink.
#include "PrintTestSupport.h"

#include <cmath>

namespace {

using namespace printtest;

constexpr double Pi = 3.14159265358979323846;

class Dimensions : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpPrinting();
        owner.reset(TBaseObject::New<TPrnFrame>(nullptr));
    }
    TOwned<TPrnFrame> owner;
};

// Angle of the item's x axis, read from the first row of its local matrix, in the range -Pi to Pi.
double Turn(scene::TBaseSceneObject* o) {
    const TMat4d m = o->LocalMatrix();
    return std::atan2(m[0].y, m[0].x);
}
// The fourth row of the matrix holds the position.
TVec3d At(scene::TBaseSceneObject* o) {
    const TMat4d m = o->LocalMatrix();
    return {m[3].x, m[3].y, 0};
}
// Gives the difference of two angles, not a yes or no, with whole turns taken out: Pi and -Pi give
// 0. Without this, a half turn could fail just for coming back with the other sign.
double SameAngle(double a, double b) {
    return std::remainder(a - b, 2 * Pi);
}

TEST_F(Dimensions, BuildPlacesLinesLabelAndArrows) {
    struct TCase {
        const char* Name;
        TVec3d A, B;
        double LabelWidth; // the label's text is sized to this width by its font
        bool Bounded;
        int Mode;
        // Lies 6 out from A, to the right of the direction from A to B: rightwards it goes down
        // (-40 to -46), upwards it goes to +x, leftwards it goes up. The dimension line itself
        // runs 5 out, as LabelAlong shows.
        TVec3d Extension; // end of the extension line at A
        double LabelTurn;
        TVec3d LabelAlong; // the label's centre before its side move
        int LabelSide;     // +1: the label lies on the +side of the line (up, left), -1 the other
        // The two arrows face opposite ways. On the same line, the label of mode 1 turns both by
        // half a turn against mode 0: Pi and 0 become 0 and Pi.
        double QTurn, PTurn;
    } cases[] = {
        {"horizontal", {-50, -40, 0}, {50, -40, 0}, 20, false, 0, {-50, -46, 0}, 0, {0, -45, 0}, 1, Pi, 0},
        {"long label", {-50, -40, 0}, {50, -40, 0}, 95, false, 1, {-50, -46, 0}, 0, {0, -45, 0}, 1, 0, Pi},
        {"beyond B", {0, 0, 0}, {10, 0, 0}, 20, false, 2, {0, -6, 0}, 0, {10 + 22, -5, 0}, 1, 0, Pi},
        {"beyond A", {0, 0, 0}, {10, 0, 0}, 20, true, 2, {0, -6, 0}, 0, {-22, -5, 0}, 1, 0, Pi},
        {"bottom to top",
         {0, 0, 0},
         {0, 100, 0},
         20,
         false,
         0,
         {6, 0, 0},
         Pi / 2,
         {5, 50, 0},
         1,
         -Pi / 2,
         Pi / 2},
        {"right to left", {50, 0, 0}, {-50, 0, 0}, 20, false, 0, {50, 6, 0}, 0, {0, 5, 0}, 1, 0, Pi},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* d = owner->AttachedItems()->AddNew<TPrnDimension>();
        // A label of the wanted width: spaces measured by the label's own font.
        std::string text = "8";
        d->SetName(text);
        // Used only by the bounded case. B is at x = 10, so a limit of 12 leaves no room for a
        // label 20 wide beyond B, and it has to go beyond A.
        TDimensionBounds bounds{-100, 12, -100, 100};
        // Find a text of about the wanted width.
        TOwned<TPrnText> probe(TBaseObject::New<TPrnText>(nullptr));
        probe->SingleLine = 1;
        // Adds one digit at a time until the text is at least as wide as wanted. The result can
        // overshoot by part of a digit, so the checks below use the label's real width, not the
        // one in the table.
        while (true) {
            probe->SetText(text);
            probe->FitToText(0);
            if (probe->RectSize.x >= c.LabelWidth) break;
            text += "8";
        }
        // The name supplies the label's text, so it has to be final before Build weighs the
        // label's width against the line.
        d->SetName(text);
        TPrnDimension::Build(d, c.A, c.B, c.Bounded ? &bounds : nullptr);
        EXPECT_EQ(d->Mode, c.Mode);
        const auto& v = d->Vertices();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[1].x, c.Extension.x, 1e-9);
        EXPECT_NEAR(v[1].y, c.Extension.y, 1e-9);
        TOwned<TBaseList> labels(d->EnsureAttachedItems(ClassOf<TPrnText>(), 1));
        TOwned<TBaseList> arrows(d->EnsureAttachedItems(ClassOf<TPrnDimensionArrow>(), 2));
        auto* label = static_cast<TPrnText*>(labels->GetItem(0));
        const double tw = label->RectSize.x, th = label->RectSize.y;
        EXPECT_NEAR(SameAngle(Turn(label), c.LabelTurn), 0, 1e-9);
        // Mode 2 moves the centre out by half the label's width: the case gives it for 20 mm.
        TVec3d along = c.LabelAlong;
        // In mode 2 the centre ends up the label's width plus 2 past the end point. A width of 21
        // gives x = 33 beyond B at 10, and x = -23 beyond A at 0.
        if (c.Mode == 2) {
            const double extra = tw - 20; // the outer line and the label's half width grow with it
            along.x += c.Bounded ? -extra : extra;
        }
        const TVec3d centre = At(label);
        const bool vertical = c.A.x == c.B.x;
        // Half the label's height plus a gap of 0.25 keeps the text clear of the line.
        const double off = th / 2 + 0.25;
        // A label on a vertical line is turned by a quarter, so its upper side faces -x and the
        // move off the line shows in x instead of y.
        if (vertical) {
            EXPECT_NEAR(centre.x, along.x - off, 1e-9) << "left of the line";
            EXPECT_NEAR(centre.y, along.y, 1e-9);
        } else {
            EXPECT_NEAR(centre.x, along.x, 1e-9);
            EXPECT_NEAR(centre.y, along.y + c.LabelSide * off, 1e-9) << "above the line";
        }
        auto* p = static_cast<TPrnDimensionArrow*>(arrows->GetItem(0));
        auto* q = static_cast<TPrnDimensionArrow*>(arrows->GetItem(1));
        EXPECT_NEAR(SameAngle(Turn(q), c.QTurn), 0, 1e-9);
        EXPECT_NEAR(SameAngle(Turn(p), c.PTurn), 0, 1e-9);
    }
}

TEST_F(Dimensions, AnArrowIsANotchedBarb) {
    TOwned<TPrnDimensionArrow> arrow(TBaseObject::New<TPrnDimensionArrow>(nullptr));
    TPrintContext context;
    TRecordingRender* r = RecordingPass(context);
    arrow->Draw2D(context);
    ASSERT_EQ(r->Count("polygon"), 1);
    // The tip is at the origin and the barb points along +x. The tails reach back to x = -4, 1 to
    // either side, and the notch cuts in to x = -3.
    const std::vector<TVec3d> expected{{0, 0, 0}, {-4, 1, 0}, {-3, 0, 0}, {-4, -1, 0}};
    ASSERT_EQ(r->Calls[0].Points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r->Calls[0].Points[i].x, expected[i].x);
        EXPECT_EQ(r->Calls[0].Points[i].y, expected[i].y);
    }
}

// With equal points the line has no direction, so dividing by its length would give values that
// are not finite. The item is made visible again after Build, so drawing nothing cannot rest on
// the visible flag alone.
TEST_F(Dimensions, EqualPointsHideTheDimensionAndDrawNothing) {
    auto* d = owner->AttachedItems()->AddNew<TPrnDimension>();
    d->SetName("0");
    TPrnDimension::Build(d, {5, 5, 0}, {5, 5, 0});
    d->SetVisible(true); // as callers do after Build
    for (const TVec3d& v : d->Vertices()) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    }
    TPrintContext context;
    TRecordingRender* r = RecordingPass(context);
    owner->Draw2D(context);
    EXPECT_EQ(r->Count("segments"), 0);
    EXPECT_EQ(r->Count("polygon"), 0);
    EXPECT_EQ(r->Count("text"), 0);
}

TEST_F(Dimensions, ShapePointsKeepToTheAnnouncedCounts) {
    TOwned<TPrnShapePoints> sink(TBaseObject::CreateWithID<TPrnShapePoints>(nullptr, 0));
    sink->OwnerItem = owner.get();
    TOwned<TBaseList> captions(owner->EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 2));
    sink->SetDimension(0, {0, 0, 0}, {1, 0, 0}, "ignored"); // outside an update
    // Announces two dimensions and one text. Calls count only between BeginUpdate and EndUpdate
    // and below these numbers, and the owner's captions are hidden once the update has begun.
    sink->BeginUpdate(2, 1);
    for (int i = 0; i < captions->Count; ++i)
        EXPECT_FALSE(static_cast<TPrnCaptionText*>(captions->GetItem(i))->Visible);
    sink->SetDimension(0, {0, 0, 0}, {3, 0, 0}, "3000");
    sink->SetDimension(5, {0, 0, 0}, {3, 0, 0}, "beyond"); // beyond the count
    sink->SetText(0, {0, 0, 0}, "A");
    sink->EndUpdate();
    sink->SetText(0, {1, 1, 0}, "late");
    TOwned<TBaseList> dims(owner->EnsureAttachedItems(ClassOf<TPrnShapeDimension>(), 2));
    TOwned<TBaseList> texts(owner->EnsureAttachedItems(ClassOf<TPrnShapeText>(), 1));
    auto* d = static_cast<TPrnShapeDimension*>(dims->GetItem(0));
    EXPECT_EQ(d->Name, "3000");
    EXPECT_EQ(d->SecondPoint.x, 3);
    // Slot 1 was announced but never filled, and neither the call before the update nor the one at
    // index 5 has ended up in it.
    EXPECT_EQ(static_cast<TPrnShapeDimension*>(dims->GetItem(1))->Name, "");
    // Still "A", as the later text came after EndUpdate.
    EXPECT_EQ(static_cast<TPrnShapeText*>(texts->GetItem(0))->Text, "A");
    // An unmatched end leaves the depth at 0; a negative depth would throw off the nesting of the
    // next update.
    sink->EndUpdate(); // not below 0
    EXPECT_EQ(sink->UpdateDepth, 0);
}

} // namespace
