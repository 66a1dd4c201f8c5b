// The dispersion editor of random tile mixes: its rules on plain values (rebalancing, normalising,
// rescaling for a new member, the size rule of drops, the window's size beside its anchor, the card
// grid, the slider's pixels, the caption), and the window itself on a tile set with a tile set box
// and a catalogue box of the fixture tiles (tests/catalogue/data/mix: three of 300 x 600, one of
// 300.005 x 600, one of 300 x 300), driven with Qt Test.
#include "CatalogueTestSupport.h"

#include "catalogue/ColorBar.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/DispersionEditor.h"
#include "catalogue/ImposerBox.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/Registration.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/VirtualFS.h"

#include "common/VirtualFolderMirror.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using catalogue::TDispersionEditorForm;
using catalogue::TRandomTilesPattern;
using catalogue::TTileInfo;
using catalogue::TTileLib;
using catalogue::TTilePattern;

// ---- the rules ----------------------------------------------------------------------------------

void ExpectValues(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << "entry " << i;
}

TEST(DispersionRules, MovingOneSliderRescalesTheOthers) {
    struct Case {
        std::vector<double> Snapshot;
        int Changed;
        double Value;
        std::vector<double> Want;
    } cases[] = {
        {{50, 30, 20}, 0, 60, {60, 24, 16}},
        {{50, 30, 20}, 2, 0, {62.5, 37.5, 0}},
        // The zero entries share what the others leave: nothing; the moved one held everything,
        // so the rest is spread evenly.
        {{100, 0, 0}, 0, 60, {60, 20, 20}},
        {{100, 0, 0}, 1, 30, {70, 30, 0}},
        // Entries below 0.1 are topped up from what the others leave before they scale.
        {{80, 0.05, 0}, 0, 50, {50, 25, 25}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Value);
        ExpectValues(catalogue::RebalancedShares(c.Snapshot, c.Changed, c.Value), c.Want);
    }
}

TEST(DispersionRules, NormalisingAddsUpToOneHundred) {
    ExpectValues(catalogue::NormalisedShares({30, 20}), {60, 40});
    ExpectValues(catalogue::NormalisedShares({24, 16}), {60, 40});
    // Nothing left to scale: the top-up below 99.9999 spreads the hundred evenly.
    ExpectValues(catalogue::NormalisedShares({0, 0, 0}), {100.0 / 3, 100.0 / 3, 100.0 / 3});
    EXPECT_TRUE(catalogue::NormalisedShares({}).empty());
}

TEST(DispersionRules, ANewMemberScalesTheOthersInSinglePrecision) {
    const std::vector<double> got = catalogue::RescaledForNewItem({0.5, 0.5, 1.0 / 3}, 2);
    const float keep = 1.0f - static_cast<float>(1.0 / 3);
    EXPECT_EQ(got[0], static_cast<double>(0.5f * keep));
    EXPECT_EQ(got[1], static_cast<double>(0.5f * keep));
    EXPECT_EQ(got[2], 1.0 / 3);
    ExpectValues(catalogue::RescaledForNewItem({1.0, 0.5}, 1), {0.5, 0.5});
}

