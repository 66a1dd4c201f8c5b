// The material swatch: its bounds and painting, the pop-up's placement and size for a number of
// materials, picking and the usage log, the grid following its list, and the drop-down button's
// states.
#include "catalogue/MaterialPicker.h"
#include "MaterialTestSupport.h"

#include "foundation/UIText.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QTest>

#include <memory>

namespace {

using namespace catalogue;
using mattest::ProjectMaterials;
using mattest::UsageLog;

// The mask drops the alpha byte, so only the colour counts. Both ends of the area are inclusive,
// and an empty area counts as white. The area must lie inside the image.
bool AllWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
}

TEST(MaterialPickerBounds, RowsOfTenAndTheDesktopClamps) {
    const int w = 142, h = 74, b = 1, v = 16;
    const QRect desktop(0, 0, 1280, 1000);
    auto height = [&](int rows) { return 2 * b + rows * h + v; };
    // This gives 2 + 1420 + 16 = 1438, wider than the 1280 desktop. The expected rectangles keep
    // that width and the selector's left edge of 40, so in these cases only the vertical extent is
    // fitted to the desktop.
    const int width = 2 * b + 10 * w + v;
    struct Case {
        int n, rows;
    };
    // The rows are the count divided by ten, rounded up, and at least one: 25 gives 3, 11 gives 2,
    // and an empty list still gets 1.
    for (const Case c : {Case{25, 3}, Case{10, 1}, Case{0, 1}, Case{11, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.n);
        const QRect r =
            TPickMaterialBoxForm::ComputeBounds(QRect(40, 100, 100, 34), desktop, c.n, w, h, b, v);
        EXPECT_EQ(r, QRect(40, 134, width, height(c.rows)));
    }
    // Near the bottom the form opens above the selector.
    const QRect above = TPickMaterialBoxForm::ComputeBounds(QRect(40, 900, 100, 34), desktop, 25, w, h, b, v);
    // Opening below would end at 934 + 240 = 1174, past the desktop's 1000, so the form keeps its
    // full height of 240 and spans 660 to 900.
    EXPECT_EQ(above.bottom() + 1, 900);
    EXPECT_EQ(above.height(), height(3));
    // Neither below nor above fits: the top is the desktop's, the bottom stays at the selector.
    const QRect clamped =
        TPickMaterialBoxForm::ComputeBounds(QRect(40, 150, 100, 34), QRect(0, 0, 1280, 300), 25, w, h, b, v);
    // Below, the form would end at 184 + 240 = 424, past 300; above, it would start at 150 - 240 =
    // -90. Its height is therefore cut to the 150 pixels over the selector.
    EXPECT_EQ(clamped.top(), 0);
    EXPECT_EQ(clamped.bottom() + 1, 150);
    // Too little stays above the selector: the form reaches down to the desktop's bottom.
    const QRect reach =
        TPickMaterialBoxForm::ComputeBounds(QRect(40, 20, 100, 34), QRect(0, 0, 1280, 120), 25, w, h, b, v);
    // Only 20 pixels lie above the selector here, so the form takes the whole desktop height of
    // 120 and covers the selector.
    EXPECT_EQ(reach.top(), 0);
    EXPECT_EQ(reach.bottom() + 1, 120);
}

// The member order matters: the materials become the project's list before the selector is made,
// and since members die in reverse order, the window and the selector it owns go before that list
// does.
struct SelectorFixture : ::testing::Test {
    ProjectMaterials materials{25};
    QWidget window;
    TMaterialSelector* selector = nullptr;
    int changes = 0;
    void SetUp() override {
        window.resize(600, 400);
        selector = new TMaterialSelector(&window);
        selector->OnMaterialChanged = [this](TMaterialSelector*) { ++changes; };
        selector->move(100, 20);
        window.show();
        QApplication::processEvents();
    }
};

TEST_F(SelectorFixture, BoundsAndButtonPlacement) {
    EXPECT_EQ(selector->size(), QSize(100, 34));
    selector->resize(180, 80); // the height stays preview size + 2
    EXPECT_EQ(selector->height(), 34);
    const QRect button = selector->DropDownButton()->geometry();
    // The button sits inside a one pixel border: x is 180 - 1 - 21 = 158, and the height is 34
    // less the two border lines.
    EXPECT_EQ(button, QRect(180 - 1 - 21, 1, 21, 32));
    selector->SetPreviewSize(40);
    EXPECT_EQ(selector->height(), 42);
    EXPECT_EQ(selector->DropDownButton()->height(), 40);
    EXPECT_EQ(selector->DropDownButton()->geometry().right(), 180 - 2);
    EXPECT_EQ(selector->PopupForm()->windowTitle().toStdString(),
              std::string(foundation::UIText(foundation::uitext::MaterialList)));
}

TEST_F(SelectorFixture, FormSizeFromTheItemLayout) {
    TMaterialLibraryBox* box = selector->PopupForm()->Box();
    selector->ToggleDropDown();
    ASSERT_TRUE(selector->PopupForm()->isVisible());
    const int w = box->GetItemWidth(), h = box->GetItemHeight();
    // The sum is 142, the width MakeItemLayout measures up to 120 pixels per inch; the layout test
    // further down expects 162 above that.
    EXPECT_EQ(w, 5 + 64 + 4 + 64 + 5);
    EXPECT_EQ(h, 5 + 64 + 5);
    const int v = selector->PopupForm()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The selector's rectangle is mapped to global coordinates because the form is a top-level
    // window and is placed against the screen's available area.
    const QRect expected =
        TPickMaterialBoxForm::ComputeBounds(QRect(selector->mapToGlobal(QPoint(0, 0)), selector->size()),
                                            selector->screen()->availableGeometry(), 25, w, h, 1, v);
    EXPECT_EQ(selector->PopupForm()->geometry(), expected);
    EXPECT_EQ(expected.width(), 2 + 10 * w + v);
    EXPECT_EQ(expected.height(), 2 + 3 * h + v);
    // The grid shows ten materials a row and fills the form inside its border.
    EXPECT_EQ(box->Columns, 10);
    EXPECT_EQ(box->geometry(), QRect(1, 1, expected.width() - 2, expected.height() - 2));
    EXPECT_NE(selector->PopupForm()->SizeGrip(), nullptr);
    selector->ToggleDropDown();
    EXPECT_FALSE(selector->PopupForm()->isVisible());
    EXPECT_FALSE(selector->DropDownButton()->Down());
}

TEST_F(SelectorFixture, MaterialOutsideTheListOpensWithoutSelectionAndPaintsNothing) {
    UsageLog log;
    selector->SetMaterialName("nowhere");
    const QImage empty = selector->grab().toImage();
    // The button starts at 100 - 1 - 21 = 78, so the area covers pixels 1 to 76 and leaves out the
    // border and the button, which are not white throughout.
    const QRect swatch(1, 1, selector->DropDownButton()->x() - 2, 32);
    EXPECT_TRUE(AllWhite(empty, swatch));
    selector->ToggleDropDown();
    // Opening on an unknown name selects nothing, and it must not count as a pick: neither the
    // handler nor the log sees it.
    EXPECT_EQ(selector->PopupForm()->Box()->GetItemIndex(), -1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(UsageLog::Count(log.Text(), "LOG_PICKMATERIAL"), 0);

    // A pick: the link, the hint and the handler once; one log line.
    selector->PopupForm()->Box()->SetItemIndex(7);
    EXPECT_EQ(selector->MaterialName(), "m7");
    // ProjectMaterials names each material by its index, so item 7 of the grid, material 7 of the
    // list and the name "m7" must agree.
    EXPECT_EQ(selector->Link()->Material, materials.list->Material(7));
    EXPECT_EQ(selector->toolTip().toStdString(), "m7");
    EXPECT_EQ(changes, 1);
    const std::string text = log.Text();
    EXPECT_EQ(UsageLog::Count(text, "LOG_PICKMATERIAL"), 1);
    EXPECT_NE(text.find("LOG_PICKMATERIAL;\"m7\""), std::string::npos) << text;

    // Now the swatch paints its caption.
    const QImage shown = selector->grab().toImage();
    // The area starts after the border, the 32 pixel preview and a gap of 3, at pixel 36, and its
    // width of 78 - 36 = 42 ends it right before the button. The preview itself therefore cannot
    // satisfy the check.
    EXPECT_FALSE(AllWhite(shown, QRect(1 + 32 + 3, 1, selector->DropDownButton()->x() - 36, 32)));
}

TEST_F(SelectorFixture, OpeningOnAListedMaterialSelectsItWithoutAPick) {
    UsageLog log;
    selector->SetMaterialName("m12");
    selector->ToggleDropDown();
    // Selecting the current material on opening moves the grid to item 12 without going through
    // the pick path, so the counter and the log stay at zero.
    EXPECT_EQ(selector->PopupForm()->Box()->GetItemIndex(), 12);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(UsageLog::Count(log.Text(), "LOG_PICKMATERIAL"), 0);
    // A double click on the grid closes the pop-up and raises the button.
    TMaterialLibraryBox* box = selector->PopupForm()->Box();
    box->SetItemIndex(3);
    EXPECT_EQ(changes, 1);
    const QPointF at = box->GetItemRect(3, false).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, box->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the viewport, where a scroll area receives its mouse input. No
    // press or release precedes it, so the double click alone has to close the form, and the pick
    // of item 3 must survive the closing.
    QApplication::sendEvent(box->viewport(), &dbl);
    EXPECT_FALSE(selector->PopupForm()->isVisible());
    EXPECT_FALSE(selector->DropDownButton()->Down());
    EXPECT_EQ(selector->MaterialName(), "m3");
}

TEST_F(SelectorFixture, NoSelectionLogsAnEmptyChoice) {
    UsageLog log;
    // Asking for the selected material has a side effect: it writes a log line, with an empty name
    // when nothing is selected. The pop-up need not be open for this.
    EXPECT_EQ(selector->PopupForm()->Box()->SelectedMaterial(), nullptr);
    EXPECT_NE(log.Text().find("LOG_PICKMATERIAL;\"\""), std::string::npos);
}

TEST_F(SelectorFixture, DeactivationHidesUnlessTheSelectorsWindowTakesOver) {
    selector->ToggleDropDown();
    TPickMaterialBoxForm* form = selector->PopupForm();
    ASSERT_TRUE(form->isVisible());
    // The argument is the window that takes over. Calling the method directly tests the decision
    // without depending on real window activation.
    form->Deactivated(&window); // the selector's own window: stays open
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->OpenedFor(), selector);
    QWidget other;
    form->Deactivated(&other);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(selector->DropDownButton()->Down());
    // Hiding also clears the selector the form was opened for, so a closed form holds no reference
    // to it.
    EXPECT_EQ(form->OpenedFor(), nullptr);
    // The form is a frameless top-level window.
    EXPECT_TRUE(form->isWindow());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
}

TEST(MaterialLibraryBox, FollowsItsListsFreeingAndChanges) {
    ProjectMaterials materials(3);
    auto* second = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
    second->AddColorMaterial("x");
    TMaterialLibraryBox box;
    box.resize(400, 200);
    box.SetMaterials(materials.list.get());
    EXPECT_EQ(box.Iterator()->GetCount(), 3);
    box.SetMaterials(second);
    EXPECT_EQ(box.Iterator()->GetCount(), 1);
    // The old list no longer reaches the box.
    materials.list->AddColorMaterial("more");
    // The first list now has four materials, but the box reads the second, so the count stays at
    // one.
    EXPECT_EQ(box.Iterator()->GetCount(), 1);
    box.show();
    QApplication::processEvents();
    // The count is taken after the first paint has been processed; otherwise that paint could pass
    // for the repaint caused by the added material.
    const int paints = box.GetPaintCount();
    second->AddColorMaterial("y");
    EXPECT_EQ(box.Iterator()->GetCount(), 2);
    QApplication::processEvents();
    EXPECT_GT(box.GetPaintCount(), paints);
    // The second list has no owning wrapper and is freed here while the box still shows it. The
    // box must drop its pointer and report an empty grid; the list must not be touched after this
    // line.
    foundation::FreeObject(second);
    EXPECT_EQ(box.Materials(), nullptr);
    EXPECT_EQ(box.Iterator()->GetCount(), 0);
    EXPECT_EQ(box.SelectedMaterial(), nullptr);
}

TEST(MaterialListIterator, WalksTheListAndDrawsPreviewAndCaption) {
    ProjectMaterials materials(2);
    TMaterialListIterator it;
    EXPECT_EQ(it.GetCount(), 0);
    // Without a list the iterator behaves like an empty one instead of failing.
    EXPECT_FALSE(it.First());
    it.List = materials.list.get();
    // With two materials the walk goes to 0, then 1, is refused past the end, steps back, and
    // Last() lands on index 1.
    EXPECT_TRUE(it.First());
    EXPECT_TRUE(it.Next());
    EXPECT_FALSE(it.Next());
    EXPECT_TRUE(it.Previous());
    EXPECT_TRUE(it.Last());
    EXPECT_EQ(it.Current, 1);
    // Positions outside the list are refused: a move answers false and an item lookup answers
    // null.
    EXPECT_FALSE(it.MoveTo(-1));
    EXPECT_EQ(it.GetItemAt(5), nullptr);

    ui::Ref<ui::ILayout> layout = TMaterialLibraryBox::MakeItemLayout();
    auto text = ui::As<ui::TTextLayout>(layout->FindByTag(tagMaterialCaption));
    auto image = ui::As<ui::TImageLayout>(layout->FindByTag(tagMaterialPreview));
    ASSERT_TRUE(text && image);
    EXPECT_EQ(text->GetFontSize(), 8.0f);
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    {
        // The inner scope destroys the grid and its iterator before the shared layout is released
        // at the end of the test.
        ui::TMultibox probe; // the grid's canvas on a picture
        probe.resize(200, 100);
        probe.SetItemLayout(layout);
        auto source = std::make_shared<TMaterialListIterator>();
        source->List = materials.list.get();
        probe.SetIterator(source);
        probe.Refresh();
        probe.PaintTo(target);
    }
    // One layout serves all items and is refilled for each drawing, so after painting it still
    // holds the last item, "m1" of "m0" and "m1".
    EXPECT_EQ(text->GetText(), "m1");
    ASSERT_NE(image->GetImage(), nullptr);
    EXPECT_EQ(image->GetImage()->width(), 64 - 6);
    TMaterialLibraryBox::ReleaseItemLayout(layout);
}

TEST(DropDownButton, FourDrawStates) {
    QWidget window;
    auto* button = new TDropDownButton(&window);
    button->setGeometry(10, 10, 21, 32);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(button->DrawState(), TDropDownButton::dsNormal);
    // The button stands at (10, 10), so the local point (5, 5) is (15, 15) in the window. Sending
    // the event makes the hot state independent of the real mouse pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->DrawState(), TDropDownButton::dsHot);
    const QImage hot = button->grab().toImage();
    button->SetDown(true);
    // Down wins over hot: the button was entered and the test sends no leave event.
    EXPECT_EQ(button->DrawState(), TDropDownButton::dsPressed);
    const QImage pressed = button->grab().toImage();
    button->SetDown(false);
    button->setEnabled(false);
    EXPECT_EQ(button->DrawState(), TDropDownButton::dsDisabled);
    const QImage disabled = button->grab().toImage();
    EXPECT_FALSE(pressed.isNull());
    EXPECT_NE(pressed, disabled);
    EXPECT_NE(hot, disabled);
}

} // namespace

