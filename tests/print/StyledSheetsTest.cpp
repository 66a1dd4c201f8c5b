// Styled sheets: the furniture of the five styles on real sheets, the collections text and the
// logo's brand, the element commands 90 and 92 through the model (a project scene with stored
// views and a wall that claims its elements), and the print classes through a save and a load in a
// fresh process.
#include "PrintTestSupport.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TileLib.h"
#include "foundation/BaseLists.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"
#include "foundation/TextFile.h"
#include "foundation/UIText.h"
#include "print/PrintFuzzSheet.h"
#include "print/PrnImages.h"
#include "print/PrnSnapshot.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "render/Resources.h"
#include "render/gl/GLResources.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/ValueObjects.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace printtest;
namespace fs = std::filesystem;

// A scene object that answers command 45 with the tiles it is given.
class TTileUser : public scene::TBaseSceneObject {
public:
    // Borrowed pointers: the fixture's `tiles` owns the tile infos, so a test may clear this list
    // to start a new case without destroying them.
    std::vector<TObject*> Tiles;
    // Appends the tiles in list order, which is what lets a test decide which tile a sheet sees
    // first. Parameters of another type add nothing, and the command goes on to the base class
    // either way.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        if (code == cmEnumTileTextures)
            if (auto* p = dynamic_cast<TEnumTexturesParams*>(params))
                for (TObject* t : Tiles)
                    p->Items->Add(t);
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

// A wall of the model: it claims the print items (command 91) that show it.
class TClaimingWall : public scene::TBaseSceneObject {
public:
    // A claim is a deletion from the list of items in the parameters; what is left afterwards is
    // what no wall has claimed. The pruning test below depends on this, since a deleted wall can
    // no longer take its item off the list.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        // The walk runs from the end because Delete shifts the items behind the deleted one; going
        // forward would skip the neighbour of each claimed item.
        if (code == cmInitPrintObject)
            if (auto* p = dynamic_cast<TPrintItemsParams*>(params); p && p->Items)
                for (int i = p->Items->Count - 1; i >= 0; --i)
                    if (auto* item = dynamic_cast<TPrnBase*>(p->Items->GetItem(i));
                        item && item->ElementLink.Target() == this)
                        p->Items->Delete(i);
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

// A wall scheme stand-in: a rectangle of element kind 2.
class TTestScheme : public TPrnRect {
public:
    std::int32_t ElementKind() override { return 2; }
};

// Each test gets a fresh scene with one TTileUser under its root and a sheet manager that stands
// outside that scene. The texture list, the price list and the class registry are global to the
// process, so SetUp and TearDown take care to fill them only when needed and to leave no pointer
// to a member that is about to go.
class StyledSheets : public ::testing::Test {
protected:
    TOwned<TPrnSheetManager> manager;
    std::unique_ptr<TModelScene> world;
    scene::TScene* model = nullptr;
    // Filled only when SetUp found no global texture list. TearDown uses that to tell whether the
    // global list is this fixture's to clear.
    TOwned<render::TTexturesList> textures;
    // Owned by the scene's root, so it is gone once TearDown resets `world`.
    TTileUser* tileUser = nullptr;
    // Only grows during a test: tiles of earlier cases stay alive even after the tile user has
    // dropped them.
    std::vector<TOwned<catalogue::TTileInfo>> tiles;
    TOwned<catalogue::TPrice> prices;