TEST(DispersionRules, TheSizeRuleOfDrops) {
    struct Case {
        bool HasPattern;
        double PW, PH, TW, TH;
        bool Accepted;
    } cases[] = {
        {true, 300, 600, 300, 600, true},     {true, 300, 600, 300.005, 600, true},
        {true, 300, 600, 300.02, 600, false}, {true, 300, 600, 300, 300, false},
        {true, 0, 0, 300, 300, true},         {true, 300, 0, 200, 200, true},
        {false, 0, 0, 123, 45, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogue::AcceptsTileSize(c.HasPattern, c.PW, c.PH, c.TW, c.TH), c.Accepted)
            << c.PW << "x" << c.PH << " <- " << c.TW << "x" << c.TH;
}

TEST(DispersionRules, TheWindowSizeBesideTheAnchor) {
    // 1280 x 1024 desktop, border 1, caption 20, margin 10, spacing 4: 11 rows of cards fit.
    const QRect desktop(0, 0, 1280, 1024);
    struct Case {
        int Cards, AnchorX;
        QSize Want;
    } cases[] = {
        {0, 1000, {340, 105}},  {1, 1000, {340, 105}}, {4, 1000, {340, 372}},
        {30, 1000, {948, 995}}, {30, 400, {398, 995}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogue::DispersionClientSize(c.Cards, desktop, c.AnchorX, 1, 20, 10, 4), c.Want)
            << c.Cards << " cards at " << c.AnchorX;
}

TEST(DispersionRules, TheCardGridAtTwoWidths) {
    struct Case {
        int Count, Width;
        std::vector<QPoint> Want; // the first, the last
    } cases[] = {
        {1, 340, {{20, 10}, {20, 10}}}, {3, 340, {{20, 10}, {20, 188}}}, {7, 340, {{20, 10}, {20, 544}}},
        {1, 948, {{13, 10}, {13, 10}}}, {3, 948, {{13, 10}, {633, 10}}}, {7, 948, {{13, 10}, {13, 188}}},
    };
    for (const Case& c : cases) {
        const std::vector<QRect> cells = catalogue::ImposerCells(c.Count, c.Width, 300, 85, 10, 4);
        ASSERT_EQ(static_cast<int>(cells.size()), c.Count);
        EXPECT_EQ(cells.front().topLeft(), c.Want[0]) << c.Count << " at " << c.Width;
        EXPECT_EQ(cells.back().topLeft(), c.Want[1]) << c.Count << " at " << c.Width;
        EXPECT_EQ(cells.front().size(), QSize(300, 85));
    }
    // The middle one of three in a row.
    EXPECT_EQ(catalogue::ImposerCells(3, 948, 300, 85, 10, 4)[1].topLeft(), QPoint(323, 10));
    EXPECT_TRUE(catalogue::ImposerCells(0, 948, 300, 85, 10, 4).empty());
}

TEST(DispersionRules, TheSliderPixelsAndValues) {
    catalogue::TColorBar bar;
    bar.Minimum = 0;
    bar.Maximum = 100;
    bar.resize(185, 40);
    // m = 4: the bar is 3 pixels in from either side and 6 from the top and bottom; 176 pixels span
    // the range.
    EXPECT_EQ(bar.BarRect(), QRect(3, 6, 179, 28));
    EXPECT_DOUBLE_EQ(bar.ValueAtPixel(88), 50);
    EXPECT_DOUBLE_EQ(bar.ValueAtPixel(176), 100);
    EXPECT_DOUBLE_EQ(bar.PixelOfValue(25), 44);
    bar.SetValue(140);
    EXPECT_EQ(bar.Value(), 100);
    bar.SetValue(-3);
    EXPECT_EQ(bar.Value(), 0);
}

// ---- the window ---------------------------------------------------------------------------------

fs::path MixFolder() {
    return fs::path(VALTIRO_TEST_DATA) / "mix";
}

struct Sent {
    std::uint8_t Code;
    foundation::TObject* Tile;
};

class DispersionEditor : public ::testing::Test {
protected:
    foundation::TOwned<TTileLib> lib;
    std::vector<Sent> sent;
    foundation::TOwned<foundation::TVirtualDirectory> root{
        foundation::TBaseObject::New<foundation::TVirtualDirectory>(nullptr)};
    std::unique_ptr<catalogue::TTileLibraryBox> tileSet;
    std::unique_ptr<catalogue::TTileCatalogBoxWithGroups> catalogueBox;
    int refreshes = 0;

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        lib.reset(foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        catalogue::SetProjectTileSet(lib.get());
        catalogue::SetModuleCommandRoutine([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params);
            sent.push_back({code, current ? current->Tile : nullptr});
            params->Handled = true;
        });
        catalogue::SetDesignCatalogRoutines({.RefreshCatalog = [this] { ++refreshes; }});
        tileSet = std::make_unique<catalogue::TTileLibraryBox>();
        tileSet->setGeometry(900, 100, 250, 500);
        tileSet->SetTileLib(lib.get());
        tileSet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tileSet.get()));
        catalogueBox = std::make_unique<catalogue::TTileCatalogBoxWithGroups>();
        testsupport::MirrorFolder(MixFolder(), *root);
        catalogueBox->Tiles()->VFSDirectory = root.get();
        catalogueBox->Tiles()->VFSLocalRoot = MixFolder();
        catalogueBox->Tiles()->ScanFolder(MixFolder(), false);
        catalogueBox->resize(400, 600);
        catalogueBox->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(catalogueBox.get()));
        ASSERT_EQ(catalogueBox->Tiles()->Count, 5);
    }
    void TearDown() override {
        catalogue::FreeDispersionEditor();
        catalogue::SetTextQuery(nullptr);
        catalogue::SetDesignCatalogRoutines({});
        catalogue::SetModuleCommandRoutine(nullptr);
        catalogueBox.reset();
        tileSet.reset();
        catalogue::SetProjectTileSet(nullptr);
        lib.reset();
    }

    // The fixture tile of that name, from the catalogue list.
    TTileInfo* CatalogueTile(const std::string& name) {
        for (int i = 0; i < catalogueBox->Tiles()->Count; ++i)
            if (TTileInfo* t = catalogueBox->Tiles()->Tile(i); t && t->TileName == name) return t;
        ADD_FAILURE() << "no fixture tile " << name;
        return nullptr;
    }
    // The catalogue tile added to the tile set: its entry.
    TTilePattern* Entry(const std::string& name) {
        TTilePattern* pattern = nullptr;
        EXPECT_TRUE(lib->AddTile(CatalogueTile(name), pattern));
        return pattern;
    }
    // Selects the catalogue box's cell of that tile, as a press on it does.
    void SelectInCatalogue(const std::string& name) {
        catalogueBox->Refresh();
        catalogueBox->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(catalogueBox.get()));
        std::vector<ui::Ref<ui::ILayout>> stack{catalogueBox->GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetName() == name) {
                const QPoint at = catalogueBox->GetNodeRect(node, false).center();
                QTest::mouseClick(catalogueBox->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                auto* tile = dynamic_cast<TTileInfo*>(catalogueBox->SelectedItem());
                ASSERT_NE(tile, nullptr);
                ASSERT_EQ(tile->TileName, name);
                return;
            }
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        FAIL() << "no cell " << name;
    }
    // A mix of the entries with the shares given.
    TRandomTilesPattern* Mix(const std::vector<std::pair<TTilePattern*, double>>& members) {
        TRandomTilesPattern* mix = lib->NewRandomPattern();
        for (auto& [entry, share] : members)
            EXPECT_TRUE(mix->AddPattern(entry, share));
        return mix;
    }
    // The editor on the mix, shown beside the tile set box and active.
    TDispersionEditorForm* Open(TRandomTilesPattern* mix) {
        catalogue::FreeDispersionEditor();
        TDispersionEditorForm* editor = catalogue::CreateDispersionEditor();
        editor->SetPattern(mix);
        editor->ShowBeside(tileSet.get());
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        return editor;
    }
    static double SliderOf(TDispersionEditorForm* editor, int card) {
        return editor->Card(card)->Bar->Value();
    }
    static std::string LabelOf(TDispersionEditorForm* editor, int card) {
        return editor->Card(card)->Percent->text().toStdString();
    }
    static void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

