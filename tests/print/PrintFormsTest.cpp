// The forms that float over the print view: the zoom slider's rows, line and commands, and the ratio
// form's buttons, focus bounds and placement, on real widgets driven by QTest.
#include "PrintTestSupport.h"

#include "print/PrintForms.h"
#include "ui/EditControl.h"

#include <QRadioButton>
#include <QTest>

namespace {

using namespace printtest;
using print::TPrnZForm;
using print::TRatioForm;
using print::TZImage;

class PrintForms : public ::testing::Test {
protected:
    std::vector<std::uint8_t> sent;
    void SetUp() override {
        SetUpPrinting();
        print::SetModuleCommandRoute([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            EXPECT_EQ(params, nullptr) << "the module reads the value from the form";
            sent.push_back(code);
        });
    }
    void TearDown() override { print::SetModuleCommandRoute(nullptr); }
};

TEST_F(PrintForms, TheSliderGivesTheUpperBoundAtTheTopAndTheLowerAtTheBottom) {
    TPrnZForm form;
    form.ShowAt(nullptr, {10.4, 20.6}, 1.0, 3.0, -1.0);
    TZImage* slider = form.Slider();
    EXPECT_EQ(form.pos(), QPoint(10, 21));
    ASSERT_EQ(slider->height(), 256);
    struct Case {
        int row;
        double value;
    } cases[] = {{0, 3.0}, {255, -1.0}, {-40, 3.0}, {300, -1.0}, {51, 3.0 - 0.2 * 4}};
    for (const Case& c : cases)
        EXPECT_NEAR(slider->ValueFromRow(c.row), c.value, 1e-12) << "row " << c.row;
    EXPECT_EQ(sent, std::vector<std::uint8_t>{}) << "showing sends nothing";

    // A press at the top: the upper bound, sent on once; the same row again sends nothing; a drag
    // with the button held goes on sending.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(100, 0));
    EXPECT_EQ(slider->Value, 3.0);
    QTest::mouseMove(slider, QPoint(100, 0));
    QTest::mouseMove(slider, QPoint(100, 255));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(100, 255));
    EXPECT_EQ(slider->Value, -1.0);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{95, 95}));
    // Set by the module: no command.
    slider->SetValue(1.0);
    EXPECT_EQ(sent.size(), 2u);

    // The red line two pixels wide at the value's row, over a black frame.
    EXPECT_EQ(slider->LineRow(), 128);
    const QImage shot = slider->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(128, 128)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(128, 129)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(128, 131)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(0, 60)), QColor(Qt::black));

    // Equal bounds give no number to divide by: the line stays at the top.
    slider->Lower = slider->Upper = 2.0;
    slider->SetValue(2.0);
    EXPECT_EQ(slider->LineRow(), 0);
}

TEST_F(PrintForms, TheRatioButtonsSendOnlyANewChoice) {
    TRatioForm form;
    form.ShowAt(nullptr, {0, 0}, {160, 0}, false, 100, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.Ratio(0)->isChecked());
    EXPECT_EQ(sent, std::vector<std::uint8_t>{}) << "set under the updating flag";
    EXPECT_EQ(form.findChild<QRadioButton*>("Ratio1"), form.Ratio(1));
    EXPECT_EQ(form.Ratio(2)->text(), "3 x 4");

    QTest::mouseClick(form.Ratio(1), Qt::LeftButton);
    EXPECT_EQ(form.SelectedIndex, 1);
    EXPECT_EQ(sent, std::vector<std::uint8_t>{101});
    QTest::mouseClick(form.Ratio(1), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1u) << "the chosen ratio again sends nothing";

    // A snapshot with a ratio of its own: none of the three checked.
    form.ShowAt(nullptr, {0, 0}, {160, 0}, false, 100, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(form.Ratio(i)->isChecked()) << i;
    EXPECT_EQ(form.SelectedIndex, -1);
    QTest::mouseClick(form.Ratio(0), Qt::LeftButton);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{101, 101}));
}

