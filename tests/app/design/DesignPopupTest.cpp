// The design module's context menu: its items in order with their names and codes, the five row
// and tile actions sending their code and value, copy and paste of a wall's set of rows on a real
// room through the journal, and the inset actions while nothing answers with insets.
#include "DesignRoomFixture.h"

#include "app/design/DesignControls.h"
#include "app/design/DesignPopup.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "foundation/UIText.h"

#include <QAction>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace app;

// Names in menu order without the separators. Hidden items are listed too, which is why "Article"
// appears while it is not visible.
std::vector<std::string> ItemNames(QMenu& menu) {
    std::vector<std::string> names;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) names.push_back(action->objectName().toStdString());
    return names;
}

// Gives nullptr when no item has the name. Disabled and hidden items are found as well, so a test
// can choose one and see that nothing comes of it.
QAction* Item(QMenu& menu, const char* name) {
    for (QAction* action : menu.actions())
        if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
}

// Works on the real room but records the commands the menu sends instead of passing them to the
// module. The menu's runner is replaced too, so choosing an item needs no mouse and no open
// window.
class DesignPopupTest : public designtest::DesignRoomTest {
protected:
    struct TSent {
        int Code;
        int Value;
    };
    std::vector<TSent> sent;

    // The room is built first and the recorder set last, so the recorder is the routine in force
    // during the test.
    void SetUp() override {
        designtest::DesignRoomTest::SetUp();
        catalogue::SetModuleCommandRoutine([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            sent.push_back({code, CommandValue(params)});
        });
    }
    // The recorder captures this fixture, so it is taken out before the room goes. The runner is
    // reset as well, or the next menu opened elsewhere would still choose by the last name.
    void TearDown() override {
        catalogue::SetModuleCommandRoutine(nullptr);
        TProcessorPopupMenu::SetRunner(nullptr);
        designtest::DesignRoomTest::TearDown();
    }
    // Opens the menu and chooses the named item.
    void Choose(TModDesignPopup& popup, const char* name) {
        // The runner answers for the user with the named action. It keeps only the pointer to the
        // name and stays set after this call, so the name has to outlive it; the string literals
        // used here do.
        TProcessorPopupMenu::SetRunner([name](QMenu& menu, const QPoint&) { return Item(menu, name); });
        popup.Popup(10, 10);
    }
};

TEST_F(DesignPopupTest, TheItemsInOrderWithTheirNamesAndCodes) {
    const int language = foundation::LanguageIndex();
    foundation::SetLanguageIndex(1);
    TModDesignPopup popup(Controller());
    EXPECT_EQ(ItemNames(popup),
              (std::vector<std::string>{"Article", "MDP59", "MDP27", "ActionCopy", "ActionPaste",
                                        "ActionInsetCopy", "ActionInsetPaste", "ActionLR", "ActionRR",
                                        "ActionLC", "ActionRC", "ActionDC", "MDP122"}));
    EXPECT_FALSE(popup.ArticleItem->isVisible());
    EXPECT_EQ(Item(popup, "MDP59")->text(), "Select all planes");
    EXPECT_EQ(Item(popup, "MDP27")->text(), "Fill empty space");
    EXPECT_EQ(Item(popup, "MDP122")->text(), "Create box from tiles");
    EXPECT_EQ(Item(popup, "ActionLR")->text(), "Insert vertical row to the left");
    EXPECT_EQ(Item(popup, "ActionRR")->text(), "Insert vertical row to the right");
    EXPECT_EQ(Item(popup, "ActionLC")->text(), "Insert tile opposite arrow");
    EXPECT_EQ(Item(popup, "ActionRC")->text(), "Insert tile along arrow");
    EXPECT_EQ(Item(popup, "ActionDC")->text(), "Delete tile from row");
    // The number in the object name is the command code held in the action's data: "MDP59" without
    // its first three characters must equal 59.
    for (const char* name : {"MDP59", "MDP27", "MDP122"})
        EXPECT_EQ(Item(popup, name)->data().toInt(), QString::fromLatin1(name).mid(3).toInt()) << name;
    foundation::SetLanguageIndex(language);
}

TEST_F(DesignPopupTest, EachCommandItemSendsItsCodeAndValue) {
    TModDesignPopup popup(Controller());
    struct Case {
        const char* Name;
        int Code, Value;
    };
    // Insert actions that mirror each other share a code and differ by value: 62 with 1 inserts a
    // row to the left and with 0 to the right, 63 with 1 a tile opposite the arrow and with 0
    // along it.
    const Case cases[] = {
        {"MDP59", 59, -1},   {"MDP27", 27, -1},   {"ActionLR", 62, 1}, {"ActionRR", 62, 0},
        {"ActionLC", 63, 1}, {"ActionRC", 63, 0}, {"ActionDC", 64, 1}, {"MDP122", 122, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sent.clear();
        Choose(popup, c.Name);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Code, c.Code);
        EXPECT_EQ(sent[0].Value, c.Value);
    }
    // The actions keep their code and value.
    EXPECT_EQ(popup.InsertLRow->Code, 62);
    EXPECT_EQ(popup.InsertLRow->Value, 1);
    EXPECT_EQ(popup.DeleteCell->Code, 64);
    // "Article" without a remembered article selects nothing.
    std::vector<std::string> selected;
    popup.OnSelectArticle = [&](const std::string& article) { selected.push_back(article); };
    sent.clear();
    // This popup has no PickFirst, so opening it finds no article to remember, and the item
    // neither calls OnSelectArticle nor sends a command.
    Choose(popup, "Article");
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(sent.empty());
}

