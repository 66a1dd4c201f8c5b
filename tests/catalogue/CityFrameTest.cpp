// The city panel on the offscreen platform: selection, zones, the layout rows and the dialog results.
#include "catalogue/CityFrame.h"
#include "ui/GraphicButtons.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using catalogue::TCityFrame;

TEST(CityFrame, SelectionAndZones) {
    QDialog dialog;
    dialog.resize(300, 120);
    // The frame is created with the dialog as its parent, so Qt deletes it with the dialog and the
    // test never does.
    auto* frame = new TCityFrame(&dialog);
    frame->Cities = {{"Другой город", 4}, {"Kazan", 2}, {"Moscow", 1}};
    frame->SelectCity("Moscow");
    EXPECT_EQ(frame->ComboBox()->count(), 3);
    EXPECT_EQ(frame->SelectedCity(), "Moscow");
    EXPECT_EQ(frame->SelectedZone(), 1);
    // Row 0 is the first entry of Cities, so the list keeps the given order, and its zone 4 comes
    // from the entry, not from the row index.
    frame->ComboBox()->setCurrentIndex(0);
    EXPECT_EQ(frame->SelectedCity(), "Другой город");
    EXPECT_EQ(frame->SelectedZone(), 4);
    // A name outside Cities drops the earlier selection: the city reads empty and the zone -1, not
    // the previous 4.
    frame->SelectCity("Paris");
    EXPECT_EQ(frame->SelectedCity(), "");
    EXPECT_EQ(frame->SelectedZone(), -1);
}

TEST(CityFrame, FillsItsParentInThreeRows) {
    QDialog dialog;
    dialog.resize(300, 120);
    auto* frame = new TCityFrame(&dialog);
    dialog.show();
    // Pending show and resize events must be delivered before the geometry is compared.
    QApplication::processEvents();
    EXPECT_EQ(frame->geometry(), dialog.rect());
    dialog.resize(320, 130);
    QApplication::processEvents();
    EXPECT_EQ(frame->geometry(), dialog.rect());
    EXPECT_EQ(frame->Label()->height(), 15);
    EXPECT_EQ(frame->ComboBox()->height(), 24);
    EXPECT_EQ(frame->OkButton()->height(), 22);
    EXPECT_EQ(frame->CancelButton()->height(), 22);
    EXPECT_LT(frame->Label()->y(), frame->ComboBox()->y());
    EXPECT_LT(frame->ComboBox()->y(), frame->OkButton()->y());
    EXPECT_EQ(frame->OkButton()->y(), frame->CancelButton()->y());
    EXPECT_LT(frame->OkButton()->x(), frame->CancelButton()->x());
    // An odd width cannot be halved in whole pixels, so the buttons may differ by one.
    EXPECT_NEAR(frame->OkButton()->width(), frame->CancelButton()->width(), 1);
    EXPECT_EQ(frame->OkButton()->Caption(), "OK");
    EXPECT_FALSE(frame->Label()->text().isEmpty());
}

TEST(CityFrame, OkAndCancelEndTheDialogWithOneAndTwo) {
    // The loop value both picks the button and is the expected result; Cancel gives 2, unlike
    // QDialog::Rejected, which is 0.
    for (int which : {1, 2}) {
        QDialog dialog;
        auto* frame = new TCityFrame(&dialog);
        dialog.show();
        (which == 1 ? frame->OkButton() : frame->CancelButton())->Click();
        EXPECT_EQ(dialog.result(), which);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Without a dialog around it the buttons do nothing.
    QWidget plain;
    // With a plain QWidget as parent, the clicks only have to return without crashing.
    auto* frame = new TCityFrame(&plain);
    frame->OkButton()->Click();
    frame->CancelButton()->Click();
    SUCCEED();
}

} // namespace
