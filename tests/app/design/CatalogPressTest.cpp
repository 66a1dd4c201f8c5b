// Presses on the cards of the tile catalogue inside the running design module, on a real project
// with the fixture catalogue installed as the program's tiles folder: the drag carries the tile of
// the card pressed even when the pointer's first move with the button held lands on another card
// (as a fast pointer's does), the hint about a tile the set holds comes only for such a tile, and
// a drag that is not dropped leaves the tile set and the undo journal as they were.
#include "RealProjectFixture.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"

#include "common/VirtualFolderMirror.h"

#include <QApplication>
#include <QTest>
#include <QToolTip>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace catpresstest {

namespace fs = std::filesystem;

class CatalogPress : public apptest::DesignOnWallsTest {
protected:
    app::TTileCatalogPanel* panel = nullptr;
    // The display names of the entries the tile set held beyond its count at the press, read while
    // the drag runs.
    std::vector<std::string> taken;
    int countAtPress = 0;
    int drags = 0;
    bool dropDrags = true;

    void SetUp() override {
        apptest::RegisterTestClasses();
        fs::create_directories(temp.path / "Lib");
        fs::copy(fs::path(VALTIRO_TEST_DATA) / "catalogue", temp.path / "Lib" / "Tiles",
                 fs::copy_options::recursive);
        auto* lib =
            foundation::VirtualFS()->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Lib");
        testsupport::MirrorFolder(
            temp.path / "Lib" / "Tiles",
            *lib->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Tiles"));
        ASSERT_NO_FATAL_FAILURE(SetUpDesignOnWalls());
        ASSERT_NO_FATAL_FAILURE(ShowCatalogPanel(panel));
        Journal()->CommitStep(1);
        app::SetDesignDragRunner([this](QWidget*) {
            ++drags;
            taken.clear();
            for (int i = countAtPress; i < TileSet()->Count; ++i)
                taken.push_back(TileSet()->Pattern(i)->TileInfo()->GetDisplayName());
            return dropDrags;
        });
    }
    void TearDown() override {
        app::SetDesignDragRunner(nullptr);
        QToolTip::hideText();
        DesignOnWallsTest::TearDown();
        foundation::FreeVirtualFS();
    }

    catalogue::TTileLib* TileSet() { return project->TileSetObj; }
    // The centres of the catalogue's tile cards (cells named after their items), in viewport pixels.
    std::vector<std::pair<std::string, QPoint>> Cards() {
        std::vector<std::pair<std::string, QPoint>> cards;
        const std::int32_t cellId = panel->Box->GetItemLayout()->GetID();
        const QPoint scroll(panel->Box->GetScrollX(), panel->Box->GetScrollY());
        std::vector<ui::Ref<ui::ILayout>> stack{panel->Box->GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetID() == cellId && !node->GetName().empty())
                cards.emplace_back(node->GetName(), panel->Box->GetNodeRect(node, false).center() - scroll);
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        return cards;
    }
    std::optional<QPoint> Card(const std::string& name) {
        for (const auto& [cardName, centre] : Cards())
            if (cardName == name) return centre;
        return std::nullopt;
    }
    // A press on one point, the first move with the button held on another, the release there.
    void PressMoveRelease(QPoint press, QPoint move) {
        QWidget* view = panel->Box->viewport();
        countAtPress = TileSet()->Count;
        taken.clear();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
        QMouseEvent moved(QEvent::MouseMove, move, view->mapToGlobal(move), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &moved);
        QApplication::processEvents();
        hintShown = QToolTip::isVisible() &&
                    QToolTip::text().toStdString() ==
                        std::string(foundation::UIText(foundation::uitext::TileInSetDragFromThere));
        QToolTip::hideText();
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, move);
        QApplication::processEvents();
    }
    bool hintShown = false;
};

// Each card pressed and the first move landing on the card after it: the drag takes the pressed
// card's tile (the tiles like it follow it).
TEST_F(CatalogPress, TheDragCarriesTheTileOfTheCardPressed) {
    const auto cards = Cards();
    ASSERT_GE(cards.size(), 3u);
    dropDrags = false; // each drag gives its tiles back: the next card is not in the set
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].first);
        const int dragsBefore = drags;
        PressMoveRelease(cards[i].second, cards[(i + 1) % cards.size()].second);
        ASSERT_EQ(drags, dragsBefore + 1) << "a drag started";
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.front(), cards[i].first);
        EXPECT_FALSE(hintShown);
    }
}

// The hint about dragging from the tile set shows for the card of a tile the set holds, not for the
// card of another tile whose first move passes over it.
TEST_F(CatalogPress, TheHintComesOnlyForATileTheSetHolds) {
    const auto border = Card("Border");
    const auto metro = Card("Metro");
    ASSERT_TRUE(border && metro);
    PressMoveRelease(*border, *border + QPoint(5, 5));
    ASSERT_EQ(drags, 1);
    ASSERT_EQ(taken, std::vector<std::string>{"Border"});

    PressMoveRelease(*metro, *border);
    EXPECT_FALSE(hintShown) << "Metro is not in the set";
    EXPECT_EQ(drags, 2) << "Metro is dragged";
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), "Metro");

    PressMoveRelease(*border, *metro);
    EXPECT_TRUE(hintShown) << "Border is in the set";
    EXPECT_EQ(drags, 2) << "no drag of a tile the set holds";
}

// A drag from the catalogue that is not dropped (cancelled, or let go where nothing takes it) takes
// nothing into the tile set and leaves no undo step; a dropped one keeps what it took.
TEST_F(CatalogPress, ADragNotDroppedLeavesTheProjectAsItWas) {
    const auto border = Card("Border");
    ASSERT_TRUE(border);
    catalogue::TTilePattern* current = design->CurrentTile();
    const int count = TileSet()->Count;
    const int steps = Journal()->CurrentIndex;
    dropDrags = false;
    PressMoveRelease(*border, *border + QPoint(5, 5));
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(taken, std::vector<std::string>{"Border"}) << "the set held the tile while the drag ran";
    EXPECT_EQ(TileSet()->Count, count) << "the tile went back out of the set";
    EXPECT_EQ(design->CurrentTile(), current) << "the current tile is the one before";
    EXPECT_EQ(Journal()->CurrentIndex, steps);
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->CurrentIndex, steps) << "nothing of the drag was left to close into a step";

    // The same press again: the tile is not in the set, so it is taken and dragged once more.
    dropDrags = true;
    PressMoveRelease(*border, *border + QPoint(5, 5));
    EXPECT_EQ(drags, 2);
    EXPECT_EQ(TileSet()->Count, count + 1) << "a dropped drag keeps its tile";
}

} // namespace catpresstest