TEST_F(DispersionEditor, DraggingASliderRescalesTheOthersAndWritesTheSharesOnRelease) {
    TRandomTilesPattern* mix =
        Mix({{Entry("Mix red"), 0.5}, {Entry("Mix green"), 0.3}, {Entry("Mix blue"), 0.2}});
    TDispersionEditorForm* editor = Open(mix);
    ASSERT_EQ(editor->CardCount(), 3);
    EXPECT_DOUBLE_EQ(SliderOf(editor, 0), 50);
    EXPECT_EQ(LabelOf(editor, 1), "30%");
    EXPECT_TRUE(editor->Card(0)->Bar->isEnabled());
    EXPECT_EQ(editor->windowTitle().toStdString(), "Набор: Mix red (300x600)");
    EXPECT_TRUE(editor->windowFlags() & Qt::Tool);
    EXPECT_TRUE(editor->windowFlags() & Qt::WindowStaysOnTopHint);
    // Beside the box: its right edge at the box's left edge.
    EXPECT_EQ(editor->frameGeometry().right() + 1, tileSet->mapToGlobal(QPoint(0, 0)).x());

    catalogue::TColorBar* bar = editor->Card(0)->Bar;
    const QPoint marker(bar->BarRect().left() + 1 + static_cast<int>(std::lround(bar->PixelOfValue(50))),
                        bar->height() / 2);
    const QPoint to = marker + QPoint(static_cast<int>(std::lround(bar->PixelOfValue(10))), 0);
    Mouse(bar, QEvent::MouseButtonPress, marker, Qt::LeftButton);
    Mouse(bar, QEvent::MouseMove, to, Qt::LeftButton);
    const double v = SliderOf(editor, 0);
    EXPECT_NEAR(v, 60, 0.5);
    EXPECT_NEAR(SliderOf(editor, 1), (100 - v) * 30 / 50, 1e-9);
    EXPECT_NEAR(SliderOf(editor, 2), (100 - v) * 20 / 50, 1e-9);
    EXPECT_EQ(LabelOf(editor, 1), "24%");
    EXPECT_EQ(LabelOf(editor, 2), "16%");
    // Not written while the button is held.
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 0.5);
    EXPECT_DOUBLE_EQ(mix->ShareAt(1), 0.3);
    Mouse(bar, QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_NEAR(mix->ShareAt(0), v / 100, 1e-12);
    EXPECT_NEAR(mix->ShareAt(1), (100 - v) * 0.3 / 50, 1e-12);
    EXPECT_NEAR(mix->ShareAt(2), (100 - v) * 0.2 / 50, 1e-12);
    EXPECT_GT(refreshes, 0);
}