TEST_F(PrintForms, TheFocusRefusesValuesOutsideFiftyToFourHundred) {
    TRatioForm form;
    form.ShowAt(nullptr, {0, 0}, {160, 0}, false, 100, 0);
    ui::TEditControl* focus = form.Focus();
    EXPECT_EQ(focus->objectName(), "SnapshotFocus");
    EXPECT_EQ(focus->width(), 30);
    EXPECT_EQ(focus->x(), 65);
    EXPECT_EQ(focus->geometry().bottom(), TRatioForm::FormHeight - 3);
    EXPECT_EQ(focus->Caption(), "Focus");
    struct Case {
        const char* typed;
        bool sent;
        double value;
    } cases[] = {
        {"49", false, 50}, {"401", false, 400}, {"50", true, 50}, {"400", true, 400}, {"120", true, 120}};
    for (const Case& c : cases) {
        sent.clear();
        focus->setFocus();
        focus->selectAll();
        QTest::keyClicks(focus, c.typed);
        const bool wasSent = !sent.empty() && sent.back() == 120;
        EXPECT_EQ(wasSent, c.sent) << c.typed;
        EXPECT_EQ(form.FocusValue(), c.value) << c.typed;
    }
    // Shown again with the controls kept, nothing changes or goes out.
    sent.clear();
    form.ShowAt(nullptr, {0, 0}, {160, 0}, true, 300, 2);
    EXPECT_EQ(form.FocusValue(), 120);
    EXPECT_TRUE(form.Ratio(0)->isChecked());
    EXPECT_TRUE(sent.empty());
}

TEST_F(PrintForms, TheRatioFormSitsCentredUnderTheSnapshot) {
    QWidget view;
    view.setGeometry(100, 50, 800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TRatioForm form;
    form.ShowAt(&view, {200, 300}, {500, 300}, false, 100, 1);
    EXPECT_EQ(form.pos(), view.mapToGlobal(QPoint(200 + (300 - 160) / 2, 300)));
    EXPECT_EQ(form.size(), QSize(160, 50));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

} // namespace

namespace {

// Both forms as the print module holds them: the side view drawn into the zoom picture shows on
// the slider, the answer's point and range place and bound it, and the ratio form shows the
// snapshot's ratio and focus.
TEST_F(PrintForms, TheModulesFormsShowTheAnsweredSideViewRangeAndRatio) {
    print::TPrintFloatingForms forms;
    auto* picture = static_cast<render::TBitmap*>(forms.ZoomBitmap());
    ASSERT_EQ(picture->Width, 256);
    ASSERT_EQ(picture->Height, 256);
    EXPECT_EQ(picture->At(10, 10), 0xFFFFFFFFu) << "white until an image draws into it";
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x)
            picture->At(x, y) = 0xFF0000FFu;
    forms.ShowZoomAt(30.4, 40.6, 2.0, 8.0, 0.0);
    TZImage* slider = forms.ZoomForm()->Slider();
    EXPECT_TRUE(forms.ZoomForm()->isVisible());
    EXPECT_EQ(forms.ZoomForm()->pos(), QPoint(30, 41));
    EXPECT_EQ(slider->Lower, 0.0);
    EXPECT_EQ(slider->Upper, 8.0);
    EXPECT_EQ(forms.ZoomValue(), 2.0);
    EXPECT_EQ(QColor(slider->Picture.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(slider->Picture.pixel(200, 5)), QColor(Qt::white));

    forms.ShowRatioAt({100, 300, 0}, {400, 300, 0}, false, 150, 2);
    EXPECT_TRUE(forms.RatioForm()->isVisible());
    EXPECT_EQ(forms.RatioForm()->pos(), QPoint(100 + (300 - 160) / 2, 300));
    EXPECT_EQ(forms.RatioIndex(), 2);
    EXPECT_EQ(forms.FocusValue(), 150);
    EXPECT_FALSE(forms.FocusFieldHasFocus());
    forms.Hide();
    EXPECT_FALSE(forms.ZoomForm()->isVisible());
    EXPECT_FALSE(forms.RatioForm()->isVisible());
    EXPECT_TRUE(sent.empty());
}

} // namespace
