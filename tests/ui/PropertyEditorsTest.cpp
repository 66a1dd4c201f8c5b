// The property kinds: bounds, the side buttons of aligned offsets, focused edits, editor names, the
// two-component size, and what each kind sends.
#include "PropertyTestUtil.h"

#include "ui/ImageLists.h"

#include <QApplication>
#include <QTest>

using namespace proptest;

// Feeds fake objects to a property list, builds the panel and checks the editors each property
// kind makes and the commands they send. Offer gathers an object under an id, objects offered
// under one id and index merge into one property, and Build lays out its editors. A change in an
// editor goes through the command sink to a recording module, so a test can compare the recorded
// edit with the values the objects end up with. A test that changes values from outside has to
// gather again before it refreshes or builds. The sink is shared state, and the focus test
// switches it off for a while.
TEST_F(PropertyPanelTest, NaNBoundsGiveNoLimitsAndAMinimumOf0IsEnabled) {
    auto* free = Keep(TFakeNumber::Make(5));
    auto* bounded = Keep(TFakeNumber::Make(5));
    bounded->Minimum = 0;
    Offer(56, free);
    Offer(57, bounded);
    Build();
    TEditControl* e56 = Prop<TDoubleProperty>(56)->Edit;
    TEditControl* e57 = Prop<TDoubleProperty>(57)->Edit;
    EXPECT_FALSE(e56->MinBoundEnabled());
    EXPECT_FALSE(e56->MaxBoundEnabled());
    EXPECT_TRUE(e57->MinBoundEnabled());
    EXPECT_EQ(e57->Min(), 0);
    EXPECT_FALSE(e57->MaxBoundEnabled());
    // Typing below the minimum reaches the object as the minimum: -3 becomes 0. The same text in
    // the edit without bounds arrives as -3.
    e57->setText("-3");
    EXPECT_EQ(bounded->Value, 0);
    e56->setText("-3");
    EXPECT_EQ(free->Value, -3);
    // The edit's steps come in the interface's order (normal, Ctrl, Shift, Shift+Ctrl).
    EXPECT_EQ(e56->CurrentStep(Qt::NoModifier), 1);
    EXPECT_EQ(e56->CurrentStep(Qt::ControlModifier), 0.1);
    EXPECT_EQ(e56->CurrentStep(Qt::ShiftModifier), 10);
    EXPECT_EQ(e56->CurrentStep(Qt::ShiftModifier | Qt::ControlModifier), 100);
    EXPECT_EQ(e56->Units(), "mm");
    EXPECT_EQ(e56->toolTip(), "the height");
}

namespace {

// Two offsets, each with its pin flag and side mode, and the state expected of the two buttons
// once they are merged into one property.
struct TSideCase {
    bool pinnedA;
    std::uint8_t modeA;
    bool pinnedB;
    std::uint8_t modeB;
    bool startDown, endDown;
};

} // namespace

TEST_F(PropertyPanelTest, TheSideButtonsShowTheCommonSideOfPinnedOffsets) {
    const std::vector<TSideCase> cases = {
        {true, 0, true, 0, true, false},    // one side, pinned
        {true, 1, true, 1, false, true},    // the end side
        {true, 0, true, 1, false, false},   // the sides differ
        {false, 0, false, 0, false, false}, // not pinned
        {true, 0, false, 0, false, false},  // the flags differ
        {true, 2, true, 2, false, false},   // a mode of no side
    };
    for (const TSideCase& c : cases) {
        // Starts each case with a fresh gathering, so the offsets of the case before do not merge
        // into this one.
        NewGathering();
        Offer(40, Keep(TFakeOffset::Make(10, c.pinnedA, c.modeA)));
        Offer(40, Keep(TFakeOffset::Make(10, c.pinnedB, c.modeB)));
        Build();
        auto* p = Prop<TDoubleAlignedProperty>(40);
        ASSERT_NE(p, nullptr);
        // A button is down only if both offsets are pinned and share its side: mode 0 for the
        // start button, mode 1 for the end button. Two offsets pinned to modes 0 and 1 leave both
        // up.
        EXPECT_EQ(p->SideButtons[0]->Down(), c.startDown)
            << c.pinnedA << int(c.modeA) << c.pinnedB << int(c.modeB);
        EXPECT_EQ(p->SideButtons[1]->Down(), c.endDown)
            << c.pinnedA << int(c.modeA) << c.pinnedB << int(c.modeB);
        // Ids other than 32 to 34 show texts on their buttons.
        EXPECT_EQ(p->SideButtons[0]->Caption(), "<");
        EXPECT_EQ(p->SideButtons[1]->Caption(), ">");
    }
}