// The percent of a card shows whole in its label, from "50%" to "100%", and the label stays
// inside its card.
TEST_F(DispersionEditor, ThePercentShowsWholeInItsCard) {
    for (const auto& members : std::vector<std::vector<std::pair<std::string, double>>>{
             {{"Mix red", 0.5}, {"Mix green", 0.5}}, {{"Mix blue", 1.0}}}) {
        std::vector<std::pair<TTilePattern*, double>> entries;
        for (const auto& [name, share] : members)
            entries.emplace_back(Entry(name), share);
        TDispersionEditorForm* editor = Open(Mix(entries));
        ASSERT_EQ(editor->CardCount(), static_cast<int>(members.size()));
        for (int i = 0; i < editor->CardCount(); ++i) {
            QLabel* label = editor->Card(i)->Percent;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->text(), members.size() == 1 ? QStringLiteral("100%") : QStringLiteral("50%"));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_TRUE(editor->Card(i)->Panel->rect().contains(label->geometry()));
        }
    }
}

TEST_F(DispersionEditor, UniformSharesRemovalAndTheHintCard) {
    TRandomTilesPattern* mix =
        Mix({{Entry("Mix red"), 0.5}, {Entry("Mix green"), 0.3}, {Entry("Mix blue"), 0.2}});
    TDispersionEditorForm* editor = Open(mix);
    EXPECT_EQ(editor->PopupMenu()->actions().front()->text().toStdString(), "Распределить равномерно");
    // A right click on a card opens the window's menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                           editor->Card(0)->Panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor->Card(0)->Panel, &menu);
    EXPECT_TRUE(editor->PopupMenu()->isVisible());
    editor->PopupMenu()->hide();
    editor->MakeUniformAction()->trigger();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(SliderOf(editor, i), 100.0 / 3);
        EXPECT_EQ(LabelOf(editor, i), "33%");
        EXPECT_DOUBLE_EQ(mix->ShareAt(i), 1.0 / 3);
    }
    // The first card removed: the two left add up to 100 again.
    QTest::mouseClick(editor->Card(0)->Remove, Qt::LeftButton);
    ASSERT_EQ(editor->CardCount(), 2);
    ASSERT_EQ(mix->Count(), 2);
    EXPECT_EQ(mix->PatternAt(0)->TileInfo()->TileName, "Mix green");
    EXPECT_DOUBLE_EQ(SliderOf(editor, 0) + SliderOf(editor, 1), 100);
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 0.5);
    EXPECT_EQ(editor->Card(1)->Bar->Tag, 1);
    EXPECT_EQ(editor->Card(1)->Remove->property("tag").toInt(), 1);
    // A lone card's slider is disabled.
    QTest::mouseClick(editor->Card(0)->Remove, Qt::LeftButton);
    ASSERT_EQ(editor->CardCount(), 1);
    EXPECT_FALSE(editor->Card(0)->Bar->isEnabled());
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 1.0);
    EXPECT_EQ(editor->HintCard(), nullptr);
    // The last one removed: the hint card is back, and the set is empty.
    QTest::mouseClick(editor->Card(0)->Remove, Qt::LeftButton);
    EXPECT_EQ(editor->CardCount(), 0);
    EXPECT_EQ(mix->Count(), 0);
    ASSERT_NE(editor->HintCard(), nullptr);
    EXPECT_TRUE(editor->HintCard()->isVisible());
    EXPECT_EQ(editor->HintCard()->findChild<QLabel*>()->text().toStdString(),
              "Перетащите сюда плитку из каталога или буфера укладки");
    EXPECT_EQ(editor->windowTitle().toStdString(), "Пустой набор");
}