// Takes the paste action through its states: disabled at first, still disabled after a copy that
// found nothing, enabled once a copy has found a surface with selected rows.
TEST_F(DesignPopupTest, InsertSetWaitsForACopyThatFoundASurfaceAndPastesAsOneStep) {
    tiling::TSimpleBoxProxyCap* source = Wall(0);
    tiling::TSimpleBoxProxyCap* target = Wall(1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    TModDesignPopup popup(Controller());
    EXPECT_FALSE(popup.PasteSet->isEnabled());
    Choose(popup, "ActionPaste"); // disabled and without a source: nothing
    // Calling the handler directly goes past the disabled action, so the handler itself must cope
    // with having no copied surface.
    popup.PasteSetClicked();
    // Nothing selected: the copy finds no surface.
    Choose(popup, "ActionCopy");
    EXPECT_FALSE(popup.PasteSet->isEnabled());
    EXPECT_EQ(popup.CopiedSurface(), nullptr);

    // The drop leaves the source's new rows selected: the copy finds it.
    foundation::TDragRowParams drop;
    MakeDrop(drop, 2);
    ASSERT_TRUE(Drop(source, drop));
    ASSERT_EQ(Rows(source), 2);
    Choose(popup, "ActionCopy");
    EXPECT_TRUE(popup.PasteSet->isEnabled());
    EXPECT_EQ(popup.CopiedSurface(), source);

    // Selecting the second wall makes it the target; the source must keep its own two rows through
    // both the paste and the undo.
    target->SetSelected(true);
    const int before = Journal()->CurrentIndex;
    // Cleared so that the last command recorded below can only come from the paste.
    sent.clear();
    Choose(popup, "ActionPaste");
    EXPECT_EQ(Rows(target), 2);
    EXPECT_EQ(Rows(source), 2);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    // Pasting does not use up the copy, so the same set can be pasted again.
    EXPECT_TRUE(popup.PasteSet->isEnabled());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Code, foundation::cmGetProperties); // the module refreshes its properties
    // One undo must empty the target, which shows that both pasted rows belong to the single step
    // counted above.
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(target), 0);
    EXPECT_EQ(Rows(source), 2);
}

TEST_F(DesignPopupTest, ALaidTileUnderTheMouseShowsItsArticle) {
    const int language = foundation::LanguageIndex();
    foundation::SetLanguageIndex(1);
    tiling::TSimpleBoxProxyCap* wall = Wall(0);
    ASSERT_NE(wall, nullptr);
    foundation::TDragRowParams drop;
    MakeDrop(drop, 1);
    ASSERT_TRUE(Drop(wall, drop));
    tiling::TPatternRowCell* cell = nullptr;
    tiling::TTileAreas* bands = wall->Areas->Area(0)->TileAreas;
    // Takes the first cell of the first band that has rows, since a band may have none. If the
    // cast fails, cell stays null and the search goes on to the next band.
    for (int b = 0; !cell && b < bands->Count; ++b)
        if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows; rows && rows->Count > 0)
            cell = dynamic_cast<tiling::TPatternRowCell*>(rows->Row(0)->Cell(0));
    ASSERT_NE(cell, nullptr);

    TModDesignPopup popup(Controller());
    // PickFirst below captures this variable by reference, so assigning another object to it later
    // changes what lies under the mouse without setting the callback again.
    foundation::TObject* under = cell;
    popup.PickFirst = [&](int, int) { return under; };
    std::vector<std::string> selected;
    popup.OnSelectArticle = [&](const std::string& article) { selected.push_back(article); };
    Choose(popup, "Article");
    EXPECT_TRUE(popup.ArticleItem->isVisible());
    EXPECT_EQ(popup.ArticleItem->text(), "Article: WT-3060");
    EXPECT_EQ(selected, std::vector<std::string>{"WT-3060"});
    // Anything else under the mouse hides the item and forgets the article.
    under = wall;
    // Prepare renews the item without running the menu, so nothing is chosen and only the item's
    // own state is checked.
    popup.Prepare(5, 5);
    EXPECT_FALSE(popup.ArticleItem->isVisible());
    EXPECT_TRUE(popup.Article().empty());
    foundation::SetLanguageIndex(language);
}

TEST_F(DesignPopupTest, TheInsetActionsStayDisabledWhileNothingAnswersWithInsets) {
    tiling::TSimpleBoxProxyCap* wall = Wall(0);
    ASSERT_NE(wall, nullptr);
    wall->SetSelected(true);
    TModDesignPopup popup(Controller());
    EXPECT_FALSE(popup.CopyInset->isEnabled());
    EXPECT_FALSE(popup.PasteInset->isEnabled());
    Choose(popup, "ActionInsetCopy");
    // Asked for again after the attempted copy: a selected wall without insets must leave both
    // actions disabled.
    popup.RefreshInsetActions();
    EXPECT_FALSE(popup.CopyInset->isEnabled());
    EXPECT_FALSE(popup.PasteInset->isEnabled());
    // Pasting without a copied list sends nothing and closes no step.
    const int before = Journal()->CurrentIndex;
    // Called directly, past the disabled action, so it is the handler's own handling of the
    // missing list that keeps the journal where it was.
    popup.PasteInsetClicked();
    EXPECT_EQ(Journal()->CurrentIndex, before);
    wall->SetSelected(false);
}

} // namespace
