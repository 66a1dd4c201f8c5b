// The size block: axis locks, the link toggle, the button placement and the lock mask.
#include "ui/SizeBlock.h"
#include "ui/ImageLists.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Clicks the centre, computed at the time of the call, so it still hits after the block was
// resized.
void Click(TGraphicButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(button->width() / 2, button->height() / 2));
}

std::vector<bool> AxesDown(const TSizeBlockControl& block) {
    std::vector<bool> down;
    for (int i = 0; i < block.AxisCount(); ++i)
        down.push_back(block.AxisButton(i)->Down());
    return down;
}

class SizeBlock : public ::testing::Test {
protected:
    TSizeBlockControl block;
    void SetUp() override {
        // At this size the axis buttons are 20 by 25 and the link is 20 by 75.
        block.resize(40, 75);
        block.show();
    }
};

} // namespace

TEST_F(SizeBlock, TheLinkPressesAndReleasesEveryAxis) {
    ASSERT_EQ(block.AxisCount(), 3);
    Click(block.GetLinkButton());
    EXPECT_TRUE(block.GetLinkButton()->Down());
    EXPECT_EQ(AxesDown(block), (std::vector<bool>{true, true, true}));
    // One bit per axis: 1 + 2 + 4 = 7.
    EXPECT_EQ(block.GetLockMask(), 7);
    Click(block.GetLinkButton());
    EXPECT_FALSE(block.GetLinkButton()->Down());
    EXPECT_EQ(AxesDown(block), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(block.GetLockMask(), 0);
}

TEST_F(SizeBlock, ThreeAxesPressTheLinkAndReleasingOneReleasesIt) {
    Click(block.AxisButton(0));
    Click(block.AxisButton(1));
    // Two pressed axes of three are not enough to press the link.
    EXPECT_FALSE(block.GetLinkButton()->Down());
    Click(block.AxisButton(2));
    EXPECT_TRUE(block.GetLinkButton()->Down());
    Click(block.AxisButton(1));
    EXPECT_FALSE(block.GetLinkButton()->Down());
    // Releasing the link through an axis leaves the other axes pressed, unlike a click on the link
    // itself, which releases them all.
    EXPECT_EQ(AxesDown(block), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(block.GetLockMask(), 5); // axes 0 and 2
}

TEST_F(SizeBlock, ButtonsAreHalfTheWidthUpTo25AndShareTheHeight) {
    // Half of 60 would be 30 and is capped at 25; 40 and 30 give 20 and 15. The link starts where
    // the axis buttons end and has the same width.
    for (auto [width, expected] : std::vector<std::pair<int, int>>{{60, 25}, {40, 20}, {30, 15}}) {
        block.resize(width, 75);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(block.AxisButton(i)->geometry(), QRect(0, i * 25, expected, 25)) << width;
        }
        EXPECT_EQ(block.GetLinkButton()->geometry(), QRect(expected, 0, expected, 75)) << width;
    }
    TSizeBlockControl2 two;
    // Two axes share 51 pixels as 25 each; the odd pixel goes to neither, while the link takes the
    // full 51.
    two.resize(60, 51);
    two.show();
    ASSERT_EQ(two.AxisCount(), 2);
    EXPECT_EQ(two.AxisButton(1)->geometry(), QRect(0, 25, 25, 25));
    EXPECT_EQ(two.GetLinkButton()->geometry(), QRect(25, 0, 25, 51));
}

TEST_F(SizeBlock, TheButtonsTakeTheirGlyphsAndTogglesOfTheirOwn) {
    const TFileImageList& icons = NewIconsImageList();
    ASSERT_EQ(icons.Count(), 92);
    EXPECT_EQ(icons.Width(), 20);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block.AxisButton(i)->GetGlyph(), icons.Image(SizeBlockAxisGlyph));
        // Each axis has a group to itself, so pressing one does not release another, and
        // AllowAllUp lets a lone button in its group come up again. The link follows with group 4.
        EXPECT_EQ(block.AxisButton(i)->GroupIndex(), i + 1);
        EXPECT_TRUE(block.AxisButton(i)->AllowAllUp());
        EXPECT_EQ(block.AxisButton(i)->Layout(), blGlyphRight);
    }
    EXPECT_EQ(block.GetLinkButton()->GetGlyph().size(), QSize(21, 62));
    EXPECT_EQ(block.GetLinkButton()->GroupIndex(), 4);
    TSizeBlockControl2 two;
    EXPECT_EQ(two.GetLinkButton()->GetGlyph().size(), QSize(21, 40));
    // An unknown name answers a null image rather than failing.
    EXPECT_EQ(ProgramBitmap("NOSUCHBITMAP").isNull(), true);
}