TEST_F(PropertyPanelTest, PressingAndReleasingASideButtonSendsTheSideToEveryObject) {
    // Both are pinned but to different sides, so the test starts with neither button down.
    auto* a = Keep(TFakeOffset::Make(10, true, 0));
    auto* b = Keep(TFakeOffset::Make(20, true, 1));
    Offer(33, a);
    Offer(33, b);
    Build();
    auto* p = Prop<TDoubleAlignedProperty>(33);
    ASSERT_FALSE(p->SideButtons[0]->Down());
    ASSERT_FALSE(p->SideButtons[1]->Down());
    // Flips the state before the click, since the handler reads the state the button has after the
    // press. Without the flip, a press would look like a release.
    auto click = [](TGraphicButton* button) {
        button->SetDown(!button->Down());
        button->Click();
    };
    click(p->SideButtons[1]);
    ASSERT_EQ(module.Edits.size(), 1u);
    // Valid only until the next click, which adds an entry and may move the others.
    const auto& pressed = module.Edits[0];
    EXPECT_EQ(pressed.Status, ekFinal);
    EXPECT_EQ(pressed.Side, 1);
    EXPECT_EQ(pressed.SideState, 1);
    EXPECT_EQ(pressed.AlignedState, 1);
    EXPECT_TRUE(pressed.AlignedFlag);
    EXPECT_EQ(pressed.ParamsClass, "TSetDoubleAlignedPropertyParams");
    // One press gives both objects the same side; a was at 0 and b already at 1.
    EXPECT_EQ(a->Mode, 1);
    EXPECT_EQ(b->Mode, 1);
    EXPECT_TRUE(p->SideButtons[1]->Down());

    // Pressing the start button releases the end button.
    click(p->SideButtons[0]);
    EXPECT_TRUE(p->SideButtons[0]->Down());
    EXPECT_FALSE(p->SideButtons[1]->Down());
    EXPECT_EQ(a->Mode, 0);

    // Releasing the pressed button unpins and leaves the sides as they are.
    click(p->SideButtons[0]);
    // A release clears AlignedFlag and sends SideState 2 where a press sent 1. The objects are
    // unpinned, but their Mode stays at 0, the side of the last press.
    const auto& released = module.Edits.back();
    EXPECT_FALSE(released.AlignedFlag);
    EXPECT_EQ(released.AlignedState, 1);
    EXPECT_EQ(released.SideState, 2);
    EXPECT_FALSE(a->Pinned);
    EXPECT_FALSE(b->Pinned);
    EXPECT_EQ(a->Mode, 0);
    EXPECT_FALSE(p->SideButtons[0]->Down());
    EXPECT_FALSE(p->SideButtons[1]->Down());
}

TEST_F(PropertyPanelTest, TheOffsetsOfTheWallsFloorAndSideShowTheSmallGlyphs) {
    const TFileImageList& icons = NewIconsImageList();
    // The glyph indices below run up to 78 and are fixed by the order of the images, so a changed
    // list must be caught first.
    ASSERT_EQ(icons.Count(), 92);
    for (int id : {32, 33, 34})
        Offer(id, Keep(TFakeOffset::Make(0, true, 0)));
    Build();
    for (int id : {32, 33, 34}) {
        auto* p = Prop<TDoubleAlignedProperty>(id);
        // Each id has two neighbouring images, start then end. Id 33 gives base 75: the hot glyphs
        // are 75 and 76, and the normal ones stand 46 earlier, at 29 and 30.
        const int base = 73 + 2 * (id - 32);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(p->SideButtons[i]->GetGlyph(), icons.Image(base + i - 46)) << id << i;
            EXPECT_EQ(p->SideButtons[i]->GetHotGlyph(), icons.Image(base + i)) << id << i;
            EXPECT_TRUE(p->SideButtons[i]->Caption().isEmpty());
        }
    }
}

