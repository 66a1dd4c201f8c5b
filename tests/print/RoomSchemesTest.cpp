// Schemes of a real room: a 3 x 4 m room with tiles laid on its floor and on a wall that holds a
// niche; the room's offers placed by command 90 on a real styled sheet and filled by the room. The
// surfaces measure as the planes, the width label follows the unit of measure, the floor carries
// the plan's sides and corner letters, the trimming widths are the cut pieces of the laid rows and
// the niche unfolds its six faces.
#include "PrintTestSupport.h"
#include "tiling/TilingTestSupport.h"

#include "app/shell/Units.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Registration.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "print/ElementChooser.h"
#include "print/InfoViewer.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnStyledSheets.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/BoxShapeBox.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <QTest>

#include <set>
#include <typeinfo>

namespace {

using namespace printtest;

// What the laid rows of a surface report to a trim query.
class TTrimRecorder : public scene::TBaseSceneObject, public tiling::ITrimReport {
public:
    // Indexed by the side number handed to ReportTrim, so that number must be 0 to 3. A side
    // nobody reports stays 0, which the wall test reads as no cut tile there.
    double Sides[4] = {0, 0, 0, 0};
    std::int32_t ElementKind() override { return 2; }
    TElementLink Element() override { return {}; }
    void ReportTrim(std::int32_t side, double distance) override { Sides[side] = distance; }
};

// The fixture builds the room, niche and tiles once per test and leaves them reachable through raw
// pointers. Everything hangs off project or manager, so those pointers end with TearDown. Place is
// the way most tests get a scheme onto the sheet; the chooser tests also replace the command route
// set here.
class RoomSchemes : public ::testing::Test {
protected:
    std::unique_ptr<tilingtest::TProjectScene> project;
    TOwned<TPrnSheetManager> manager;
    tiling::TRoom* room = nullptr;
    tiling::TNiche* niche = nullptr;
    tiling::TSimpleBoxProxyCap* wall = nullptr;
    tiling::TSimpleBoxProxyCap* floor = nullptr;
    TPrnStyledSheet* sheet = nullptr;
    // Registered by address in SetUp, so it must be unregistered before the fixture goes. The wall
    // test changes its length unit to see the labels follow.
    app::TUnits units;