    void SetUp() override {
        SetUpPrinting();
        // The registry outlives a single test, so the three helper classes are registered once.
        // TTestScheme stands for all three, as they are registered in one call.
        if (!BaseClassRegistry().TryFind("TTestScheme"))
            RegisterBaseClasses<TTileUser, TClaimingWall, TTestScheme>();
        // A list that is already there is used as it is; one made here is remembered in `textures`
        // so that it can be taken down again.
        if (!render::TextureResources) {
            textures.reset(TBaseObject::CreateWithID<render::gl::TGLTexturesList>(nullptr, 0));
            render::TextureResources = textures.get();
        }
        // The pictures' sizes as a device reports them once they are made.
        SetPictureSize("LOGO", 72, 28);
        // The two pictures have different proportions on purpose. At a logo width of 43.05 mm,
        // LOGO gives a height of 43.05 * 28 / 72 = 16.74 mm and LOGO2 43.05 * 30 / 40 = 32.29 mm,
        // so a height shows which picture it was taken from.
        SetPictureSize("LOGO2", 40, 30);
        world = std::make_unique<TModelScene>();
        model = world->get();
        tileUser = model->Root->Children()->AddNew<TTileUser>();
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    // The sheets go first, while the model objects their element links refer to still exist; the
    // scene follows.
    void TearDown() override {
        manager.reset();
        world.reset();
        model = nullptr;
        // The global price list is cleared here because `prices` is destroyed only with the
        // fixture, after this method; otherwise the global would outlive the object.
        catalogue::SetPriceList(nullptr);
        // The global pointer is cleared before the list itself is destroyed, and only if this
        // fixture made the list.
        if (textures) {
            render::TextureResources = nullptr;
            textures.reset();
        }
    }
    // A name that gives no T2DTexture is passed over without a failure; the geometry checks that
    // rely on the size would then show it.
    static void SetPictureSize(const char* name, int w, int h) {
        if (auto* t = dynamic_cast<render::T2DTexture*>(render::TextureResources->GetTexture(name)))
            t->Width = w, t->Height = h;
    }
    // Creates a tile owned by the fixture and shows it to the scene through the tile user. The
    // returned pointer stays valid when `tiles` grows, since the vector moves the owners and not
    // the tile objects.
    catalogue::TTileInfo* Tile(const std::string& collection, const std::string& code = "") {
        tiles.emplace_back(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tiles.back()->Collection = collection;
        tiles.back()->Code = code;
        tileUser->Tiles.push_back(tiles.back().get());
        return tiles.back().get();
    }
    // Makes a sheet of a chosen style, which AddDefaultSheet cannot do as it gives a Dolvane
    // sheet. The paper is applied before the style items are created, and the style reads the
    // scene's tiles at that point, so a test must add its tiles before calling this.
    template <class T>
    T* NewStyledSheet() {
        auto* sheet = manager->Children()->AddNew<T>();
        sheet->ApplyPaper();
        sheet->CreateStyleItems();
        return sheet;
    }
    // Positions are centres, measured from the middle of the sheet with y growing upwards. An
    // item's top is therefore Y + RectSize.y / 2 and its bottom Y - RectSize.y / 2.
    static double X(TPrnRect* item) { return item->Position->GetValue().x; }
    static double Y(TPrnRect* item) { return item->Position->GetValue().y; }
};

// Landscape A4 is 297 x 210 mm and the frame stays 5 mm inside each edge, which gives 287 x 200.
// The rest of the furniture is derived from the frame, so turning the sheet has to move and resize
// everything.
TEST_F(StyledSheets, ANewA4SheetHasItsFrameLogoAndRibbonInBothOrientations) {
    TPrnSheet* added = manager->AddDefaultSheet();
    auto* sheet = dynamic_cast<TPrnDolvaneSheet*>(added);
    ASSERT_NE(sheet, nullptr) << "every new sheet is a Dolvane sheet";
    ASSERT_TRUE(sheet->Frame && sheet->Logo && sheet->Ribbon);
    EXPECT_NE(dynamic_cast<TPrnLogoImage*>(sheet->Logo), nullptr);
    EXPECT_DOUBLE_EQ(sheet->Frame->RectSize.x, 287);
    EXPECT_DOUBLE_EQ(sheet->Frame->RectSize.y, 200);
    // The logo is 15 % of the frame's width: 0.15 * 287 = 43.05. Its centre lies at (287 - 43.05)
    // / 2 - 1 = 120.975, which leaves 1 mm to the frame's right edge.
    EXPECT_NEAR(sheet->Logo->RectSize.x, 43.05, 1e-9);
    EXPECT_NEAR(X(sheet->Logo), 120.975, 1e-9);
    // The height follows the picture's 72 x 28 proportions: about 16.74 mm.
    const double lh = 43.05 * 28 / 72;
    EXPECT_NEAR(sheet->Logo->RectSize.y, lh, 1e-9);
    EXPECT_NEAR(Y(sheet->Logo), -(200 - lh) / 2 + 1, 1e-9) << "bottom-right, 1 mm inside the frame";
    // The ribbon fills the frame above the logo's row.
    EXPECT_DOUBLE_EQ(sheet->Ribbon->RectSize.x, 287);
    EXPECT_NEAR(sheet->Ribbon->RectSize.y, 200 - lh, 1e-9);
    // The ribbon's bottom is one logo height above the frame's bottom: -100 + 16.74 = -83.26. The
    // logo's own 1 mm inset does not enter into this.
    EXPECT_NEAR(Y(sheet->Ribbon) - sheet->Ribbon->RectSize.y / 2, -100 + lh, 1e-9);
    EXPECT_NEAR(Y(sheet->Ribbon) + sheet->Ribbon->RectSize.y / 2, 100, 1e-9);

    // Turning the sheet lays the items out again: the frame's sides swap, the logo becomes 0.15 *
    // 200 = 30 mm wide and its centre moves to 84.
    sheet->SetLandscape(false);
    EXPECT_DOUBLE_EQ(sheet->Frame->RectSize.x, 200);
    EXPECT_DOUBLE_EQ(sheet->Frame->RectSize.y, 287);
    EXPECT_NEAR(sheet->Logo->RectSize.x, 30, 1e-9);
    EXPECT_NEAR(X(sheet->Logo), (200 - 30) / 2.0 - 1, 1e-9);
}

// Mirrors the Dolvane layout vertically. With the logo's row of 16.74 mm taken off the top, the
// ribbon is centred at -8.37 and its bottom meets the frame's at -100.
TEST_F(StyledSheets, LuskoPutsTheLogoTopRightAndTheRibbonBelowIt) {
    auto* sheet = NewStyledSheet<TPrnLuskoSheet>();
    const double lh = 43.05 * 28 / 72;
    EXPECT_NEAR(X(sheet->Logo), 120.975, 1e-9);
    EXPECT_NEAR(Y(sheet->Logo), (200 - lh) / 2 - 1, 1e-9);
    EXPECT_NEAR(Y(sheet->Ribbon), -lh / 2, 1e-9);
    EXPECT_NEAR(Y(sheet->Ribbon) - sheet->Ribbon->RectSize.y / 2, -100, 1e-9);
}

TEST_F(StyledSheets, MissingItemsAreSkippedAndAZeroWidthLogoKeepsItsHeight) {
    auto* sheet = NewStyledSheet<TPrnMorlintSheet>();
    // A picture that does not load reports no width.
    sheet->Logo->SetTexture(render::TextureResources->GetTexture("NOSUCHLOGO"));
    // Component 1 is the height. It is set by hand because a picture without a width has no
    // proportions to derive it from.
    sheet->Logo->SetSizeComponent(1, 12);
    sheet->SetLandscape(false);
    // Scaling the height by a picture width of zero would give an infinite or undefined number,
    // which would then spread to the positions of the logo and the ribbon.
    EXPECT_TRUE(std::isfinite(sheet->Logo->RectSize.y));
    EXPECT_DOUBLE_EQ(sheet->Logo->RectSize.y, 12);
    EXPECT_NEAR(sheet->Logo->RectSize.x, 30, 1e-9);
    EXPECT_TRUE(std::isfinite(Y(sheet->Logo)));
    // The ribbon is laid out with the height the logo kept: 287 - 12 = 275 mm.
    EXPECT_NEAR(sheet->Ribbon->RectSize.y, 287 - 12, 1e-9);
    // Without a frame the logo is left where it was; without a logo the ribbon is.
    const double logoX = X(sheet->Logo), ribbonY = Y(sheet->Ribbon);
    // The sheet only refers to its furniture through these pointers, and either may be null. The
    // layout run by SetLandscape has to get by without them.
    sheet->Frame = nullptr;
    sheet->Logo = nullptr;
    sheet->SetLandscape(true);
    EXPECT_DOUBLE_EQ(Y(sheet->Ribbon), ribbonY);
    EXPECT_DOUBLE_EQ(logoX, (200 - 30) / 2.0 - 1);
}

// Names are sorted, duplicates and empty names are dropped, and the number left picks the label:
// text 362 for several, 361 for one. So "A", "A" and "" count as the single collection A. With no
// name left, the text already on the sheet is not touched.
TEST_F(StyledSheets, FardenoNamesTheCollectionsAcrossTheTop) {
    struct TCase {
        std::vector<std::string> Collections;
        std::string Text;
    } cases[] = {
        {{"B", "A"}, std::string(UIText(362)) + "A, B"},
        {{"A"}, std::string(UIText(361)) + "A"},
        {{"A", "A", ""}, std::string(UIText(361)) + "A"},
        {{}, "kept"},
    };
    for (const TCase& c : cases) {
        // Each case makes its own sheet, but the tile user is shared, so the tiles of the case
        // before must be taken away first.
        tileUser->Tiles.clear();
        for (const std::string& name : c.Collections)
            Tile(name);
        auto* sheet = NewStyledSheet<TPrnFardenoSheet>();
        ASSERT_NE(sheet->Collections, nullptr);
        EXPECT_EQ(sheet->Collections->FontSize, 25);
        // To show that no collections leave the text alone, the text is set by hand and the sheet
        // is turned, which runs the layout again.
        if (c.Collections.empty()) {
            sheet->Collections->SetText("kept");
            sheet->SetLandscape(false);
        }
        EXPECT_EQ(sheet->Collections->Text, c.Text);
        // This sheet is now in portrait, so the edges checked below, which take the frame's top to
        // be at 100, do not apply to it.
        if (c.Collections.empty()) continue;
        const double th = sheet->Collections->RectSize.y;
        ASSERT_GT(th, 0);
        EXPECT_NEAR(Y(sheet->Collections) + th / 2, 100, 1e-9) << "its top on the frame's top";
        EXPECT_NEAR(Y(sheet->Ribbon) + sheet->Ribbon->RectSize.y / 2, 100 - th, 1e-9)
            << "the ribbon below it";
    }
}

// The text is limited to the paper's full 297 mm and not to the frame's 287. What does not fit
// goes into extra height, fixed at twice the height of the text on one line.
TEST_F(StyledSheets, ACollectionsTextWiderThanTheSheetTakesItsWidthAndTwiceItsHeight) {
    Tile(std::string(200, 'W'));
    auto* sheet = NewStyledSheet<TPrnFardenoSheet>();
    // Measures the same text at the same font size with no width limit, which gives the natural
    // size to compare with.
    TPrnCollectionsText probe;
    probe.Text = sheet->Collections->Text;
    probe.FontSize = 25;
    probe.FitToText(0);
    // Makes sure the text really is too wide with the font in use; otherwise the checks below
    // would not reach the limited case.
    ASSERT_GT(probe.RectSize.x, 297);
    EXPECT_DOUBLE_EQ(sheet->Collections->RectSize.x, 297);
    EXPECT_NEAR(sheet->Collections->RectSize.y, 2 * probe.RectSize.y, 1e-9);
}

// The first tile's code is looked up in the price list, and the brand found there chooses the
// picture. Only "Qorv" gives LOGO2; another brand, a record without a brand, a code with no record
// and an empty code all give LOGO.
TEST_F(StyledSheets, TheBrandOfTheFirstTilePicksTheFardenoLogo) {
    prices.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
    prices->AddRecord("Q-1")->SetField("brand", "Qorv");
    prices->AddRecord("O-1")->SetField("brand", "Other");
    prices->AddRecord("N-1")->SetField("name", "no brand");
    catalogue::SetPriceList(prices.get());
    render::TTexture* logo = render::TextureResources->GetTexture("LOGO");
    render::TTexture* logo2 = render::TextureResources->GetTexture("LOGO2");
    struct TCase {
        std::string Code;
        render::TTexture* Picture;
    } cases[] = {{"Q-1", logo2}, {"O-1", logo}, {"N-1", logo}, {"X-9", logo}, {"", logo}};
    for (const TCase& c : cases) {
        tileUser->Tiles.clear();
        Tile("A", c.Code);
        auto* sheet = NewStyledSheet<TPrnFardenoSheet>();
        EXPECT_EQ(sheet->Logo->Texture(), c.Picture) << c.Code;
        // The logo's height follows the picture's proportions.
        const double lw = 0.15 * 287;
        // 43.05 mm wide, the logo is 32.29 mm high with LOGO2 and 16.74 mm with LOGO. A height
        // computed before the picture was changed would show up here.
        const double lh = c.Picture == logo2 ? lw * 30 / 40 : lw * 28 / 72;
        EXPECT_NEAR(sheet->Logo->RectSize.y, lh, 1e-9) << c.Code;
        // The ribbon between the logo's row and the collections text, made room for once.
        const double th = sheet->Collections->RectSize.y;
        EXPECT_NEAR(Y(sheet->Ribbon) + sheet->Ribbon->RectSize.y / 2, 100 - th, 1e-9) << c.Code;
        // Together with the line above, this fixes both ends of the ribbon. If room for the text
        // or the logo were taken off twice, one of the edges would be too far in.
        EXPECT_NEAR(Y(sheet->Ribbon) - sheet->Ribbon->RectSize.y / 2, -100 + lh, 1e-9) << c.Code;
    }
    // A sheet showing LOGO2 goes back to LOGO when the brand is gone.
    tileUser->Tiles.clear();
    Tile("A", "Q-1");
    auto* sheet = NewStyledSheet<TPrnFardenoSheet>();
    ASSERT_EQ(sheet->Logo->Texture(), logo2);
    // The first tile decides, so the old one has to go; merely adding "O-1" behind it would leave
    // the brand unchanged.
    tileUser->Tiles.clear();
    Tile("A", "O-1");
    // Turning the sheet makes it look up the brand again. The portrait logo is 30 mm wide, so with
    // LOGO back its height is 30 * 28 / 72 = 11.67.
    sheet->SetLandscape(false);
    EXPECT_EQ(sheet->Logo->Texture(), logo);
    EXPECT_NEAR(sheet->Logo->RectSize.y, 30.0 * 28 / 72, 1e-9);
}

TEST_F(StyledSheets, ALogoPrintsItsPictureOpaqueThoughFaintOnScreen) {
    TOwned<TPrnLogoImage> logo(TBaseObject::New<TPrnLogoImage>(nullptr));
    logo->SetSize(36, 14, 0);
    // The faintness on screen is the material's alpha of 0.15; printing must not use it.
    EXPECT_FLOAT_EQ(logo->GetMaterial()->DeviceMaterial.Diffuse.w, 0.15f);
    // 200 pixels at 96 dpi: 52.9 mm across, the logo 136 x 53 pixels in the middle.
    const QImage picture = RenderItemToBitmap(logo.get(), 200, 96);
    // The scanned window of 120 x 40 pixels lies wholly inside the logo, which covers about x 32
    // to 168 and y 74 to 126. The limit of 1000 out of 4800 pixels leaves room for parts of the
    // picture in other colours.
    int plate = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 40; x < 160; ++x) {
            const QRgb p = picture.pixel(x, y);
            // Blended at 0.15 over white paper, no pixel could have a red value below about 216,
            // so asking for red under 60 tells the opaque picture from the faint one.
            plate += qBlue(p) > 90 && qBlue(p) < 150 && qRed(p) < 60;
        }
    EXPECT_GT(plate, 1000) << "the blue plate, drawn opaque";
    EXPECT_EQ(picture.pixel(5, 5), qRgb(255, 255, 255)) << "nothing outside the logo";
}

// --- commands 90 and 92

TEST_F(StyledSheets, AddingTwiceKeepsOneElementAndRemoveTakesTheLastMatch) {
    // A default sheet is a Dolvane sheet, which is a styled one, so it has the ribbon that takes
    // the elements.
    auto* sheet = static_cast<TPrnStyledSheet*>(manager->AddDefaultSheet());
    auto* wall = model->Root->Children()->AddNew<TClaimingWall>();
    // Sends command 92's counterpart for placing elements, with operation 0 to add and 1 to
    // remove, and returns whether the sheet reported it as handled. Handled does not mean changed:
    // adding a present element and removing an absent one both count.
    auto send = [&](int operation, const TElementLink& link) {
        TModifyPrintObjectParams p;
        p.ElementClass = &ClassOf<TTestScheme>();
        p.Element = link;
        p.Operation = operation;
        p.Description = "Wall 1";
        sheet->ExecuteCommand(cmModifyPrintObject, &p);
        return p.Handled;
    };
    EXPECT_TRUE(send(0, TElementLink::Object(wall)));
    EXPECT_TRUE(send(0, TElementLink::Object(wall))) << "handled though present";
    scene::TChildList* items = sheet->Ribbon->Children();
    ASSERT_EQ(items->Count, 1);
    auto* first = static_cast<TPrnBase*>(items->SceneItem(0));
    EXPECT_EQ(first->Name, "Wall 1");
    EXPECT_EQ(first->ElementLink.Target(), wall);
    // A second one of the same element placed by hand: remove takes the last.
    auto* second = items->AddNew<TTestScheme>();
    second->SetElementLink(TElementLink::Object(wall));
    EXPECT_TRUE(send(1, TElementLink::Object(wall)));
    ASSERT_EQ(items->Count, 1);
    // Compared by identity: the item placed first must survive, and not merely one item of the
    // two.
    EXPECT_EQ(items->SceneItem(0), first);
    EXPECT_TRUE(send(1, TElementLink::Object(wall)));
    EXPECT_EQ(items->Count, 0);
    EXPECT_TRUE(send(1, TElementLink::Object(wall))) << "handled with nothing to remove";
    // Another operation is ignored; a sheet without a ribbon handles nothing.
    EXPECT_FALSE(send(7, TElementLink::Object(wall)));
    sheet->Ribbon = nullptr;
    EXPECT_FALSE(send(0, TElementLink::Object(wall)));
}

// On a refresh the items are offered to the model, each wall claims its own, and items that nobody
// claimed are removed. One wall is deleted beforehand, so its item finds no claimant.
TEST_F(StyledSheets, RefreshPrunesElementsWhoseWallWasDeletedAndKeepsClaimedOnes) {
    auto* sheet = static_cast<TPrnStyledSheet*>(manager->AddDefaultSheet());
    auto* kept = model->Root->Children()->AddNew<TClaimingWall>();
    auto* deleted = model->Root->Children()->AddNew<TClaimingWall>();
    scene::TChildList* items = sheet->Ribbon->Children();
    for (TClaimingWall* wall : {kept, deleted}) {
        // Both items have the same class and differ only in the link, which is enough to make them
        // two elements; hence the count of 2 below.
        TModifyPrintObjectParams p;
        p.ElementClass = &ClassOf<TTestScheme>();
        p.Element = TElementLink::Object(wall);
        sheet->ExecuteCommand(cmModifyPrintObject, &p);
    }
    ASSERT_EQ(items->Count, 2);
    FreeObject(deleted);
    TCommandParamsBase refresh;
    manager->ExecuteCommand(cmRefreshPrintItems, &refresh);
    ASSERT_EQ(items->Count, 1);
    EXPECT_EQ(static_cast<TPrnBase*>(items->SceneItem(0))->ElementLink.Target(), kept);
}

// --- registration and records

TEST_F(StyledSheets, EveryPrintClassIsRegisteredInTheTablesOrder) {
    // The order is part of what is checked, so a class added to the table needs its name at the
    // same place here.
    const std::vector<std::string> order = {"TPrnSchemeItem",
                                            "TPrnSnapshot",
                                            "TPrnCount",
                                            "TPrnSheetManager",
                                            "TPrnSheet",
                                            "TPrnStyledSheet",
                                            "TPrnMorlintSheet",
                                            "TPrnRibbon",
                                            "TPrnInfo",
                                            "TPrnRect",
                                            "TPrnFrame",
                                            "TPrnImage",
                                            "TPrnLiveImage",
                                            "TPrnLineStyle",
                                            "TPrnText",
                                            "TPrnTable",
                                            "TPrnTableCell",
                                            "TPrnLogoImage",
                                            "TPrnLogo2Image",
                                            "TPrnDimension",
                                            "TPrnSchemeWallItem",
                                            "TPrnSchemeFloorItem",
                                            "TPrnShapeText",
                                            "TPrnShapeDimension",
                                            "TPrnSchemeImage",
                                            "TPrnCaptionText",
                                            "TPrnCaptionDimension",
                                            "TPrnDimensionArrow",
                                            "TPrnCollectionsText",
                                            "TPrnFardenoSheet",
                                            "TPrnTotalCount",
                                            "TPrnSchemeNiche",
                                            "TPrnNicheSubitem",
                                            "TPrnDolvaneSheet",
                                            "TPrnLuskoSheet",
                                            "TPrnQuostalSheet",
                                            "TPrnMessage"};
    std::vector<std::string> names;
    for (const TBaseClass* cls : PrintClasses()) {
        names.push_back(cls->ClassName());
        // The lookup by name has to return the very class object of the table, not just one with
        // an equal name.
        EXPECT_EQ(BaseClassRegistry().TryFind(cls->ClassName()), cls);
    }
    EXPECT_EQ(names, order);
    EXPECT_EQ(BaseClassRegistry().TryFind("TPrnMaterial"), nullptr) << "made by its owner";
    // The map from element kind to class: the quantity total is 20, the snapshot 10 and the
    // message 50. A kind without a class throws instead of giving a null class.
    EXPECT_EQ(&PrintElementClass(10), &ClassOf<TPrnSnapshot>());
    EXPECT_EQ(&PrintElementClass(50), &ClassOf<TPrnMessage>());
    EXPECT_EQ(&PrintElementClass(20), &ClassOf<TPrnTotalCount>());
    TOwned<TPrnMessage> message(TBaseObject::New<TPrnMessage>(nullptr));
    EXPECT_EQ(message->ElementKind(), 50);
    EXPECT_THROW(PrintElementClass(30), Exception);
}

// The process ID keeps test runs going on at the same time from writing to each other's files.
fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

// The dump of an object tree with the automatic IDs numbered in the order they appear.
std::string NumberedDump(TBaseObject* root) {
    std::ostringstream out;
    {
        // The writer lives in a block of its own so that it is finished before the text is taken
        // from the stream.
        TTextFile writer(out, TTextFile::fmCreate);
        root->Dump(&writer, "");
    }
    const std::string dump = out.str();
    std::map<std::string, int> numbers;
    std::string result;
    // Automatic IDs differ between processes, so two equal trees would give different dumps if the
    // IDs were compared as they are.
    const std::regex id("ID=0x([0-9A-F]+)h");
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), id); it != std::sregex_iterator(); ++it) {
        result += dump.substr(last, static_cast<std::size_t>(it->position()) - last);
        // An ID seen for the first time gets the current size of the map as its number, and
        // emplace returns the old entry for one seen before. IDs A, B, A become #0, #1, #0, so a
        // reference to the wrong object still shows as a difference.
        result += "ID=#" +
                  std::to_string(numbers.emplace((*it)[1], static_cast<int>(numbers.size())).first->second);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return result + dump.substr(last);
}

// A root with a sheet of every style and, on one sheet, an item of every registered print item
// class (a snapshot linked to key 2, a live image, texts and dimensions).
TOwned<scene::TBaseSceneObject> EveryPrintClass() {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* manager = root->Children()->AddNew<TPrnSheetManager>();
    // Adds the Dolvane sheet, which is why that class is not in the list below. It is also sheet
    // 0, the one that later receives the items.
    manager->AddDefaultSheet();
    for (const TBaseClass* cls :
         {&ClassOf<TPrnStyledSheet>(), &ClassOf<TPrnMorlintSheet>(), &ClassOf<TPrnQuostalSheet>(),
          &ClassOf<TPrnLuskoSheet>(), &ClassOf<TPrnFardenoSheet>(), &ClassOf<TPrnSheet>()}) {
        auto* sheet = static_cast<TPrnSheet*>(manager->Children()->AddNew(*cls));
        sheet->ApplyPaper();
        // The plain TPrnSheet in the list has no style items to create.
        if (auto* styled = dynamic_cast<TPrnStyledSheet*>(sheet)) styled->CreateStyleItems();
    }
    auto* sheet = static_cast<TPrnStyledSheet*>(manager->Sheet(0));
    sheet->Inset = 7.5;
    for (const TBaseClass* cls : PrintClasses()) {
        // Leaves out classes that are no print items, as well as sheets and the manager, which do
        // not belong inside a ribbon.
        if (!cls->InheritsFrom(ClassOf<TPrnBase>()) || cls->InheritsFrom(ClassOf<TPrnSheet>()) ||
            cls->InheritsFrom(ClassOf<TPrnSheetManager>()))
            continue;
        auto* item = static_cast<TPrnBase*>(sheet->Ribbon->Children()->AddNew(*cls));
        if (auto* rect = dynamic_cast<TPrnRect*>(item)) rect->SetSize(30, 20, 0);
        item->SetName(cls->ClassName());
    }
    for (int i = 0; i < sheet->Ribbon->Children()->Count; ++i)
        if (auto* snapshot = dynamic_cast<TPrnSnapshot*>(sheet->Ribbon->Children()->SceneItem(i))) {
            // A link by key needs no model object, and there is no model in this tree.
            snapshot->SetElementLink(TElementLink::Key(2));
            snapshot->FittedBefore = 1;
            snapshot->FitCentre = {1, 2, 3};
        }
    // Arranged once at the end, when the items have been added and sized.
    sheet->Ribbon->Arrange();
    return root;
}

// Run by the test below in a process of its own: loads the named file, writes its dump.
TEST_F(StyledSheets, DumpInThisProcess) {
    // The variable carries the file's name to the child process. In a normal run it is absent and
    // the test skips itself.
    const char* file = std::getenv("VALTIRO_PRINT_CLASSES_FILE");
    if (!file) GTEST_SKIP() << "run by the fresh-process test";
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    TMemoryStream stream;
    stream.LoadFromFile(file);
    // A refused load fails this test, which makes the child process exit with a code other than 0;
    // that is what the parent checks.
    ASSERT_EQ(LoadClusterFile(stream, root.get(), ckProgramData, ctProject), clrOK);
    std::ofstream(std::string(file) + ".out") << NumberedDump(root.get());
}

// A load in the same process could lean on objects and global state left from building the tree. A
// second process has only its own registration and the file to work from.
TEST_F(StyledSheets, EveryStyleAndPrintClassSavesAndReopensInAFreshProcessWithAnEqualDump) {
    TOwned<scene::TBaseSceneObject> root = EveryPrintClass();
    const fs::path file = TempFile("print-classes");
    TMemoryStream stream;
    SaveClusterFile(stream, root.get(), ckProgramData, ctProject, 1, true);
    stream.SaveToFile(file);
    const std::string before = NumberedDump(root.get());
    // The link to the running program, so the child is the same test binary. This path exists on
    // Linux.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The paths are quoted for the shell, as they may contain spaces, and the filter limits the
    // child to the one test that loads and dumps.
    const std::string command = "VALTIRO_PRINT_CLASSES_FILE='" + file.string() + "' '" + self +
                                "' --gtest_filter=StyledSheets.DumpInThisProcess > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file.string() + ".out");
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before);
    // Two dumps that both lack a class would still be equal, so some names are looked for
    // explicitly.
    for (const char* name :
         {"TPrnFardenoSheet", "TPrnLuskoSheet", "TPrnSnapshot", "TPrnMessage", "TPrnLogoImage"})
        EXPECT_NE(after.find(name), std::string::npos) << name;
    // With this variable set, the test also leaves its file behind under the given name, for use
    // as a fuzz seed.
    if (const char* out = std::getenv("VALTIRO_PRINT_SEED_OUT"))
        stream.SaveToFile(std::string(out) + "-classes");
    fs::remove(file);
    fs::remove(file.string() + ".out");
}

