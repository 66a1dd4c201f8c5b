// The object catalogue over the fixture tree (tests/app/data/objects: OBJ, 3DS and object files,
// files that are no models, a "!Sale" folder with its picture and a plain sub-folder): which files
// become items, the listings with and without sub-folders and through the virtual file system, where
// each item's picture comes from, how a picture fits its square, the grip cells of a pressed card,
// the panel's folder bar with its stored path, and F5 listing what came onto the disk.
#include "app/objects/ObjectCatalogBox.h"
#include "app/objects/ObjectCatalogItems.h"
#include "app/objects/ObjectCatalogPanel.h"

#include "app/shell/Registration.h"
#include "catalogue/PreviewGen.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Settings.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"
#include "ui/PropertyList.h"

#include "foundation/TempFolder.h"

#include "common/VirtualFolderMirror.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::TMeshInfo2;
using app::TMeshInfoList;
using foundation::TBaseObject;
using foundation::TOwned;

// The fixture tree is read in place, so a test that adds, links or writes files does so under its
// own temporary folder or on a copy made there.
fs::path Objects() {
    return fs::path(VALTIRO_TEST_DATA) / "objects";
}

// What the cards show: a model's caption, a folder's name.
std::string CardText(render::TItemInfo* item) {
    // The item must not be null: a null pointer fails the cast and then falls through to the call
    // on the item itself. A test that takes the selected item therefore asserts it first.
    return dynamic_cast<TMeshInfo2*>(item) ? item->GetCaption() : item->GetDisplayName();
}

// Sorting makes the comparison independent of the order in which the scan finds files. The order
// is by bytes, so Cyrillic names come after the Latin ones, and a name listed twice stays twice
// and fails the comparison.
std::vector<std::string> Names(TMeshInfoList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count; ++i)
        names.push_back(CardText(list.Item(i)));
    std::sort(names.begin(), names.end());
    return names;
}

// The match is on DefaultName, not on the caption that Names collects, and the two can differ:
// "Pair" is found this way in the fixture folder although no card there is expected to read
// "Pair". Folder items fail the cast and are passed over; no match gives null.
TMeshInfo2* ItemNamed(TMeshInfoList& list, const std::string& name) {
    for (int i = 0; i < list.Count; ++i)
        if (auto* item = dynamic_cast<TMeshInfo2*>(list.Item(i)); item && item->DefaultName == name)
            return item;
    return nullptr;
}