TEST_F(PropertyPanelTest, ARefreshNeverOverwritesTheFocusedEdit) {
    auto* v = Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertyPos3));
    Offer(35, v);
    Build();
    panel->show();
    // Keyboard focus needs an active window; without it setFocus would not give the edit the focus
    // the test is about.
    QApplication::setActiveWindow(panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* p = Prop<TObjectPropertyPos3>(35);
    TEditControl* typed = p->Edits[1];
    typed->setFocus();
    ASSERT_TRUE(typed->hasFocus());
    // With the sink in place each key would change the object, and the edit would no longer differ
    // from the value behind it.
    SetPropertyCommandSink(nullptr); // typing goes nowhere for now
    typed->selectAll();
    QTest::keyClicks(typed, "77");
    ASSERT_EQ(typed->text(), "77");
    SetPropertyCommandSink(&module);
    v->Value = {4, 5, 6};
    // A refresh shows gathered values, so the changed vector has to be offered again first.
    NewGathering();
    Offer(35, v);
    list->RefreshProperties();
    // Only the edit being typed in keeps its text; its neighbours already show 4 and 6 of the new
    // vector.
    EXPECT_EQ(typed->text(), "77");
    EXPECT_EQ(p->Edits[0]->GetValue(), 4);
    EXPECT_EQ(p->Edits[2]->GetValue(), 6);
    // A build shows the value even in the focused edit.
    Build();
    EXPECT_EQ(typed->GetValue(), 5);
    // Focused but not typed into since (the focus has just come to it): a refresh shows the value.
    v->Value = {7, 8, 9};
    NewGathering();
    Offer(35, v);
    list->RefreshProperties();
    EXPECT_TRUE(typed->hasFocus());
    // The build above replaced the typed text, so focus alone no longer protects the edit and it
    // shows 8, the second component.
    EXPECT_EQ(typed->GetValue(), 8);
    // A position has no units labels.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p->Edits[i]->UnitsLabel(), nullptr);
}

TEST_F(PropertyPanelTest, EditorNamesAreUniquePerIdIndexAndComponent) {
    Offer(35, Keep(TFakeVector::Make({1, 2, 3})), 0);
    Offer(35, Keep(TFakeVector::Make({1, 2, 3})), 1);
    Offer(56, Keep(TFakeNumber::Make(1)), 2);
    Offer(37, Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertySize)), 0);
    Offer(38, Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertySize2)), 0);
    Build();
    auto* v0 = Prop<TObjectPropertyVec3>(35, 0);
    auto* v1 = Prop<TObjectPropertyVec3>(35, 1);
    for (int i = 0; i < 3; ++i) {
        // The name is built from the component, the property id and the index, so two properties
        // of the same id still have distinct editors.
        EXPECT_EQ(v0->Edits[i]->objectName(), QString("V3_%1_35_0").arg(i));
        EXPECT_EQ(v1->Edits[i]->objectName(), QString("V3_%1_35_1").arg(i));
    }
    EXPECT_EQ(Prop<TDoubleProperty>(56, 2)->Edit->objectName(), "D_56_2");
    EXPECT_EQ(Prop<TObjectPropertySize>(37)->SizeBlock->objectName(), "SL37_0");
    // Reads as the prefix SL2 followed by id 38 and index 0; the full size above has the prefix SL
    // with id 37.
    EXPECT_EQ(Prop<TObjectPropertySize2>(38)->SizeBlock->objectName(), "SL238_0");
    // Every editor is a child of the panel it was laid out in.
    EXPECT_EQ(v0->Edits[0]->parentWidget(), panel);
}

TEST_F(PropertyPanelTest, TheTwoComponentSizeHidesItsThirdEdit) {
    Offer(38, Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertySize2)));
    Build();
    // isVisible() is true only if the panel is shown too, so the panel must be on the screen
    // before the checks below.
    panel->show();
    auto* p = Prop<TObjectPropertySize2>(38);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Edits[0]->isVisible());
    EXPECT_TRUE(p->Edits[1]->isVisible());
    EXPECT_TRUE(p->Edits[2]->isHidden());
    // The third edit still exists, but it is kept out of the panel and so takes no room in the
    // layout.
    EXPECT_NE(p->Edits[2]->parentWidget(), panel);
    EXPECT_NE(dynamic_cast<TSizeBlockControl2*>(p->SizeBlock.data()), nullptr);
    EXPECT_EQ(p->SizeBlock->AxisCount(), 2);
    EXPECT_EQ(p->SizeBlock->parentWidget(), panel);
    EXPECT_EQ(p->SizeBlock->width(), 40);
}