// The saved bytes with one class name replaced by another of the same length (stored bodies). A
// record's data longer than a head cluster's 8 bytes goes on after a one-byte continuation mark.
std::vector<std::uint8_t> Renamed(const std::vector<std::uint8_t>& bytes, const std::string& from,
                                  const std::string& to) {
    // Works on a copy and changes only the first match. Both names must have the same length,
    // since nothing in the file that depends on the length is adjusted.
    std::vector<std::uint8_t> out = bytes;
    auto matches = [&](std::size_t at, const std::string& name) {
        for (std::size_t k = 0; k < name.size(); ++k) {
            // The character at index 8 and those after it sit one byte further on, behind the
            // mark. For the nine letters of "TPrnFrame" the first eight are at offsets 0 to 7, the
            // mark at 8 and the last "e" at 9.
            const std::size_t i = at + k + (k >= 8 ? 1 : 0);
            if (i >= out.size() || out[i] != static_cast<std::uint8_t>(name[k])) return false;
        }
        return true;
    };
    for (std::size_t at = 0; at < out.size(); ++at)
        if (matches(at, from)) {
            // Written with the same gap as the match, so the continuation mark between the two
            // parts stays as it is.
            for (std::size_t k = 0; k < to.size(); ++k)
                out[at + k + (k >= 8 ? 1 : 0)] = static_cast<std::uint8_t>(to[k]);
            return out;
        }
    ADD_FAILURE() << from << " is not in the bytes";
    return out;
}