    // The order matters: printing and catalogue classes are registered before objects are made,
    // the caps are rebuilt before they are looked up, and the niche is cut before any tile is
    // laid, so the wall's rows are laid on a wall that already has its opening.
    void SetUp() override {
        SetUpPrinting();
        catalogue::RegisterCatalogueClasses();
        foundation::SetLanguageIndex(1);
        // Both switches are program-wide state reached by reference. They are set for every test
        // here because an earlier test may have left them otherwise.
        ShowDimensions() = true;
        ShowTrimming() = true;
        catalogue::SetUnits(&units);
        project = std::make_unique<tilingtest::TProjectScene>();
        catalogue::SetProjectTileSet(project->Tiles.get());
        // Commands meant for the active work module reach the project's scene. The lambda captures
        // this and uses project, so TearDown clears the route before it destroys the project.
        SetModuleCommandRoute([this](std::uint8_t code, TCommandParamsBase* params) {
            project->Scene->ExecuteCommand(code, params);
        });
        room = project->Root()->AddNew<tiling::TRoom>();
        room->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
        // Lengths are in metres, so the tile sizes further down, given in millimetres, are 0.3 m
        // by 0.3 m and 0.2 m by 0.25 m.
        tiling::ShapeParameter(room->Shape, 0)->SetValue(3.0);
        tiling::ShapeParameter(room->Shape, 1)->SetValue(4.0);
        Rebuild(room);
        // The walls and the floor are planes of the room, but tiles and niches go on their proxy
        // caps, so both are kept as caps here and the tests return to the planes for links and
        // measures.
        wall = CapOf(room, room->Planes->Plane(0));
        floor = CapOf(room, room->FloorCap);
        ASSERT_NE(wall, nullptr);
        ASSERT_NE(floor, nullptr);
        // The niche is a child of the wall's cap and a box of its own: a 0.4 by 0.3 m rectangle
        // 0.5 m high. The niche test relies on that height differing from both other sizes.
        niche = wall->Children()->AddNew<tiling::TNiche>();
        niche->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
        tiling::ShapeParameter(niche->Shape, 0)->SetValue(0.4);
        tiling::ShapeParameter(niche->Shape, 1)->SetValue(0.3);
        niche->Height->SetValue(0.5);
        Rebuild(niche);
        niche->Position->SetPoint({1.0, 1.0, 0.0});
        niche->SnapToHost();
        niche->MarkOpening();
        niche->SetName("Niche 1");
        Lay(floor, 300, 300);
        Lay(wall, 200, 250);
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
        // The cast relies on AddDefaultSheet making a styled sheet; the tests reach its Ribbon
        // through this pointer.
        sheet = static_cast<TPrnStyledSheet*>(manager->AddDefaultSheet());
    }
    // Takes things down in reverse dependence: the sheets go first because their items link to the
    // room's objects, then the route and the tile set, which lead into the project, then the
    // project itself. The units outlast them all and are unregistered last.
    void TearDown() override {
        manager.reset();
        SetModuleCommandRoute(nullptr);
        catalogue::SetProjectTileSet(nullptr);
        project.reset();
        catalogue::SetUnits(nullptr);
        ShowTrimming() = false;
        foundation::SetLanguageIndex(0);
    }
    // Invalidates the caps and rebuilds them at once, so that a CapOf right after it finds caps
    // made from the parameters just set.
    static void Rebuild(tiling::TSimpleBox* box) {
        box->InvalidateProxyCaps();
        tiling::RebuildBoxProxyCaps(box);
    }
    // Finds the cap by identity of its Source, not by name or position. Answers null when no cap
    // stands for that plane, which SetUp asserts against before using the result.
    static tiling::TSimpleBoxProxyCap* CapOf(tiling::TSimpleBox* box, TBaseObject* source) {
        for (int i = 0; i < box->ProxyCaps->Count; ++i)
            if (auto* cap = tiling::proxycaps::Item(box->ProxyCaps, i); cap->Source == source) return cap;
        return nullptr;
    }
    void Lay(tiling::TSimpleBoxProxyCap* surface, double w, double h) {
        ASSERT_TRUE(LayRows(surface, project->Tile(w, h, "Tile")));
    }
    // The room's offered element of the kind and link placed on the sheet; the item made.
    TPrnBase* Place(std::int32_t kind, const TElementLink& link) {
        // The same query the chooser would make. The offers supply the description below, and a
        // kind and link pair that is not among them fails the test, though the placement is still
        // tried.
        TPrintItemsParams offers;
        project->Scene->ExecuteCommand(cmGetPrintItems, &offers);
        bool offered = false;
        for (int i = 0; i < offers.ItemCount(); ++i)
            offered |= offers.ItemKind(i) == kind && offers.ItemLink(i) == link;
        EXPECT_TRUE(offered) << kind;
        TModifyPrintObjectParams place;
        place.ElementClass = &PrintElementClass(kind);
        place.Element = link;
        place.Description = offers.GetItemName(kind, link);
        // Sent straight to the sheet rather than through the module route, so Place works the same
        // whatever route a test has installed.
        sheet->ExecuteCommand(cmModifyPrintObject, &place);
        EXPECT_TRUE(place.Handled);
        scene::TChildList* items = sheet->Ribbon->Children();
        // Finds the item by link alone and returns the first match, so a link should be placed
        // once per sheet; the kind is not compared.
        for (int i = 0; i < items->Count; ++i)
            if (auto* item = dynamic_cast<TPrnBase*>(items->Items[i]); item && item->ElementLink == link)
                return item;
        return nullptr;
    }
    static TVec3d OutlineExtent(tiling::TSimpleBoxProxyCap* cap) {
        TBox3d b;
        cap->GetBoundingBox(b, nullptr);
        return Vec3dSub(b.max, b.min);
    }
};

TEST_F(RoomSchemes, AWallsSchemeMeasuresThePlaneInTheCurrentUnitAndShowsItsCutTiles) {
    auto* item = dynamic_cast<TPrnSchemeFloorItem*>(Place(2, TElementLink::Object(room->Planes->Plane(0))));
    ASSERT_NE(item, nullptr) << "the room's surfaces are floor-class schemes";
    // The expected width is asked of the room's plane, so the check does not depend on which side
    // of the rectangle plane 0 happens to be.
    const double width = room->Planes->PlaneWidth(room->Planes->Plane(0));
    EXPECT_NEAR(item->SurfaceSize.x, width, 1e-9);
    EXPECT_NEAR(item->SurfaceSize.y, room->Height->GetValue(), 1e-9);
    EXPECT_EQ(item->Name, wall->DisplayName());
    ASSERT_EQ(VisibleAttached<TPrnCaptionText>(item).size(), 1u);
    EXPECT_EQ(VisibleAttached<TPrnCaptionText>(item)[0]->Text, wall->DisplayName());
    // The trimming widths are those the laid rows report.
    TOwned<TTrimRecorder> recorder(TBaseObject::New<TTrimRecorder>(nullptr));
    TTileTrimParams trim;
    trim.Target = recorder.get();
    // Puts the trim query directly to the wall's laid areas, with the recorder as its target, to
    // get figures that did not pass through the scheme item.
    wall->Areas->ExecuteCommand(cmTileTrim, &trim);
    int cut = 0;
    for (int side = 0; side < 4; ++side) {
        EXPECT_NEAR(item->Trimming[side], recorder->Sides[side], 1e-12) << side;
        cut += recorder->Sides[side] != 0;
    }
    // With 200 mm tiles and 2 mm joints, 14 steps cover 14 x 0.202 = 2.828 m of 3 m. The 0.172 m
    // left is less than a tile, so at least one side must report a cut; without this the label
    // loop could pass by checking nothing.
    ASSERT_GT(cut, 0) << "a 3 m wall of 202 mm steps ends in cut tiles";
    // A set, because two sides may be cut to the same width. The check below then asks only that
    // each label is present, not how many dimensions carry it.
    std::set<std::string> trimLabels;
    for (TPrnCaptionDimension* d : VisibleAttached<TPrnCaptionDimension>(item))
        trimLabels.insert(d->Name);
    for (double r : recorder->Sides)
        if (r != 0) {
            // Trimming labels have two decimals and a trailing space: 0.172 would print as "0.17
            // ". That space also tells them apart from other dimensions in the trimming switch
            // test.
            char label[32];
            std::snprintf(label, sizeof label, "%.2f ", r);
            EXPECT_EQ(trimLabels.count(label), 1u) << label;
        }

    struct Unit {
        int index;
        std::string suffix;
    } table[] = {{0, " mm"}, {2, " m"}};
    for (const Unit& u : table) {
        SCOPED_TRACE(u.suffix);
        units.SetLengthUnit(u.index);
        TCommandParamsBase refresh;
        // The labels are texts made when the item is laid out, so the sheet has to be refreshed
        // after the unit changes before they are read.
        manager->ExecuteCommand(cmRefreshPrintItems, &refresh);
        const std::string label = units.FormatValue(width, true);
        // Guards the subtraction below: with a label shorter than the suffix the unsigned
        // difference would wrap and substr would throw.
        ASSERT_GT(label.size(), u.suffix.size());
        EXPECT_EQ(label.substr(label.size() - u.suffix.size()), u.suffix);
        int found = 0;
        for (TPrnCaptionDimension* d : VisibleAttached<TPrnCaptionDimension>(item))
            found += d->Name == label;
        // Exactly one visible dimension carries the width, so a refresh that added a new label
        // beside the old one would fail here too.
        EXPECT_EQ(found, 1) << label;
    }
}

TEST_F(RoomSchemes, TheFloorsSchemeCarriesThePlansSidesAndCornerLetters) {
    // The floor is offered under key 0 instead of an object link, unlike the walls and the niche.
    auto* item = dynamic_cast<TPrnSchemeFloorItem*>(Place(2, TElementLink::Key(0)));
    ASSERT_NE(item, nullptr);
    const TVec3d extent = OutlineExtent(floor);
    EXPECT_NEAR(item->SurfaceSize.x, extent.x, 1e-9);
    EXPECT_NEAR(item->SurfaceSize.y, extent.y, 1e-9);
    // Multisets keep repeats, so the comparison is of counts as well as texts. The rectangle has
    // four sides, yet only one 3 m and one 4 m label are expected: a second label for an opposite
    // side would fail.
    std::multiset<std::string> sides,
        expectedSides{units.FormatValue(3.0, true), units.FormatValue(4.0, true)};
    for (TPrnShapeDimension* d : VisibleAttached<TPrnShapeDimension>(item))
        sides.insert(d->Name);
    EXPECT_EQ(sides, expectedSides);
    std::multiset<std::string> letters, expectedLetters;
    for (TPrnShapeText* t : VisibleAttached<TPrnShapeText>(item))
        letters.insert(t->Text);
    // One letter per plane of the room, taken from the same function that names the planes, so the
    // test does not fix the alphabet.
    for (int i = 0; i < room->Planes->Count; ++i)
        expectedLetters.insert(tiling::PlaneLetter(room->Planes->Plane(i)));
    EXPECT_EQ(letters, expectedLetters);
    EXPECT_TRUE(VisibleAttached<TPrnCaptionText>(item).empty()) << "the plan's floor has no caption";
    // Every dimension and letter lies on the item.
    const double w = item->RectSize.x / 2 + 1e-6, h = item->RectSize.y / 2 + 1e-6;
    for (TPrnShapeText* t : VisibleAttached<TPrnShapeText>(item)) {
        const TVec3d p = t->Position->GetValue();
        EXPECT_LE(std::fabs(p.x), w) << t->Text;
        EXPECT_LE(std::fabs(p.y), h) << t->Text;
    }
}

TEST_F(RoomSchemes, SchemesKeepTheirAspectAndLieSideBySideOnTheSheet) {
    Place(2, TElementLink::Key(0));
    Place(2, TElementLink::Object(room->Planes->Plane(0)));
    Place(2, TElementLink::Object(room->Planes->Plane(1)));
    Place(40, TElementLink::Object(niche));
    scene::TChildList* items = sheet->Ribbon->Children();
    ASSERT_EQ(items->Count, 4);
    // Lower than any real coordinate, so the first item passes the overlap check; from then on it
    // holds the right edge of the item before.
    double right = -1e300;
    for (int i = 0; i < items->Count; ++i) {
        auto* item = static_cast<TPrnRect*>(items->Items[i]);
        // The box is in the ribbon's coordinates, whose origin is its centre. That lets boxes of
        // different items be compared with each other and with half of the ribbon's width.
        const TBox3d box = ItemBoxInParent(item);
        EXPECT_NEAR(item->Position->GetValue().y,
                    static_cast<TPrnRect*>(items->Items[0])->Position->GetValue().y, 1e-9)
            << item->Name << " in one row";
        // Touching edges are allowed, overlapping ones are not. This also requires the items to
        // lie left to right in child order.
        EXPECT_GE(box.min.x, right) << item->Name;
        EXPECT_LE(box.max.x, sheet->Ribbon->RectSize.x / 2 + 1e-9) << item->Name;
        right = box.max.x;
    }
}

TEST_F(RoomSchemes, TheNichesSchemeUnfoldsItsSixFaces) {
    auto* item = dynamic_cast<TPrnSchemeNiche*>(Place(40, TElementLink::Object(niche)));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->FaceCount(), 6);
    EXPECT_EQ(item->Name, "Niche 1");
    int walls = 0;
    for (int i = 0; i < 6; ++i) {
        TPrnNicheSubitem* face = item->Face(i);
        ASSERT_NE(face, nullptr);
        EXPECT_GT(face->SurfaceSize.x, 0) << i;
        EXPECT_GT(face->SurfaceSize.y, 0) << i;
        // Counts faces 0.5 m high, the niche's height. The two faces parallel to its 0.4 by 0.3 m
        // base have no side of that length, so only the four walls can match.
        walls += std::fabs(face->SurfaceSize.y - 0.5) < 1e-9;
    }
    EXPECT_GE(walls, 4) << "the wall faces are as high as the niche";
    EXPECT_FALSE(item->Face(3)->Visible);
    EXPECT_TRUE(item->Face(1)->Visible);
}

} // namespace