TEST_F(DispersionEditor, TheDropRuleOfCatalogueTilesAndTileSetEntries) {
    TTilePattern* red = Entry("Mix red");
    TTilePattern* square = Entry("Mix square");
    TRandomTilesPattern* mix = Mix({{red, 1.0}});
    TRandomTilesPattern* other = Mix({{square, 1.0}});
    TDispersionEditorForm* editor = Open(mix);
    for (auto [name, accepted] : {std::pair{"Mix near", true}, {"Mix square", false}, {"Mix green", true}}) {
        SelectInCatalogue(name);
        EXPECT_EQ(editor->CanDropFrom(catalogueBox.get()), accepted) << name;
    }
    // A random entry of the tile set box never joins; a plain one of the size does.
    tileSet->SetItemIndexQuiet(catalogue::IndexInOwner(other));
    EXPECT_FALSE(editor->CanDropFrom(tileSet.get()));
    tileSet->SetItemIndexQuiet(catalogue::IndexInOwner(square));
    EXPECT_FALSE(editor->CanDropFrom(tileSet.get()));
    // Without a size yet, a tile of any size.
    TDispersionEditorForm* empty = Open(lib->NewRandomPattern());
    EXPECT_TRUE(empty->CanDropFrom(tileSet.get()));
    SelectInCatalogue("Mix square");
    EXPECT_TRUE(empty->CanDropFrom(catalogueBox.get()));
}

TEST_F(DispersionEditor, DropsJoinTheSetOrShowACardOnly) {
    TTilePattern* red = Entry("Mix red");
    TTilePattern* green = Entry("Mix green");
    TRandomTilesPattern* mix = Mix({{red, 1.0}});
    TDispersionEditorForm* editor = Open(mix);
    EXPECT_FALSE(editor->Card(0)->Bar->isEnabled());
    // A tile set entry joins with 1 / (n + 1); the others scale for it.
    tileSet->SetItemIndexQuiet(catalogue::IndexInOwner(green));
    editor->DropFrom(tileSet.get());
    ASSERT_EQ(mix->Count(), 2);
    EXPECT_EQ(mix->PatternAt(1), green);
    EXPECT_DOUBLE_EQ(mix->ShareAt(1), 0.5);
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 0.5);
    ASSERT_EQ(editor->CardCount(), 2);
    EXPECT_DOUBLE_EQ(SliderOf(editor, 1), 50);
    EXPECT_DOUBLE_EQ(SliderOf(editor, 0), 50);
    EXPECT_TRUE(editor->Card(0)->Bar->isEnabled());
    // A catalogue tile the set has: it joins as its entry.
    TTilePattern* blue = Entry("Mix blue");
    SelectInCatalogue("Mix blue");
    editor->DropFrom(catalogueBox.get());
    ASSERT_EQ(mix->Count(), 3);
    EXPECT_EQ(mix->PatternAt(2), blue);
    EXPECT_NEAR(mix->ShareAt(2), 1.0 / 3, 1e-12);
    EXPECT_NEAR(mix->ShareAt(0), 0.5 * (1 - 1.0 / 3), 1e-6);
    // A catalogue tile outside the set: a 0 % card, the set as it was.
    const int before = mix->Count();
    SelectInCatalogue("Mix near");
    editor->DropFrom(catalogueBox.get());
    EXPECT_EQ(mix->Count(), before);
    ASSERT_EQ(editor->CardCount(), 4);
    EXPECT_EQ(SliderOf(editor, 3), 0);
    EXPECT_EQ(LabelOf(editor, 3), "0%");
    EXPECT_EQ(editor->Card(3)->Name->text().toStdString(), "Mix near");
    // That card has no member: removing it leaves the members alone.
    QTest::mouseClick(editor->Card(3)->Remove, Qt::LeftButton);
    EXPECT_EQ(mix->Count(), before);
    EXPECT_EQ(editor->CardCount(), 3);
    // Refused by the set (already a member): nothing added.
    tileSet->SetItemIndexQuiet(catalogue::IndexInOwner(green));
    editor->DropFrom(tileSet.get());
    EXPECT_EQ(mix->Count(), 3);
    EXPECT_EQ(editor->CardCount(), 3);
}