// Objects below a print item (children and attached items) that are no print items.
int ForeignItems(scene::TBaseSceneObject* obj) {
    // Goes down the whole tree but counts a child as foreign only when its direct parent is a
    // print item. The attached list is looked at only for print items, as other objects here are
    // taken to have none.
    int n = 0;
    auto* item = dynamic_cast<TPrnBase*>(obj);
    for (scene::TChildList* list :
         {obj->ChildList, item ? static_cast<scene::TChildList*>(item->Attached) : nullptr})
        for (int i = 0; list && i < list->Count; ++i) {
            auto* child = list->SceneItem(i);
            // An entry that is no scene object gives null. It is counted, and there is nothing
            // below it to follow.
            if (!child) {
                ++n;
                continue;
            }
            if (item && !dynamic_cast<TPrnBase*>(child)) ++n;
            n += ForeignItems(child);
        }
    return n;
}

// Loads the part; `foreign` receives the objects made below print items that are none.
int LoadPart(const std::vector<std::uint8_t>& bytes, int& foreign) {
    TOwned<scene::TBaseSceneObject> loaded(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    TMemoryStream stream;
    stream.Assign(bytes);
    const int result = LoadClusterFile(stream, loaded.get(), ckProgramData, ctProject);
    // Counted whatever the result, so that a refused load can also be checked for objects it left
    // in the tree.
    foreign = ForeignItems(loaded.get());
    return result;
}

TEST_F(StyledSheets, ARecordNamingAClassOfTheWrongKindFailsAsDamagedAndMakesNothing) {
    // A sheet with a frame (a material and a line style of its own) and, in a second file, a
    // cube among the sheet's children.
    auto save = [](bool withCube) {
        TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
        auto* manager = root->Children()->AddNew<TPrnSheetManager>();
        TPrnSheet* sheet = AddPlainSheet(manager);
        sheet->Children()->AddNew<TPrnFrame>()->SetSize(20, 10, 0);
        if (withCube) sheet->AttachedItems()->AddNew<scene::TCube>();
        TMemoryStream saved;
        // Passes 0 where the round-trip test passes 1: Renamed has to find the class names as
        // plain characters in these bytes.
        SaveClusterFile(saved, root.get(), ckProgramData, ctProject, 0, true);
        return saved.Bytes();
    };
    const std::vector<std::uint8_t> plain = save(false), cube = save(true);
    if (const char* out = std::getenv("VALTIRO_PRINT_SEED_OUT")) {
        TMemoryStream seed;
        seed.Assign(cube);
        seed.SaveToFile(std::string(out) + "-wrong-kind");
    }
    // A count can never be -1, so a value that was not written by LoadPart would be noticed.
    int made = -1;
    // The unchanged file has to load first. Otherwise the refusals below could come from the file
    // itself and not from the changed class.
    ASSERT_EQ(LoadPart(plain, made), clrOK);
    EXPECT_EQ(made, 0);
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        {"a scene object attached to a sheet", cube},
        {"a child of a scene class that is no print item", Renamed(plain, "TPrnFrame", "TAABBCube")},
        {"a child of a class that is no scene object", Renamed(plain, "TPrnFrame", "TMeshInfo")},
        {"a material of another class", Renamed(plain, "TPrnMaterial", "TPrnSnapshot")},
        {"a line style of another class", Renamed(plain, "TPrnLineStyle", "TPrnDimension")},
    };
    for (const TCase& c : cases) {
        // Besides the result code, the count must be 0: the wrong object may not be found in the
        // tree after the refusal.
        EXPECT_EQ(LoadPart(c.Bytes, made), clrDamaged) << c.What;
        EXPECT_EQ(made, 0) << c.What;
    }
    // A name that is not registered is passed over, as any unknown class.
    EXPECT_EQ(LoadPart(Renamed(plain, "TPrnFrame", "TPrnFramX"), made), clrOK);
}

} // namespace

namespace {

using namespace printtest;

// The seeds of the print fuzz target load and draw as the target does; the one naming a class of
// the wrong kind is refused.
TEST(PrintSeeds, TheFuzzSeedsLoadAndDrawOrAreRefused) {
    SetUpPrinting();
    // The seeds are read from the source tree, whose path is given as a macro at build time, so
    // the test does not depend on the working directory.
    const std::filesystem::path corpus =
        std::filesystem::path(VALTIRO_SOURCE_DIR) / "fuzz/corpus/print_sheets";
    const std::pair<const char*, bool> seeds[] = {{"sheet-texts-ribbon-dimensions", true},
                                                  {"every-style-and-print-class", true},
                                                  {"print-item-of-a-wrong-class", false}};
    for (const auto& [name, loads] : seeds) {
        TMemoryStream stream;
        // Checked on its own, because a missing file could otherwise pass for the refusal expected
        // of the last seed.
        ASSERT_TRUE(std::filesystem::exists(corpus / name)) << name;
        stream.LoadFromFile(corpus / name);
        EXPECT_EQ(LoadAndDrawSheets(stream), loads) << name;
    }
}

} // namespace