namespace {

// The chooser's switch categories under a scheme's category, clicked in the real list control: the
// trimming dimensions of the sheet's schemes come and go, the width and height ones stay.
TEST_F(RoomSchemes, TheTrimmingSwitchOfTheChooserLaysEverySchemeOfTheSheetAgain) {
    // Switched off before the scheme is placed, so it is first laid out without trimming labels
    // and the clicks below start from a known state.
    ShowTrimming() = false;
    auto* item = dynamic_cast<TPrnSchemeItem*>(Place(2, TElementLink::Object(room->Planes->Plane(0))));
    ASSERT_NE(item, nullptr);
    // The active module hands 90 with operation 2 to the current sheet.
    std::vector<std::int32_t> operations;
    // Replaces the fixture's route to record the operation of each modify command and pass it to
    // the sheet; all other commands still go to the room's scene.
    SetModuleCommandRoute([&](std::uint8_t code, TCommandParamsBase* params) {
        if (code != cmModifyPrintObject) return project->Scene->ExecuteCommand(code, params);
        operations.push_back(static_cast<TModifyPrintObjectParams*>(params)->Operation);
        sheet->ExecuteCommand(code, params);
    });
    auto trimLabels = [&] {
        int n = 0;
        for (TPrnCaptionDimension* d : VisibleAttached<TPrnCaptionDimension>(item))
            n += !d->Name.empty() && d->Name.back() == ' ';
        return n;
    };
    // The count without trimming, compared again after the switch has gone on and off, to show
    // that nothing is left behind or lost.
    const std::size_t dimensions = VisibleAttached<TPrnCaptionDimension>(item).size();
    ASSERT_EQ(trimLabels(), 0);

    TInfoViewer viewer;
    viewer.resize(300, 400);
    TInfoCategory* walls = viewer.Root()->AddSubcategory();
    walls->SetCaption("Walls");
    walls->SetExpanded(true);
    auto* entry = static_cast<TPrnInfo*>(walls->CreateItem(ClassOf<TPrnInfo>()));
    entry->Checked = true;
    item->FillInfoCategory(walls);
    // The second call is deliberate: it must find the switch categories made by the first, which
    // the sibling check below confirms.
    item->FillInfoCategory(walls);
    TInfoCategory* shown = walls->FirstChild;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->NextSibling, nullptr);
    EXPECT_EQ(shown->NextSibling->NextSibling, nullptr) << "found again, not added twice";
    TInfoCategory* trimming = shown->NextSibling;
    EXPECT_EQ(shown->Caption, std::string(UIText(250)));
    EXPECT_EQ(trimming->Caption, std::string(UIText(313)));
    EXPECT_TRUE(shown->Independent && trimming->Independent);
    // State 2 is fully checked. The only entry is checked while the trimming switch is off, so a
    // switch that counted would have made the state something else.
    EXPECT_EQ(walls->GetCheckState(), 2) << "the switches do not count in the scheme's category";
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // The click points are computed from Bounds and CheckBoxArea, which are valid only once the
    // list has been laid out.
    viewer.EnsureLayout();
    // The box's centre is relative to its own category and each category's Bounds to its parent,
    // so the offsets are added up to the root to get a viewport point.
    auto checkBoxOf = [&](TInfoCategory* category) {
        QPoint p = category->CheckBoxArea.center();
        for (TInfoCategory* c = category; c; c = c->Parent)
            p += c->Bounds.topLeft();
        return p;
    };

    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, checkBoxOf(trimming));
    EXPECT_TRUE(ShowTrimming());
    EXPECT_TRUE(ShowDimensions());
    EXPECT_EQ(operations, std::vector<std::int32_t>{2});
    EXPECT_GT(trimLabels(), 0) << "the wall's cut tiles are measured now";
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, checkBoxOf(trimming));
    EXPECT_FALSE(ShowTrimming());
    EXPECT_EQ(trimLabels(), 0);
    EXPECT_EQ(VisibleAttached<TPrnCaptionDimension>(item).size(), dimensions);

    // The scheme category's check-all leaves both switches.
    operations.clear();
    // The category is fully checked, so this click unchecks it. Only the entry may change, and no
    // command may reach the sheet.
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, checkBoxOf(walls));
    EXPECT_FALSE(entry->Checked);
    EXPECT_TRUE(ShowDimensions());
    EXPECT_FALSE(ShowTrimming());
    EXPECT_TRUE(operations.empty());
}

} // namespace