// Gives a plain one-colour image, not JPEG bytes; the callers pass it through
// catalogue::EncodeJpeg to get those.
QImage Jpeg(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An object file of the chair cube whose preview record holds the bytes given (the writer renders a
// fresh preview only while a renderer is installed).
void WriteObjectFile(const fs::path& file, const std::vector<std::uint8_t>& preview) {
    const scene::TMeshPreviewRenderer renderer = scene::MeshPreviewRenderer();
    // With no renderer installed, SaveObjectFile keeps the bytes assigned to the preview stream
    // below. The renderer is global to the process, so the one found here is put back at the end
    // for whatever runs next.
    scene::SetMeshPreviewRenderer(nullptr);
    TOwned<scene::TMeshObject> mesh(TBaseObject::New<scene::TMeshObject>(nullptr));
    mesh->LoadFromFile((Objects() / "Chair.OBJ").string(), 0);
    mesh->ItemInfo->DropPreview();
    mesh->ItemInfo->PreviewStream().Assign(preview);
    scene::SaveObjectFile(mesh.get(), file.string());
    scene::SetMeshPreviewRenderer(renderer);
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder, and the
// classes are registered before the test body creates or loads objects.
struct ObjectCatalog : ::testing::Test {
    TempFolder temp;
    void SetUp() override { app::RegisterAllClasses(); }
    // The list starts without a virtual directory, which makes a scan read the disk. A test that
    // wants the virtual file system sets VFSDirectory and VFSLocalRoot before it scans.
    TOwned<TMeshInfoList> NewList() {
        return TOwned<TMeshInfoList>(TBaseObject::New<TMeshInfoList>(nullptr));
    }
};

// The extension is compared whole, with its dot, and only letter case is ignored: ".3d" is too
// short, ".3dsx" too long, and ".obj " fails because the trailing space is not trimmed.
TEST_F(ObjectCatalog, OnlyTheThreeModelExtensionsQualifyInAnyLetterCase) {
    const struct {
        const char* Extension;
        bool Model;
    } cases[] = {{".3ds", true},  {".qo3", true}, {".obj", true}, {".OBJ", true},   {".Qo3", true},
                 {".3DS", true},  {".ob", false}, {".3d", false}, {".3dsx", false}, {".objx", false},
                 {".jpg", false}, {".qo", false}, {"", false},    {".", false},     {".obj ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(app::IsModelFileExtension(c.Extension), c.Model) << '"' << c.Extension << '"';
}

TEST_F(ObjectCatalog, AFolderIsListedFromTheDiskWithOrWithoutItsSubfolders) {
    auto list = NewList();
    app::ScanObjectFolder(list.get(), Objects(), false);
    // Chair.OBJ qualifies; Lamp.3dsx, Stool.ob, NOTES and the pictures do not; no folder items.
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"Broken", "Chair", "Fake", "Tall", "Стул"}));
    TMeshInfo2* chair = ItemNamed(*list, "Chair");
    ASSERT_NE(chair, nullptr);
    // The path keeps the file name's own letter case, "Chair.OBJ", while the default name and the
    // caption drop the extension.
    EXPECT_EQ(chair->GetModelPath(), (Objects() / "Chair.OBJ").string());
    EXPECT_EQ(chair->GetModelDefaultName(), "Chair");
    EXPECT_EQ(chair->GetCaption(), "Chair");

    auto flat = NewList();
    // Joining an empty name leaves a separator at the end of the folder path. The path expected
    // for Basin below still has a single separator at each join, so a doubled one would fail.
    app::ScanObjectFolder(flat.get(), (Objects() / "").string(), true);
    EXPECT_EQ(Names(*flat),
              (std::vector<std::string>{"Basin", "Broken", "Chair", "Fake", "Table", "Tall", "Стул"}));
    EXPECT_EQ(ItemNamed(*flat, "Basin")->GetModelPath(), (Objects() / "!Sale" / "Basin.obj").string());
}

TEST_F(ObjectCatalog, ThroughTheVirtualFileSystemSubfoldersBecomeFolderItems) {
    // The folder that is mirrored, the local root and the folder scanned are one and the same. The
    // scan call is the one the disk test makes, with false for sub-folders, so the folder items
    // come from the virtual directory being set.
    TOwned<foundation::TVirtualDirectory> mirror(TBaseObject::New<foundation::TVirtualDirectory>(nullptr));
    testsupport::MirrorFolder(Objects(), *mirror);
    auto list = NewList();
    list->VFSDirectory = mirror.get();
    list->VFSLocalRoot = Objects();
    app::ScanObjectFolder(list.get(), Objects(), false);
    EXPECT_EQ(Names(*list),
              (std::vector<std::string>{"Broken", "Chair", "Fake", "Kitchen", "Sale", "Tall", "Стул"}));
    catalogue::TFolderInfo* sale = nullptr;
    // The folder is looked up by HintText because that keeps the name as it is on the disk, mark
    // included; the display name has already lost the "!".
    for (int i = 0; i < list->Count; ++i)
        if (auto* folder = dynamic_cast<catalogue::TFolderInfo*>(list->Item(i));
            folder && folder->HintText == "!Sale")
            sale = folder;
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(sale->GetDisplayName(), "Sale");
    // A folder's caption is its name and is not translated, so both language indices give the same
    // text.
    EXPECT_EQ(sale->GetCaptionIn(0), "Sale");
    EXPECT_EQ(sale->GetCaptionIn(1), "Sale");
    EXPECT_TRUE(sale->HasOwnPreview); // its preview.jpg

    // With sub-folders the files of every level come flat, without folder items.
    auto flat = NewList();
    flat->VFSDirectory = mirror.get();
    flat->VFSLocalRoot = Objects();
    app::ScanObjectFolder(flat.get(), Objects(), true);
    EXPECT_EQ(Names(*flat),
              (std::vector<std::string>{"Basin", "Broken", "Chair", "Fake", "Table", "Tall", "Стул"}));
}

TEST_F(ObjectCatalog, TheScanFollowsNoLinkOutOfTheFolder) {
    const fs::path folder = temp.path / "Objects";
    fs::create_directories(folder);
    fs::copy_file(Objects() / "Chair.OBJ", folder / "Own.obj");
    // One link to a file and one to a folder, both leading out of the scanned folder. The scan
    // below runs with sub-folders on, as only then could it enter "Outside" and bring in models
    // from there.
    fs::create_symlink(Objects() / "Tall.obj", folder / "Linked.obj");
    fs::create_directory_symlink(Objects() / "Kitchen", folder / "Outside");
    auto list = NewList();
    app::ScanObjectFolder(list.get(), folder, true);
    EXPECT_EQ(Names(*list), std::vector<std::string>{"Own"});
}

// Where the picture of each kind of item comes from.
TEST_F(ObjectCatalog, ThePreviewComesFromTheRecordThePictureBesideOrThePlaceholder) {
    // An object file written with a preview record of 200 x 100.
    const fs::path withRecord = temp.path / "Boxed.qo3";
    WriteObjectFile(withRecord, catalogue::EncodeJpeg(Jpeg(200, 100, Qt::red), 100));
    app::TMeshPreviewResource resource;
    resource.ModelPath = withRecord.string();
    ASSERT_TRUE(resource.ReadModelPreview());
    // An empty FileName tells that the picture came out of the model file itself; in the OBJ case
    // below it names the picture file beside the model.
    EXPECT_TRUE(resource.FileName.empty());
    const QImage record = resource.Picture();
    EXPECT_EQ(record.size(), QSize(200, 100));
    // JPEG is lossy even at quality 100, so the red is checked against a limit and not for an
    // exact 255.
    EXPECT_GT(qRed(record.pixel(100, 50)), 200);

    // An OBJ file: the ".jpg" beside it (its name with the extension replaced).
    app::TMeshPreviewResource beside;
    beside.ModelPath = (Objects() / "Chair.OBJ").string();
    ASSERT_TRUE(beside.ReadModelPreview());
    EXPECT_EQ(beside.FileName, (Objects() / "Chair.jpg").string());
    EXPECT_EQ(beside.Picture().size(), QSize(200, 100));

    // A file of another kind.
    app::TMeshPreviewResource fake;
    fake.ModelPath = (Objects() / "Fake.qo3").string();
    // The call is wrapped by hand because the message is checked too, not just the fact of an
    // exception. ADD_FAILURE is reached only when nothing was thrown.
    try {
        fake.ReadModelPreview();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unknown fileformat (while preview read).");
    }

    // A 3DS file without a picture beside it that does not load: the placeholder (its frames).
    app::TMeshPreviewResource broken;
    broken.ModelPath = (Objects() / "Broken.3ds").string();
    EXPECT_FALSE(broken.ReadModelPreview());
    // A failed read only returns false; it is Ensure that supplies the placeholder. The two pixels
    // below tell its drawing from a blank square: dark at the left edge, nearly white in the
    // middle.
    broken.Ensure();
    const QImage placeholder = broken.Picture();
    ASSERT_EQ(placeholder.size(), QSize(256, 256));
    EXPECT_LT(qGray(placeholder.pixel(2, 128)), 80);
    EXPECT_GT(qGray(placeholder.pixel(128, 128)), 240);
}

// The picture beside a 3DS or OBJ model is its path with the file name's extension replaced (or
// added), whatever dots its folders or its name hold.
TEST_F(ObjectCatalog, ThePictureBesideAModelTakesTheModelsNameWithItsExtensionReplaced) {
    // Only the last extension goes, so "Lamp.old.3DS" gives "Lamp.old.jpg". A leading dot starts
    // no extension, so ".lamp" gets ".jpg" added, and the dot in "Shelf.v2" belongs to the folder
    // and is left alone.
    struct {
        const char* model;
        const char* picture;
    } cases[] = {{"Shelf.v2/Lamp.3ds", "Shelf.v2/Lamp.jpg"},
                 {"Shelf.v2/Lamp", "Shelf.v2/Lamp.jpg"},
                 {"Shelf/Lamp.old.3DS", "Shelf/Lamp.old.jpg"},
                 {"Shelf/.lamp", "Shelf/.lamp.jpg"},
                 {"Shelf/Lamp.obj", "Shelf/Lamp.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const fs::path model = temp.path / c.model, picture = temp.path / c.picture;
        fs::create_directories(model.parent_path());
        // A model that is not ".obj" gets the bytes a 3DS file starts with. That includes the two
        // names without an extension, so their kind cannot be told from the name.
        std::ofstream(model, std::ios::binary) << (model.extension() == ".obj" ? "v 0 0 0\n" : "MM\x10");
        std::ofstream(picture, std::ios::binary) << "picture of " << c.model;
        app::TMeshPreviewResource resource;
        resource.ModelPath = model.string();
        ASSERT_TRUE(resource.ReadModelPreview());
        EXPECT_EQ(resource.FileName, picture.string());
        ASSERT_NE(resource.GetStream(), nullptr);
        // The picture file holds plain text, so its length is what can be compared: for
        // "Shelf/Lamp.obj" 11 + 14 = 25 bytes. It also shows that a file beside the model is taken
        // without being decoded, unlike the record in the next test.
        EXPECT_EQ(resource.GetStream()->Size(),
                  static_cast<std::int64_t>(std::string("picture of ").size() + std::string(c.model).size()));
        // The first two cases share "Shelf.v2/Lamp.jpg"; removing it makes each case start without
        // a picture left by the one before.
        fs::remove(picture);
    }
}

TEST_F(ObjectCatalog, APreviewRecordThatIsNoPictureIsNotKept) {
    const fs::path file = temp.path / "Garbled.qo3";
    // The bytes open with the JPEG start marker FF D8 and then turn into text, so a check of the
    // first bytes alone would accept them; the record has to be decoded to be refused.
    WriteObjectFile(file, {0xFF, 0xD8, 'n', 'o', 't', 0});
    app::TMeshPreviewResource resource;
    resource.ModelPath = file.string();
    EXPECT_FALSE(resource.ReadModelPreview());
    EXPECT_TRUE(resource.Picture().isNull());
}

TEST_F(ObjectCatalog, APictureFitsItsSquareCentredOnTheShortSide) {
    // The long side fills the square and the short side is scaled alike and centred: 200 x 100 in
    // 69 gives a height of 100 * 69 / 200 = 34.5 and a top of (69 - 34.5) / 2 = 17.25. A picture
    // smaller than the square is enlarged, as 64 x 64 shows.
    EXPECT_EQ(app::TMeshPreviewResource::FitRect(200, 100, 69), QRectF(0, 17.25, 69, 34.5));
    EXPECT_EQ(app::TMeshPreviewResource::FitRect(100, 200, 69), QRectF(17.25, 0, 34.5, 69));
    EXPECT_EQ(app::TMeshPreviewResource::FitRect(64, 64, 69), QRectF(0, 0, 69, 69));

    // Drawn: the 200 x 100 picture beside Chair.OBJ leaves white bands above and below.
    auto list = NewList();
    app::ScanObjectFolder(list.get(), Objects(), false);
    TMeshInfo2* chair = ItemNamed(*list, "Chair");
    ASSERT_NE(chair, nullptr);
    QImage square(69, 69, QImage::Format_RGB32);
    square.fill(Qt::white);
    {
        // The scope ends the painter before the image's pixels are read.
        QPainter painter(&square);
        chair->DrawPreview(painter, 69);
    }
    // The picture covers rows 17.25 to 51.75, so rows 8 and 60 lie in the bands and must keep the
    // white fill, while row 25 lies inside it.
    EXPECT_EQ(square.pixel(34, 8), qRgb(255, 255, 255));
    EXPECT_EQ(square.pixel(34, 60), qRgb(255, 255, 255));
    EXPECT_GT(qRed(square.pixel(5, 25)), 150); // the picture's red border
    EXPECT_LT(qGreen(square.pixel(5, 25)), 100);
}

TEST_F(ObjectCatalog, TheItemHandsItsModelAndKeepsItsPreviewInAFile) {
    auto list = NewList();
    app::ScanObjectFolder(list.get(), Objects(), false);
    TMeshInfo2* pair = ItemNamed(*list, "Pair");
    ASSERT_NE(pair, nullptr);
    app::IModelSource& source = *pair;
    foundation::TStream& stream = source.GetModelStream();
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(fs::file_size(Objects() / "Pair.qo3")));
    // Moves the position away from the start, so that the next request has something to rewind.
    stream.Seek(10, foundation::TSeekOrigin::Beginning);
    EXPECT_EQ(source.GetModelStream().Position(), 0); // every request starts at 0
    EXPECT_EQ(source.GetModelPath(), (Objects() / "Pair.qo3").string());

    // Written and read back, the item keeps its preview resource.
    TMeshInfo2* chair = ItemNamed(*list, "Chair");
    // A small blue picture replaces the one found beside Chair.OBJ, so the bytes compared after
    // reading back can only have travelled through the cluster file.
    chair->PreviewResource()->GetStream()->Assign(catalogue::EncodeJpeg(Jpeg(8, 8, Qt::blue), 100));
    foundation::TMemoryStream file;
    foundation::SaveClusterFile(file, chair, 0, foundation::ctMeshInfo, 0, true);
    // Saving leaves the position behind the written data; loading starts from the current
    // position, so the stream is rewound first.
    file.Seek(0, foundation::TSeekOrigin::Beginning);
    TOwned<TMeshInfo2> copy(TBaseObject::New<TMeshInfo2>(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(file, copy.get(), 0, foundation::ctMeshInfo), foundation::clrOK);
    ASSERT_NE(copy->Preview, nullptr);
    // The encoded bytes must be equal, not merely the look of the picture, so the preview may not
    // be encoded again on its way.
    EXPECT_EQ(copy->Preview->GetStream()->Bytes(), chair->Preview->GetStream()->Bytes());
}

TEST_F(ObjectCatalog, TheGripCellIsTheThirdOfThePictureThatWasPressed) {
    // Cells count from the bottom left, three to a row, going up. On this card each third is 30
    // pixels: x = 95 is 85 from the left, column 2; y = 22 is 2 from the top, the highest row; so
    // the cell is 2 * 3 + 2 = 8. At y = 105, in the lowest row, the same x gives 2.
    const QRect card(10, 20, 90, 90);
    const struct {
        QPoint At;
        int Cell;
    } cases[] = {{{12, 105}, 0}, {{55, 105}, 1}, {{95, 105}, 2}, {{12, 65}, 3}, {{55, 65}, 4},
                 {{95, 65}, 5},  {{12, 22}, 6},  {{55, 22}, 7},  {{95, 22}, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(app::TObjectCatalogBoxWithGroups::GripCellOf(card, c.At), c.Cell)
            << c.At.x() << "," << c.At.y();
}

// The panel over a copy of the fixture tree.
struct ObjectPanel : ObjectCatalog {
    // The panels get raw pointers to the settings and the mirror. The fixture owns both, and it
    // outlives the panels, which are locals of the test bodies.
    TOwned<foundation::TSettings> settings{TBaseObject::New<foundation::TSettings>(nullptr)};
    TOwned<foundation::TVirtualDirectory> mirror{TBaseObject::New<foundation::TVirtualDirectory>(nullptr)};
    fs::path root;
    int rescans = 0;

    void SetUp() override {
        ObjectCatalog::SetUp();
        settings->Open((temp.path / "conf.ini").string());
        root = temp.path / "Objects";
        fs::copy(Objects(), root, fs::copy_options::recursive);
        // The mirror is filled once, so this has to follow the copy. A file that reaches the
        // folder later is unknown to it until OnRescan adds it.
        testsupport::MirrorFolder(root, *mirror);
    }
    // Every panel made here works on the same settings and mirror, so a second one sees the
    // catalogue path that the first one stored.
    std::unique_ptr<app::TObjectCatalogPanel> MakePanel() {
        app::TObjectCatalogPanel::TContext context;
        context.Settings = settings.get();
        context.ObjectsRoot = root.string();
        context.ObjectsDirectory = mirror.get();
        // The program folder's scan finds the files that came since.
        context.OnRescan = [this] {
            ++rescans;
            // Looks only at files directly in the root, not at those in sub-folders. The search by
            // name before adding keeps a second rescan from entering a file twice.
            for (const auto& entry : fs::directory_iterator(root)) {
                foundation::TVirtualFile* file = nullptr;
                if (entry.is_regular_file() && !mirror->FindFile(entry.path().filename().string(), file))
                    mirror->AddFile(entry.path().filename().string(),
                                    foundation::ClassOf<foundation::TMemoryFile>(), file);
            }
        };
        auto panel = std::make_unique<app::TObjectCatalogPanel>(nullptr, context);
        // Only the height is set; the width stays as the panel chose it, since a test compares it
        // with ScaledPanelWidth.
        panel->resize(panel->width(), 600);
        return panel;
    }
    // ASSERT_TRUE needs a function that returns void, and when it fails it leaves only this
    // function, not the test that called it. The events are processed so that layout and painting
    // are done before a test reads rectangles or sends clicks.
    static void Show(QWidget& panel) {
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QApplication::processEvents();
    }
    // Walks the layout tree depth first from the root and returns the first node of that name, or
    // nothing. The name is the one shown, "Sale" and not "!Sale". Scrolling is not taken off the
    // rectangle, so a caller with a scrolled box has to subtract it.
    static std::optional<QRect> NodeRect(app::TObjectCatalogBoxWithGroups& box, const std::string& name) {
        std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetName() == name) return box.GetNodeRect(node, false);
            // Children go onto the stack last to first, so they come off in their own order and,
            // of two nodes with the same name, the earlier one is found.
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        return std::nullopt;
    }
};

TEST_F(ObjectPanel, AFolderOpensFromItsGroupAndThePathIsStoredAndConfined) {
    auto panel = MakePanel();
    EXPECT_EQ(panel->width(), ui::ScaledPanelWidth());
    EXPECT_EQ(panel->Strip->height(), 28);
    // No update sources: the download button stays hidden.
    EXPECT_FALSE(panel->ManualUpdate->isVisibleTo(panel.get()));
    // Nothing is stored yet in the new settings file, so the catalogue opens at its root, which is
    // the empty path.
    panel->ReopenCatalog();
    EXPECT_EQ(panel->CatalogPath(), "");
    EXPECT_EQ(Names(*panel->Box->Items()),
              (std::vector<std::string>{"Broken", "Chair", "Fake", "Kitchen", "Sale", "Tall", "Стул"}));
    // A group lists its folder once.
    EXPECT_EQ(Names(*panel->Box->GroupItems("!Sale")), std::vector<std::string>{"Basin"});
    // The folder was asked for as "!Sale" and is found as "!sale": the cache's key ignores letter
    // case.
    EXPECT_TRUE(panel->Box->IsGroupCached("!sale"));
    // Emptied so that the double-click below does not rest on the list just made.
    panel->Box->ClearGroupCache();

    Show(*panel);
    const auto header = NodeRect(*panel->Box, "Sale");
    ASSERT_TRUE(header);
    QTest::mouseDClick(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, header->center());
    EXPECT_EQ(panel->CatalogPath(), "!Sale");
    // The path is written as soon as the folder opens, not when the panel closes. The default "?"
    // tells a missing entry from the root, which would be an empty string.
    EXPECT_EQ(settings->ReadString("ModObjectCatalog", "CatalogPath", "?"), "!Sale");
    EXPECT_EQ(Names(*panel->Box->Items()), std::vector<std::string>{"Basin"});

    // The next panel opens it again; Backspace goes back to the root.
    auto again = MakePanel();
    again->ReopenCatalog();
    EXPECT_EQ(again->CatalogPath(), "!Sale");
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // The event goes straight to the box, so the panel needs neither to be shown nor to have the
    // focus, and it is handled before the call returns.
    QApplication::sendEvent(again->Box, &back);
    EXPECT_EQ(again->CatalogPath(), "");

    // Stored paths that leave the catalogue open the root.
    fs::create_directory_symlink(temp.path, root / "LinkOut");
    // One case for each way out: the parent folder, backslashes as separators, a path that enters
    // "!Sale" and climbs two levels, an absolute path, a folder that does not exist, and a link on
    // the disk that leads outside.
    for (const char* stored : {"..", "..\\..\\etc", "!Sale\\..\\..", "/etc", "Missing", "LinkOut"}) {
        settings->WriteString("ModObjectCatalog", "CatalogPath", stored);
        again->ReopenCatalog();
        EXPECT_EQ(again->CatalogPath(), "") << stored;
        // An empty path alone could also go with an empty list; finding Chair shows that the root
        // was really listed.
        EXPECT_NE(ItemNamed(*again->Box->Items(), "Chair"), nullptr) << stored;
    }
}

// A top-level folder's header, as the tile catalogue's: the folder icon at its left, the name
// right of it (never over it), the expander at the right.
TEST_F(ObjectPanel, AGroupHeaderShowsItsNameRightOfTheFolderIcon) {
    auto panel = MakePanel();
    panel->ReopenCatalog();
    Show(*panel);
    for (const char* name : {"Sale", "Kitchen"}) {
        SCOPED_TRACE(name);
        const auto header = NodeRect(*panel->Box, name);
        ASSERT_TRUE(header);
        const QImage shot = panel->Box->viewport()->grab().toImage();
        // The name's ink: dark pixels (the theme's text colour and its antialiased edges).
        auto dark = [](QColor c) { return c.red() + c.green() + c.blue() < 420; };
        // The folder icon's: its brown outline and face (red over green over blue).
        auto folder = [](QColor c) {
            // The outline is dark enough to pass for ink as well: a brown of 120, 80, 40 adds up
            // to 240, below 420. It still counts as icon, as red leads green, green leads blue,
            // and red is 80 above blue. Pixels of this kind are therefore left out of iconInk
            // below.
            return c.red() > c.green() && c.green() > c.blue() && c.red() - c.blue() > 40;
        };
        // A firstInk of -1 means that no ink has been found; otherwise it is the leftmost ink
        // column over all rows, counted from the header's left edge.
        int firstInk = -1, iconPixels = 0, iconInk = 0;
        for (int y = header->top(); y <= header->bottom(); ++y)
            for (int x = header->left(); x < header->right() - 25; ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int at = x - header->left();
                if (at < 32) {
                    iconPixels += folder(c);
                    iconInk += dark(c) && !folder(c);
                } else if (dark(c) && (firstInk < 0 || at < firstInk)) {
                    firstInk = at;
                }
            }
        EXPECT_GT(iconPixels, 40);
        EXPECT_EQ(iconInk, 0);
        // firstInk is set only from column 32 on, so this fails just when no name was drawn at
        // all. That the name does not run over the icon is what the iconInk check shows.
        EXPECT_GE(firstInk, 32);
        EXPECT_LT(firstInk, 40);
    }
}

TEST_F(ObjectPanel, APressedCardGivesItsGripCellAndNamesTheSelectedItem) {
    auto panel = MakePanel();
    panel->ReopenCatalog();
    Show(*panel);
    const auto card = NodeRect(*panel->Box, "Chair");
    ASSERT_TRUE(card);
    const QPoint scroll(panel->Box->GetScrollX(), panel->Box->GetScrollY());
    // The node's rectangle is in the coordinates of the whole content, while mouse events on the
    // viewport need those of the visible part.
    const QRect visible = card->translated(-scroll);
    // Three pixels in from the bottom left corner is within the lowest left third, cell 0. The
    // later presses at the top right corner and the centre must give 8 and 4.
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier,
                      visible.bottomLeft() + QPoint(3, -3));
    // Each press is followed by its release, so that the next press starts a new click and is not
    // taken as part of a drag.
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier,
                        visible.bottomLeft() + QPoint(3, -3));
    ASSERT_NE(panel->Box->SelectedItem(), nullptr);
    EXPECT_EQ(CardText(panel->Box->SelectedItem()), "Chair");
    EXPECT_EQ(panel->Box->GripCell(), 0);
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier,
                      visible.topRight() + QPoint(-3, 3));
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier,
                        visible.topRight() + QPoint(-3, 3));
    EXPECT_EQ(panel->Box->GripCell(), 8);
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, visible.center());
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, visible.center());
    EXPECT_EQ(panel->Box->GripCell(), 4);
}