TEST_F(PropertyPanelTest, EachKindSendsItsValueAndParameters) {
    auto* number = Keep(TFakeNumber::Make(1));
    auto* vector = Keep(TFakeVector::Make({1, 2, 3}));
    auto* size = Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertySize));
    auto* action = Keep(TBaseObject::New<TFakeAction>(nullptr));
    Offer(56, number);
    Offer(36, vector);
    Offer(37, size);
    Offer(125, action);
    Offer(40, Keep(TFakeOffset::Make(1, true, 0)));
    Offer(35, Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertyPos3)));
    Offer(38, Keep(TFakeVector::Make({1, 2, 3}, pcObjectPropertySize2)));
    Build();
    // Every kind ends the tables and areas it begins: its builder is back at its row.
    for (int i = 0; i < list->Count; ++i) {
        TObjectProperty* p = list->Property(i);
        ASSERT_NE(p->Container, nullptr) << p->Id;
        EXPECT_TRUE(p->LaidOut) << p->Id;
        EXPECT_NE(As<IRowLayout>(p->Container->GetCurrent()), nullptr) << p->Id;
    }

    Prop<TDoubleProperty>(56)->Edit->setText("8");
    // A copy, because the list grows with each edit that follows.
    auto e = module.Edits.back();
    EXPECT_TRUE(e.HasValue);
    EXPECT_EQ(e.Number, 8);
    EXPECT_EQ(e.Status, 1); // changing
    EXPECT_EQ(e.ParamsClass, "TSetPropertyParams");
    EXPECT_EQ(e.ValuesClass, "TDoubleValuesList");

    Prop<TObjectPropertyVec3>(36)->Edits[2]->setText("9");
    e = module.Edits.back();
    // Changing one component sends the whole vector: the two others go along with their current
    // values.
    EXPECT_EQ(e.Vector.x, 1);
    EXPECT_EQ(e.Vector.y, 2);
    EXPECT_EQ(e.Vector.z, 9);
    EXPECT_EQ(e.ValuesClass, "TVec3ValuesList");
    EXPECT_EQ(vector->Value.z, 9);

    auto* s = Prop<TObjectPropertySize>(37);
    QTest::mouseClick(s->SizeBlock->AxisButton(0), Qt::LeftButton);
    // Sets the button down whatever state the click left it in, so that the mask below is certain.
    s->SizeBlock->AxisButton(0)->SetDown(true);
    s->Edits[1]->setText("5");
    e = module.Edits.back();
    EXPECT_EQ(e.ParamsClass, "TSetSizePropertyParams");
    // The low bits hold the pressed axis buttons and the bits from 3 up the edited component:
    // button 0 gives 1, component 1 gives 1 << 4 = 16, together 17.
    EXPECT_EQ(e.LockMask, 1 | (1 << (3 + 1)));
    EXPECT_EQ(e.Vector.y, 5);

    auto* exec = Prop<TExecProperty>(125);
    EXPECT_EQ(exec->Button->Caption(), "Mirror");
    exec->Button->Click();
    e = module.Edits.back();
    // An action has no value to send, so the command carries a plain list and is final at once.
    EXPECT_FALSE(e.HasValue);
    EXPECT_EQ(e.Status, ekFinal);
    EXPECT_EQ(e.ValuesClass, "TValuesList");
    EXPECT_EQ(action->Runs, 1);
}

TEST_F(PropertyPanelTest, AVectorTakesTheObjectsResultAfterAnEdit) {
    auto* a = Keep(TFakeVector::Make({1, 2, 3}));
    // Differs from the first vector in z only. The state belongs to the whole vector, so all three
    // edits are empty, even for the equal x and y.
    auto* b = Keep(TFakeVector::Make({1, 2, 4}));
    Offer(36, a);
    Offer(36, b);
    Build();
    auto* p = Prop<TObjectPropertyVec3>(36);
    EXPECT_EQ(p->ValueState, vsDiffer);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(p->Edits[i]->text().isEmpty());
    EXPECT_EQ(p->Edits[0]->Caption(), "W:");
    p->Edits[0]->setText("6");
    EXPECT_EQ(a->Value.x, 6);
    EXPECT_EQ(b->Value.x, 6);
    // The property takes x back from the objects, which now agree on 6.
    EXPECT_EQ(p->Value.x, 6);
}