TEST_F(DispersionEditor, TheTileSetBoxOpensRenamesAndMakesSets) {
    TRandomTilesPattern* mix = Mix({{Entry("Mix red"), 0.5}, {Entry("Mix green"), 0.5}});
    const int index = catalogue::IndexInOwner(mix);
    tileSet->Refresh();
    QApplication::processEvents();
    QTest::mouseDClick(tileSet->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tileSet->GetItemRect(index, false).center());
    TDispersionEditorForm* editor = catalogue::CurrentDispersionEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Pattern(), static_cast<catalogue::IRandomTilePattern*>(mix));
    EXPECT_EQ(editor->CardCount(), 2);
    EXPECT_EQ(catalogue::HookedDispersionEditor(), editor);

    // Renaming asks with the set's name.
    std::string asked;
    catalogue::SetTextQuery([&](const std::string& caption, const std::string& prompt, std::string& text) {
        asked = caption + "|" + prompt + "|" + text;
        text = "Bathroom mix";
        return true;
    });
    tileSet->SetItemIndexQuiet(index);
    Q_EMIT tileSet->PopupMenu()->aboutToShow();
    EXPECT_TRUE(tileSet->RenameAction()->isEnabled());
    tileSet->RenameAction()->trigger();
    EXPECT_EQ(asked, "Новое имя|Имя шаблона:|Набор: Mix red");
    EXPECT_EQ(mix->GetSetName(), "Bathroom mix");
    // Only random sets are renamed.
    asked.clear();
    tileSet->SetItemIndexQuiet(0);
    Q_EMIT tileSet->PopupMenu()->aboutToShow();
    EXPECT_FALSE(tileSet->RenameAction()->isEnabled());
    tileSet->RenameAction()->trigger();
    EXPECT_EQ(asked, "");

    // A new set: the editor on it, with the hint card.
    const int count = lib->Count;
    tileSet->NewSetAction()->trigger();
    EXPECT_EQ(lib->Count, count + 1);
    TDispersionEditorForm* fresh = catalogue::CurrentDispersionEditor();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(dynamic_cast<TRandomTilesPattern*>(lib->Pattern(count)), nullptr);
    EXPECT_EQ(fresh->Pattern(), static_cast<catalogue::IRandomTilePattern*>(
                                    dynamic_cast<TRandomTilesPattern*>(lib->Pattern(count))));
    EXPECT_NE(fresh->HintCard(), nullptr);
    EXPECT_EQ(fresh->windowTitle().toStdString(), "Пустой набор");

    // Delete in the box closes the editor before it sends 73.
    tileSet->SetItemIndexQuiet(index);
    tileSet->setFocus();
    sent.clear();
    QTest::keyClick(tileSet.get(), Qt::Key_Delete);
    EXPECT_EQ(catalogue::CurrentDispersionEditor(), nullptr);
    EXPECT_EQ(catalogue::HookedDispersionEditor(), nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmSyncCurrentTile);
    EXPECT_EQ(sent[0].Tile, mix);
}

TEST_F(DispersionEditor, APressOutsideClosesTheWindowAndAnIgnoredControlKeepsItOpen) {
    TRandomTilesPattern* mix = Mix({{Entry("Mix red"), 0.5}, {Entry("Mix green"), 0.5}});
    TDispersionEditorForm* editor = Open(mix);
    editor->AddIgnoredControl(catalogueBox.get());
    QPointer<TDispersionEditorForm> alive(editor);
    QTest::mouseClick(catalogueBox->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(editor->Card(0)->Panel, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(alive && alive->isVisible());
    QTest::mouseClick(tileSet->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(catalogue::CurrentDispersionEditor(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "freed on close";

    // An open editor goes with the box it stands beside.
    QPointer<TDispersionEditorForm> again(Open(mix));
    ASSERT_FALSE(again.isNull());
    tileSet.reset();
    EXPECT_TRUE(again.isNull());
    EXPECT_EQ(catalogue::CurrentDispersionEditor(), nullptr);
    EXPECT_EQ(catalogue::HookedDispersionEditor(), nullptr);
}

} // namespace