namespace {

// The element chooser on a real room and real sheets, with the commands going where the print
// module sends them: ticks place and remove, the ticks follow the current sheet, a selection marks
// the sheets, and Delete asks but removes nothing that is not a stored view.
TEST_F(RoomSchemes, TheChooserPlacesTheRoomsElementsAndItsTicksFollowTheCurrentSheet) {
    std::vector<std::int32_t> operations;
    SetModuleCommandRoute([&](std::uint8_t code, TCommandParamsBase* params) {
        // Placements are asked of the manager, not of one sheet, so the chooser can also learn of
        // items standing on sheets that are not current.
        if (code == cmGetPrintPlacements) return manager->ExecuteCommand(code, params);
        if (code == cmModifyPrintObject) {
            operations.push_back(static_cast<TModifyPrintObjectParams*>(params)->Operation);
            // The current sheet is looked up for every command, so ticks follow SelectSheet
            // without the route being set again.
            return manager->CurrentSheet()->ExecuteCommand(code, params);
        }
        project->Scene->ExecuteCommand(code, params);
    });
    // Answers OK to the delete question in place of a user and keeps its text for the check below.
    // OK is the answer that would let a removal through, so the entry's survival means something.
    platform::TScriptedAnswerer answers{platform::IDOK};
    platform::ScopedMessageBoxAnswerer answering(answers);
    TPrnSheetViewer strip;
    strip.SetManager(manager.get());
    TElementChooser2 chooser;
    chooser.Manager = manager.get();
    chooser.Strip = &strip;
    chooser.Rebuild(true);

    const TElementLink link = TElementLink::Object(room->Planes->Plane(0));
    const TBaseClass& cls = PrintElementClass(2);
    TInfoCategory* category = nullptr;
    TPrnInfo* entry = chooser.FindEntry(cls, link, &category);
    ASSERT_NE(entry, nullptr) << "the wall is offered";
    EXPECT_EQ(entry->GetDisplayName(), wall->DisplayName());
    EXPECT_FALSE(entry->Checked);
    EXPECT_FALSE(entry->Greyed);
    auto onSheet = [&](TPrnSheet* sheet) {
        scene::TChildList* items = static_cast<TPrnStyledSheet*>(sheet)->Ribbon->Children();
        for (int i = 0; i < items->Count; ++i)
            if (auto* item = dynamic_cast<TPrnBase*>(items->Items[i]); item && item->ElementLink == link)
                return true;
        return false;
    };
    // Looked up afresh on each use, since the chooser is rebuilt between steps and an index kept
    // from before might no longer be this entry's.
    auto indexOf = [&] {
        for (int i = 0; i < category->Count; ++i)
            if (category->Items[i] == entry) return i;
        return -1;
    };
    // Ticked: on the current sheet; ticked again after a rebuild that keeps the entries.
    category->SetItemCheckState(indexOf(), 2);
    EXPECT_EQ(operations, std::vector<std::int32_t>{0});
    EXPECT_TRUE(onSheet(sheet));
    chooser.Rebuild(false);
    // Compares pointers: Rebuild(false) must keep the entry object itself, because entry and
    // category are used to the end of the test.
    EXPECT_EQ(chooser.FindEntry(cls, link), entry);
    EXPECT_TRUE(entry->Checked);
    // Selected, it marks the sheet that holds it; the selection cleared takes the mark back.
    strip.Sheets.resize(static_cast<std::size_t>(manager->SheetCount()));
    category->Cells.resize(static_cast<std::size_t>(category->Count));
    category->Cells[static_cast<std::size_t>(indexOf())].Selected = true;
    category->ItemSelected(indexOf());
    EXPECT_TRUE(strip.Sheets[0].Marked);
    category->ClearSelection();
    EXPECT_FALSE(strip.Sheets[0].Marked);
    // Another sheet current: the entry stands elsewhere.
    manager->AddDefaultSheet();
    manager->SelectSheet(1);
    chooser.Rebuild(false);
    // Unchecked and greyed together mean placed, but on another sheet; the index list then names
    // the first sheet, number 0.
    EXPECT_FALSE(entry->Checked);
    EXPECT_TRUE(entry->Greyed);
    EXPECT_EQ(chooser.SheetIndexes(*entry), std::vector<int>{0});
    // Back on the first sheet, unticked: removed.
    manager->SelectSheet(0);
    chooser.Rebuild(false);
    ASSERT_TRUE(entry->Checked);
    // State 1 unticks, as 2 ticked before. It reaches the sheet as operation 1, after the 0
    // recorded for placing.
    category->SetItemCheckState(indexOf(), 1);
    EXPECT_EQ(operations, (std::vector<std::int32_t>{0, 1}));
    EXPECT_FALSE(onSheet(sheet));
    // Delete on the wall's entry asks, and a wall is not a stored view: nothing goes.
    const std::size_t offered = static_cast<std::size_t>(category->Count);
    // True means that the key was taken, not that anything was deleted; the rebuild and count
    // below check that.
    EXPECT_TRUE(category->ItemKeyDown(indexOf(), Qt::Key_Delete, Qt::NoModifier)) << "the inherited handling";
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text,
              std::string(UIText(TUITextPair{"Вы хотите удалить снимок ?", "Delete snapshot?"})));
    chooser.Rebuild(false);
    EXPECT_EQ(static_cast<std::size_t>(category->Count), offered);
    EXPECT_NE(chooser.FindEntry(cls, link), nullptr);
}

} // namespace