TEST_F(ObjectPanel, F5ScansAgainAndListsWhatCameOntoTheDisk) {
    auto panel = MakePanel();
    panel->ReopenCatalog();
    // The file lands on the disk after the mirror was made, so the list must not show it until F5
    // has run the rescan callback and listed the folder again.
    fs::copy_file(root / "Chair.OBJ", root / "Sofa.obj");
    EXPECT_EQ(ItemNamed(*panel->Box->Items(), "Sofa"), nullptr);
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(panel->Box, &f5);
    EXPECT_EQ(rescans, 1);
    EXPECT_NE(ItemNamed(*panel->Box->Items(), "Sofa"), nullptr);
}

} // namespace

namespace {

// The demo catalogue as the build composed it.
TEST_F(ObjectCatalog, TheDemoBathIsAnObjectFileThatCutsTilesWithItsPreviewRecord) {
    const fs::path bath = fs::path(VALTIRO_DEMO_OBJECTS) / "Bath.qo3";
    ASSERT_TRUE(fs::exists(bath));
    TOwned<scene::TMeshObject> mesh(TBaseObject::New<scene::TMeshObject>(nullptr));
    foundation::TFileStream stream(bath, foundation::TFileMode::OpenRead);
    scene::LoadMeshFromStream(mesh.get(), stream, 0, bath.string());
    EXPECT_EQ(mesh->CutsTiles, 1);
    const foundation::TBox3d box = mesh->GetModelBounds(nullptr);
    // The bounds are differences of floating-point numbers, so they are compared within 1e-6 and
    // not for equality.
    EXPECT_NEAR(box.max.x - box.min.x, 1.7, 1e-6);
    EXPECT_NEAR(box.max.y - box.min.y, 0.6, 1e-6);
    EXPECT_NEAR(box.max.z - box.min.z, 0.75, 1e-6);
    app::TMeshPreviewResource preview;
    preview.ModelPath = bath.string();
    ASSERT_TRUE(preview.ReadModelPreview());
    // The placeholder has this size too, but it comes only through Ensure, which is not called
    // here; the successful read above shows that the picture is the file's own.
    EXPECT_EQ(preview.Picture().size(), QSize(256, 256));
}

TEST_F(ObjectCatalog, TheDemoCataloguesCaptionsAreInTheInterfacesLanguage) {
    // The language index is global to the process, so it is saved here and put back after the loop
    // for the tests that follow.
    const int saved = foundation::LanguageIndex();
    const struct {
        int Language;
        std::vector<std::string> Captions;
    } cases[] = {{0, {"Ванна", "Полотенцесушитель", "Раковина", "Унитаз"}},
                 {1, {"Basin", "Bath", "Toilet", "Towel rail"}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Language);
        // Set before the scan, so that both the reading of the items and their captions happen in
        // the language under test.
        foundation::SetLanguageIndex(k.Language);
        auto list = NewList();
        app::ScanObjectFolder(list.get(), VALTIRO_DEMO_OBJECTS, true);
        std::vector<std::string> captions;
        for (int i = 0; i < list->Count; ++i)
            captions.push_back(list->Item(i)->GetCaption());
        std::sort(captions.begin(), captions.end());
        EXPECT_EQ(captions, k.Captions);
    }
    foundation::SetLanguageIndex(saved);
    // A folder is shown by its name (less the "new" mark): the demo's are named in Russian, the
    // interface's first language.
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(VALTIRO_DEMO_OBJECTS)) {
        if (!entry.is_directory()) continue;
        ++folders;
        bool marked = false;
        const std::string caption = catalogue::StripMarkPrefix(entry.path().filename().string(), marked);
        EXPECT_TRUE(std::none_of(caption.begin(), caption.end(), [](char c) {
            // Works on single bytes: in UTF-8 the bytes of a Cyrillic letter are all above the
            // ASCII range and cannot be mistaken for Latin letters. Digits, spaces and punctuation
            // pass.
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) << caption;
    }
    // Without a single folder the loop would check nothing and the test would still pass.
    EXPECT_GT(folders, 0);
}

} // namespace