namespace {

TEST(MaterialLibraryBoxLayout, CaptionCellIsWiderFrom121PixelsPerInch) {
    // The resolution is shared by the whole process, so it is saved here and put back after the
    // loop for the tests that follow.
    const int saved = ui::ScreenResolution();
    for (auto [dpi, width] :
         {std::pair{96, 142}, std::pair{120, 142}, std::pair{121, 162}, std::pair{144, 162}}) {
        // The resolution is set before the layout is made, and each value gets a fresh layout. The
        // pairs 120 and 121 pin the exact step from 142 to 162; the height stays 74.
        ui::SetScreenResolution(dpi);
        ui::Ref<ui::ILayout> layout = catalogue::TMaterialLibraryBox::MakeItemLayout();
        EXPECT_EQ(layout->GetWidth()->GetMeasured(), width) << dpi;
        EXPECT_EQ(layout->GetHeight()->GetMeasured(), 74) << dpi;
        catalogue::TMaterialLibraryBox::ReleaseItemLayout(layout);
    }
    ui::SetScreenResolution(saved);
}

} // namespace

namespace {

TEST_F(SelectorFixture, RealDeactivationThroughTheWindowSystem) {
    selector->ToggleDropDown();
    TPickMaterialBoxForm* form = selector->PopupForm();
    // Activation depends on the window system. The skip leaves the test at once, so the checks
    // below run only where windows really become active.
    if (!QTest::qWaitForWindowActive(form)) GTEST_SKIP() << "no window activation on this platform";
    // The selector's own window takes over: the pop-up stays (the click on the button follows).
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    // The form has to be active again first; otherwise activating the other window would not
    // deactivate it, and nothing would close it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    // The wait comes before the check because activation arrives as an event; the form can react
    // only once the other window has really taken over.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(selector->DropDownButton()->Down());
}

} // namespace
