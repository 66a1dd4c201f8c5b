// Catalogue items: names and captions, the preview cache with its placeholders, the picture of a
// picture item, preview files, folder items, item lists and the reading of item sections.
#include "CatalogueTestSupport.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/FileStreams.h"
#include "foundation/UIText.h"

#include <QColor>
#include <QPainter>

#include <atomic>
#include <thread>

namespace {

using namespace cattest;
using catalogue::TFolderInfo;
using catalogue::TPreviewBitmap;
using foundation::TBaseObject;
using foundation::TOwned;

// A picture item whose picture is w x h of one colour, or that fails to render.
class TTestItem : public render::TItemInfo2 {
public:
    bool Source = true;
    bool Fail = false;
    int PictureWidth = 100, PictureHeight = 200;
    QColor Colour = QColor(255, 0, 0);
    // Counts the calls of RenderPreview, including those that fail, because it goes up before the
    // throw. The tests use it to tell a cached or stored picture from one drawn again.
    int Renders = 0;

    bool HasPreviewSource() override { return Source; }
    std::string GetDefaultName() override { return "Default"; }
    void RenderPreview(render::TPreviewImage& image) override {
        ++Renders;
        if (Fail) throw std::runtime_error("no picture");
        image.Reset(PictureWidth, PictureHeight, Colour.rgb());
    }
};

class ItemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        static bool registered = false;
        if (!registered) foundation::RegisterBaseClasses<TTestItem>();
        registered = true;
    }
    template <class T>
    static TOwned<T> Make() {
        // The object is made without an owner, so the returned TOwned alone is responsible for
        // freeing it.
        return TOwned<T>(TBaseObject::New<T>(nullptr));
    }
    // Compares each channel by itself. The slack is for pictures that went through JPEG or
    // scaling, where a pure red seldom comes back as exactly 255, 0, 0.
    static bool SameColour(QColor a, QColor b, int tolerance = 6) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

// Walks one item through renaming and captions. DefaultCaptions fills only the languages without a
// caption of their own: after the second rename language 0 reads "Другое", while language 1 keeps
// "Tile".
TEST_F(ItemInfoTest, CaptionsFollowTheDisplayNameUntilSet) {
    auto item = Make<TTestItem>();
    EXPECT_EQ(item->GetDisplayName(), "Default");
    EXPECT_EQ(item->GetName(), "Default");
    item->DefaultCaptions();
    EXPECT_EQ(item->GetCaptionIn(0), "Default");
    item->SetName("Плитка");
    item->DefaultCaptions();
    EXPECT_EQ(item->GetCaptionIn(0), "Плитка");
    EXPECT_EQ(item->GetCaptionIn(1), "Плитка");
    item->SetCaption(1, "Tile");
    EXPECT_TRUE(item->IsCaptionSet(1));
    EXPECT_FALSE(item->IsCaptionSet(0));
    item->SetName("Другое");
    item->DefaultCaptions();
    EXPECT_EQ(item->GetCaptionIn(0), "Другое");
    EXPECT_EQ(item->GetCaptionIn(1), "Tile");
    // The language index is set outside the item and outlives this test, so it has to go back to 0
    // before other tests ask for a caption.
    foundation::SetLanguageIndex(1);
    EXPECT_EQ(item->GetCaption(), "Tile");
    foundation::SetLanguageIndex(0);
    EXPECT_EQ(item->GetCaption(), "Другое");
    EXPECT_EQ(item->GetHint(), "Другое");
    EXPECT_EQ(item->GetDescription(), "Другое");
}

// Saves an item and loads it into a fresh one, then checks each kind of content: name, captions
// with their set marks, database record, JPEG and the list of previews.
TEST_F(ItemInfoTest, WritesAndReadsItsRecords) {
    auto item = Make<TTestItem>();
    item->SetCaption(1, "Bath");
    catalogue::ItemDBRecord(item.get())->SetField("тип", "ванна");
    // Made before saving so that the item's list holds one 64-pixel bitmap, which the end of the
    // round trip looks for.
    ASSERT_NE(catalogue::GetPreview(item.get(), 64), nullptr);
    foundation::TMemoryStream s;
    foundation::SaveClusterFile(s, item.get(), foundation::ckProgramData, foundation::ctMeshInfo, 1, true);

    // Saving leaves the position behind the written bytes, and loading starts from the current
    // position.
    s.SetPosition(0);
    auto back = Make<TTestItem>();
    ASSERT_EQ(foundation::LoadClusterFile(s, back.get(), 0, foundation::ctMeshInfo), 0);
    // The unnamed item wrote its default name; the caption not given follows it.
    EXPECT_EQ(back->Name, "Default");
    EXPECT_EQ(back->GetCaptionIn(0), "Default");
    EXPECT_FALSE(back->IsCaptionSet(0));
    EXPECT_EQ(back->GetCaptionIn(1), "Bath");
    EXPECT_TRUE(back->IsCaptionSet(1));
    ASSERT_TRUE(back->HasDBRecord());
    // A field that is not there reads as 0 and is no error.
    EXPECT_EQ(catalogue::GetDBInt(catalogue::ItemDBRecord(back.get()), "missing"), 0);
    EXPECT_EQ(catalogue::DBFieldAsText(catalogue::ItemDBRecord(back.get())->FindField("тип")), "ванна");
    // The JPEG was made from the rendered picture and read back into a 100 x 200 bitmap.
    ASSERT_TRUE(back->HasPreviewJpeg());
    auto* bitmap = dynamic_cast<TPreviewBitmap*>(back->EnsurePreviewBitmap());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 100);
    EXPECT_EQ(bitmap->Height(), 200);
    // The fresh item would render the same red picture, so its colour alone proves nothing. A
    // count of zero shows that the bitmap was decoded from the stored JPEG.
    EXPECT_EQ(back->Renders, 0);
    EXPECT_TRUE(SameColour(bitmap->Image.pixelColor(50, 100), QColor(255, 0, 0)));
    // The previews list came back with its 64-pixel bitmap.
    ASSERT_EQ(catalogue::ItemPreviews(back.get())->Count, 1);
    EXPECT_EQ(catalogue::ItemPreviews(back.get())->BitmapAt(0)->Width(), 64);

    // In light mode a picture item writes nothing at all.
    foundation::TMemoryStream light;
    foundation::SaveClusterFile(light, item.get(), foundation::ckProgramData, foundation::ctMeshInfo, 0, true,
                                nullptr, 0, false, true);
    // The size equals the start of a part alone, so no record followed it.
    EXPECT_EQ(light.Size(), foundation::ClusterPartStartSize);
}

// First shows that previews are kept per size and drawn from one rendering, then that items
// without a source share one placeholder.
TEST_F(ItemInfoTest, PreviewCacheAndPlaceholders) {
    auto item = Make<TTestItem>();
    TPreviewBitmap* first = catalogue::GetPreview(item.get(), 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(catalogue::GetPreview(item.get(), 64), first);
    TPreviewBitmap* large = catalogue::GetPreview(item.get(), 256);
    EXPECT_NE(large, first);
    EXPECT_EQ(catalogue::ItemPreviews(item.get())->Count, 2);
    EXPECT_EQ(large->Width(), 256);
    EXPECT_EQ(item->Renders, 1); // both drawn from the one rendered picture

    auto a = Make<TTestItem>(), b = Make<TTestItem>();
    a->Source = b->Source = false;
    TPreviewBitmap* placeholder = catalogue::GetPreview(a.get(), 64);
    EXPECT_EQ(catalogue::GetPreview(b.get(), 64), placeholder);
    EXPECT_EQ(placeholder, catalogue::NoPreviews()->Placeholder(64));
    // The placeholder belongs to the shared list and is not entered in the item's own, which
    // therefore stays empty.
    EXPECT_EQ(catalogue::ItemPreviews(a.get())->Count, 0);
    // White with two black frames, 2 and 4 pixels inside the edge.
    const QImage& p = placeholder->Image;
    EXPECT_EQ(p.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(2, 30), QColor(Qt::black));
    EXPECT_EQ(p.pixelColor(3, 30), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(4, 30), QColor(Qt::black));
    // The right side mirrors the left: the last column is 63, so the frames stand at 63 - 2 = 61
    // and 63 - 4 = 59.
    EXPECT_EQ(p.pixelColor(61, 30), QColor(Qt::black));
    EXPECT_EQ(p.pixelColor(59, 30), QColor(Qt::black));
    EXPECT_EQ(p.pixelColor(30, 30), QColor(Qt::white));
}

// Collects what the preview callbacks report. Each callback is a plain function paired with a
// pointer, so the static methods cast self back to this object, which must live as long as an item
// may call them.
struct TPreviewEvents {
    std::vector<std::pair<int, int>> ready;
    std::vector<int> requested;
    int provided = 0;
    static void Ready(void* self, render::TItemInfo*, int column, int row) {
        static_cast<TPreviewEvents*>(self)->ready.push_back({column, row});
    }
    static void Request(void* self, render::TItemInfo*, int size) {
        static_cast<TPreviewEvents*>(self)->requested.push_back(size);
    }
    static TBaseObject* Provide(void* self, render::TItemInfo*, int size) {
        ++static_cast<TPreviewEvents*>(self)->provided;
        // Made without an owner; the item that asked for it takes it into its list of previews, as
        // the test checks through Owner.
        auto* bitmap = TBaseObject::New<TPreviewBitmap>(nullptr);
        bitmap->SetSize(size, size);
        return bitmap;
    }
};

// Covers the two ways to get a preview from outside the item: a provider that returns a bitmap at
// once, and a request that is only noted, with a placeholder shown until the preview is made.
TEST_F(ItemInfoTest, PreviewProvidersAndDeferredRequests) {
    TPreviewEvents events;
    auto provided = Make<TTestItem>();
    provided->PreviewProvider = {&TPreviewEvents::Provide, &events};
    TPreviewBitmap* made = catalogue::GetPreview(provided.get(), 48);
    EXPECT_EQ(events.provided, 1);
    EXPECT_EQ(made->Owner, catalogue::ItemPreviews(provided.get()));
    EXPECT_EQ(catalogue::GetPreview(provided.get(), 48), made);
    // The second call found the bitmap in the item's list, so the provider was not asked again.
    EXPECT_EQ(events.provided, 1);

    auto deferred = Make<TTestItem>();
    deferred->PreviewRequest = {&TPreviewEvents::Request, &events};
    // The cell (3, 7) and the Ready callback go in with the request. The item remembers them, and
    // the placeholder comes back in the meantime.
    TPreviewBitmap* shown =
        catalogue::GetPreview(deferred.get(), 64, 3, 7, {&TPreviewEvents::Ready, &events});
    EXPECT_EQ(shown, catalogue::NoPreviews()->Placeholder(64));
    EXPECT_EQ(events.requested, std::vector<int>{64});
    EXPECT_EQ(deferred->WaitingColumn, 3);
    EXPECT_EQ(deferred->WaitingRow, 7);
    // The handler makes the preview later, drawn at once: the waiting cell is told.
    deferred->PreviewRequest = {};
    // With the request handler cleared this call draws the preview itself. It passes no cell, so
    // the (3, 7) reported to Ready comes from the earlier call.
    TPreviewBitmap* now = catalogue::GetPreview(deferred.get(), 64);
    EXPECT_NE(now, shown);
    EXPECT_EQ(events.ready, (std::vector<std::pair<int, int>>{{3, 7}}));
}

TEST_F(ItemInfoTest, APortraitPictureIsFittedAndCentred) {
    // The longer side fills the square: 64 / 200 = 0.32 gives 32 x 64, and the spare width is
    // halved, (64 - 32) / 2 = 16. The 50 x 50 case shows that small pictures are enlarged as well.
    EXPECT_EQ(catalogue::PreviewFitRect(100, 200, 64), QRect(16, 0, 32, 64));
    EXPECT_EQ(catalogue::PreviewFitRect(200, 100, 64), QRect(0, 16, 64, 32));
    EXPECT_EQ(catalogue::PreviewFitRect(50, 50, 64), QRect(0, 0, 64, 64));

    auto item = Make<TTestItem>();
    const QImage& image = catalogue::GetPreview(item.get(), 64)->Image;
    QColor red(255, 0, 0);
    // The picture covers columns 16 to 47. The probes at 10 and 53 lie in the white border, those
    // at 17 and 46 one pixel inside the picture, clear of any blending at its edge.
    EXPECT_EQ(image.pixelColor(10, 32), QColor(Qt::white));
    EXPECT_TRUE(SameColour(image.pixelColor(17, 32), red));
    EXPECT_TRUE(SameColour(image.pixelColor(46, 32), red));
    EXPECT_EQ(image.pixelColor(53, 32), QColor(Qt::white));
    EXPECT_TRUE(SameColour(image.pixelColor(32, 0), red));
    EXPECT_TRUE(SameColour(image.pixelColor(32, 63), red));
}

// Compares two ways to have no picture, a rendering that throws and an item without a source. Both
// end with a 256-pixel placeholder, but only the first calls RenderPreview.
TEST_F(ItemInfoTest, RenderFailuresFallBackToTheLargePlaceholder) {
    auto item = Make<TTestItem>();
    item->Fail = true;
    // Asking for the JPEG starts the rendering. The exception does not reach the caller: it shows
    // only in RenderFailed, and the stream still gets a picture.
    foundation::TMemoryStream& jpeg = item->PreviewJpegStream();
    EXPECT_TRUE(item->RenderFailed);
    EXPECT_GT(jpeg.Size(), 0);
    auto* bitmap = catalogue::ItemPreviewBitmap(item.get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 256);
    EXPECT_NE(bitmap, catalogue::NoPreviews()->Placeholder(256)); // a copy
    // Equal pixels at a different address: the item has its own bitmap, apart from the one that
    // all items share.
    EXPECT_EQ(bitmap->Image, catalogue::NoPreviews()->Placeholder(256)->Image);

    auto noSource = Make<TTestItem>();
    noSource->Source = false;
    auto* fallback = dynamic_cast<TPreviewBitmap*>(noSource->EnsurePreviewBitmap());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->Width(), 256);
    EXPECT_EQ(noSource->Renders, 0);
}

TEST_F(ItemInfoTest, ThePreviewJpegKeepsSharpColourEdges) {
    auto item = Make<TTestItem>();
    item->PictureWidth = item->PictureHeight = 64;
    // The item is passed as the owner here, so the test keeps no TOwned for this bitmap.
    auto* bitmap = TBaseObject::New<TPreviewBitmap>(item.get());
    bitmap->SetSize(64, 64);
    // Columns one pixel wide alternate between blue and red, so every pair of neighbours holds
    // both colours. An encoder that stores colour for two pixels at a time cannot keep them apart.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            bitmap->Image.setPixelColor(x, y, x % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    // Putting the bitmap in place makes it the source of the JPEG. A rendering would give the
    // item's plain red instead, and the comparison below would fail.
    item->PreviewBitmap = bitmap;
    foundation::TMemoryStream& jpeg = item->PreviewJpegStream();
    QImage back = catalogue::DecodeJpeg(jpeg.Memory(), static_cast<std::size_t>(jpeg.Size()));
    ASSERT_EQ(back.size(), QSize(64, 64));
    // Keeps the largest difference over all pixels. Green is 0 in both stripe colours, so only red
    // and blue are compared.
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            QColor a = back.pixelColor(x, y), b = bitmap->Image.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.blue() - b.blue())});
        }
    EXPECT_LE(worst, 16); // subsampled chroma would smear every stripe into purple
    // Null input of zero length and bytes that are no JPEG both give a null image instead of an
    // exception, so callers have to test the result.
    EXPECT_TRUE(catalogue::DecodeJpeg(nullptr, 0).isNull());
    std::string garbage(100, 'x');
    EXPECT_TRUE(catalogue::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size())
                    .isNull());
}

TEST_F(ItemInfoTest, PreviewFilesByExtension) {
    TempFolder folder;
    auto bitmap = Make<TPreviewBitmap>();
    bitmap->SetSize(20, 10);
    bitmap->Image.fill(QColor(10, 200, 30));

    // Saving under a .png name writes a JPEG and changes the extension to match. Loading is
    // stricter and refuses the .png name, as the next steps show.
    bitmap->SaveToFileByExt(folder.path / "p.png");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "p.png"));
    ASSERT_TRUE(std::filesystem::exists(folder.path / "p.jpg"));
    // The content is a valid JPEG, so the refusal can only come from the extension.
    std::filesystem::copy_file(folder.path / "p.jpg", folder.path / "copy.png");
    auto loaded = Make<TPreviewBitmap>();
    // A try block instead of EXPECT_THROW, because the text of the message is checked too.
    try {
        loaded->LoadFromFileByExt(folder.path / "copy.png");
        ADD_FAILURE() << "a .png name loaded";
    } catch (const catalogue::EPreviewFormat& e) {
        EXPECT_STREQ(e.what(), "unknown mesh preview fileformat");
    }
    // Extensions are compared with their case: ".JPG" is refused although ".jpg" loads the same
    // bytes.
    std::filesystem::copy_file(folder.path / "p.jpg", folder.path / "upper.JPG");
    EXPECT_THROW(loaded->LoadFromFileByExt(folder.path / "upper.JPG"), catalogue::EPreviewFormat);

    loaded->LoadFromFileByExt(folder.path / "p.jpg");
    EXPECT_EQ(loaded->Image.size(), QSize(20, 10));
    EXPECT_TRUE(SameColour(loaded->Image.pixelColor(5, 5), QColor(10, 200, 30)));

    bitmap->SaveToFileByExt(folder.path / "b.bmp");
    loaded->LoadFromFileByExt(folder.path / "b.bmp");
    // BMP stores the pixels without loss, so this comparison is exact, unlike the one for the
    // JPEG.
    EXPECT_EQ(loaded->Image.pixelColor(5, 5), QColor(10, 200, 30));

    WriteFile(folder.path / "bad.jpg", "not a jpeg at all");
    // An accepted extension does not spare the caller an exception: unreadable content and a
    // missing file both throw.
    EXPECT_THROW(loaded->LoadFromFileByExt(folder.path / "bad.jpg"), std::exception);
    EXPECT_THROW(loaded->LoadFromFileByExt(folder.path / "missing.bmp"), std::exception);
}

// One leading "!" is taken off together with the spaces after it. A second "!" stays in the text,
// and a space before the "!" means that there is no mark.
TEST_F(ItemInfoTest, StripMarkPrefix) {
    struct Case {
        const char* text;
        const char* result;
        bool marked;
    } cases[] = {{"!  Bath", "Bath", true}, {"Bath", "Bath", false},     {"!", "", true},
                 {"", "", false},           {" !Bath", " !Bath", false}, {"!!Bath", "!Bath", true}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails the check.
        bool marked = !c.marked;
        EXPECT_EQ(catalogue::StripMarkPrefix(c.text, marked), c.result) << c.text;
        EXPECT_EQ(marked, c.marked) << c.text;
    }
}

// Follows a folder through its three states, without a picture, with one loaded from disk, and as
// a copy, and finally checks that assigning an empty folder clears the copy again.
TEST_F(ItemInfoTest, FolderItems) {
    auto folder = Make<TFolderInfo>();
    folder->FolderName = "Ванные";
    folder->HintText = "!Ванные";
    EXPECT_EQ(folder->GetDisplayName(), "Ванные");
    EXPECT_EQ(folder->GetHint(), "!Ванные");

    // Without a picture of its own a folder shows the folder picture: "FOLDER" centred on white.
    TPreviewBitmap* shown = catalogue::GetPreview(folder.get(), 64);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_NE(shown->Image.pixelColor(32, 32), QColor(Qt::white));
    // Asking twice gives the same pointer, so the folder picture is drawn once for a size and then
    // kept.
    EXPECT_EQ(catalogue::FolderPreviews()->Placeholder(64), catalogue::FolderPreviews()->Placeholder(64));

    auto withPreview = Make<TFolderInfo>();
    catalogue::LoadFolderPreview(withPreview.get(), DataFile("folder"));
    EXPECT_TRUE(withPreview->HasOwnPreview);
    EXPECT_EQ(withPreview->PreviewFilePath, DataFile("folder/preview.jpg").string());
    // The stream is as long as the file, which fits the bytes being taken over as they are and not
    // encoded again.
    EXPECT_EQ(withPreview->PreviewJpeg->Size(),
              static_cast<std::int64_t>(std::filesystem::file_size(DataFile("folder/preview.jpg"))));
    auto* bitmap = dynamic_cast<TPreviewBitmap*>(withPreview->EnsurePreviewBitmap());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Image.size(), QSize(100, 200));
    TPreviewBitmap* own = catalogue::GetPreview(withPreview.get(), 64);
    // The 100 x 200 picture takes columns 16 to 47 of the 64-pixel preview, so column 5 is border
    // and column 32 is picture.
    EXPECT_EQ(own->Image.pixelColor(5, 32), QColor(Qt::white));
    EXPECT_NE(own->Image.pixelColor(32, 32), QColor(Qt::white));

    auto empty = Make<TFolderInfo>();
    // A folder that does not exist is no error: the call returns and the item simply has no
    // picture of its own.
    catalogue::LoadFolderPreview(empty.get(), DataFile("no-such-folder"));
    EXPECT_FALSE(empty->HasOwnPreview);

    auto copy = Make<TFolderInfo>();
    copy->Assign(withPreview.get());
    EXPECT_EQ(copy->PreviewFilePath, withPreview->PreviewFilePath);
    ASSERT_TRUE(copy->HasPreviewJpeg());
    EXPECT_EQ(copy->PreviewJpeg->Bytes(), withPreview->PreviewJpeg->Bytes());
    ASSERT_NE(copy->PreviewBitmap, nullptr);
    // The bitmap is copied and not shared, so either folder can change or free its own.
    EXPECT_NE(copy->PreviewBitmap, withPreview->PreviewBitmap);
    // The copy is a folder with a picture of its own, as its source; a copy of a folder without
    // one is not.
    EXPECT_TRUE(copy->HasOwnPreview);
    EXPECT_TRUE(copy->IsFolderWithPreview());
    EXPECT_TRUE(copy->GetHasPreview());
    // Assigning replaces the earlier content instead of adding to it: the JPEG taken over above is
    // gone afterwards.
    copy->Assign(empty.get());
    EXPECT_FALSE(copy->HasPreviewJpeg());
    EXPECT_FALSE(copy->IsFolderWithPreview());
}

TEST_F(ItemInfoTest, ItemListsSortWriteAndRead) {
    auto list = Make<catalogue::TItemInfoList>();
    int sorted = 0, changes = 0;
    list->OnSorted = [&](catalogue::TItemInfoList*) { ++sorted; };
    list->OnChange = [&](catalogue::TNotifiedOwnList*) { ++changes; };
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        auto* folder = static_cast<TFolderInfo*>(list->CreateItem(foundation::ClassOf<TFolderInfo>()));
        // Both texts are the same, so the order checked below holds whichever of them the sort
        // compares.
        folder->FolderName = folder->HintText = name;
    }
    EXPECT_GT(changes, 0);
    list->Sort();
    EXPECT_EQ(sorted, 1);
    ASSERT_EQ(list->Count, 3);
    EXPECT_EQ(list->Item(0)->GetHint(), "Alpha");
    EXPECT_EQ(list->Item(2)->GetHint(), "gamma");
    // A class that is no catalogue item is refused with an exception, and the list is left as it
    // was, with three items.
    EXPECT_THROW(list->CreateItem(foundation::ClassOf<catalogue::TDBField>()), std::exception);
    EXPECT_EQ(list->Count, 3);

    foundation::TMemoryStream s;
    foundation::SaveClusterFile(s, list.get(), foundation::ckProgramData, foundation::ctTileList, 0, true);
    s.SetPosition(0);
    auto back = Make<catalogue::TItemInfoList>();
    ASSERT_EQ(foundation::LoadClusterFile(s, back.get(), 0, foundation::ctTileList), 0);
    ASSERT_EQ(back->Count, 3);
    EXPECT_TRUE(dynamic_cast<TFolderInfo*>(back->Item(1)));
    // Only FolderName and HintText were given, so the Name read back comes from the display name
    // written at saving. Index 1 is "beta" because the list was saved after sorting.
    EXPECT_EQ(back->Item(1)->Name, "beta");
}

TEST_F(ItemInfoTest, ListGroupsOfTheWrongClassDamageTheStream) {
    for (const char* cls : {"TDBField", "TNoSuchItem", ""}) {
        foundation::TMemoryStream s;
        // The group is written by hand, since a list itself refuses to create such an item and so
        // could not produce this stream.
        AppendPart(s, foundation::ctTileList, [&](foundation::TClusterWriter& w) {
            w.BeginObject(catalogue::roleListItem, cls, "", 0);
            WriteItemRecords(w, "x", "", "");
            w.EndObject();
        });
        s.SetPosition(0);
        auto list = Make<catalogue::TItemInfoList>();
        EXPECT_EQ(catalogue::LoadCatalogueClusterFile(s, list.get(), 0, foundation::ctTileList), -1) << cls;
        // The faulty group leaves nothing behind, not even an empty item.
        EXPECT_EQ(list->Count, 0) << cls;
    }
}

// Goes through the results of the reader: 0 for a stream read to its end, -1 for a damaged one or
// a file that cannot be opened, 4 when no part has the asked content type, and 1 for bytes that
// are no cluster file.
TEST_F(ItemInfoTest, ReadingItemStreams) {
    auto item = Make<TFolderInfo>();
    foundation::TMemoryStream good = StreamOf(ReadFile(DataFile("iteminfo_good.qp3")));
    EXPECT_EQ(
        catalogue::ReadItemInfoStream(item.get(), good, foundation::ctMeshInfo, catalogue::roleListItem), 0);
    EXPECT_EQ(item->Name, "Bath");
    EXPECT_EQ(item->GetCaptionIn(0), "Ванна");
    EXPECT_EQ(item->GetCaptionIn(1), "Bath");
    EXPECT_EQ(good.Position(), good.Size());
    EXPECT_EQ(catalogue::DBFieldAsText(catalogue::ItemDBRecord(item.get())->FindField("тип")), "ванна");

    auto salvaged = Make<TFolderInfo>();
    EXPECT_EQ(catalogue::LoadItemInfoFile(salvaged.get(), DataFile("iteminfo_damaged.qp3"),
                                          foundation::ctMeshInfo, catalogue::roleListItem),
              -1);
    // What was read before the damage stays in the item despite the -1, so a caller may still use
    // the name and captions.
    EXPECT_EQ(salvaged->Name, "Salvaged");
    EXPECT_EQ(salvaged->GetCaptionIn(0), "Спасено");
    EXPECT_EQ(salvaged->GetCaptionIn(1), "Salvaged EN");
    EXPECT_EQ(catalogue::ItemPreviews(salvaged.get())->Count, 0);

    // No part of the asked content type: every part is passed over.
    auto other = Make<TFolderInfo>();
    foundation::TMemoryStream again = StreamOf(ReadFile(DataFile("iteminfo_good.qp3")));
    EXPECT_EQ(
        catalogue::ReadItemInfoStream(other.get(), again, foundation::ctTileList, catalogue::roleListItem),
        4);
    EXPECT_TRUE(other->Name.empty());

    auto none = Make<TFolderInfo>();
    foundation::TMemoryStream junk = StreamOf("no cluster file here at all, only text........");
    EXPECT_EQ(
        catalogue::ReadItemInfoStream(none.get(), junk, foundation::ctMeshInfo, catalogue::roleListItem), 1);
    EXPECT_EQ(catalogue::LoadItemInfoFile(none.get(), "/nonexistent/x.qp3", 11, 0), -1);
}

// Lets one thread read a preview in a loop while the main thread frees the item that owns it. The
// steps are repeated for 20 rounds, because a single run may miss the critical overlap.
TEST_F(ItemInfoTest, AThreadReadingAPreviewWhileTheItemDies) {
    for (int round = 0; round < 20; ++round) {
        // A raw pointer, because the item has to die in the middle of the round, while the reader
        // is still running.
        auto* item = TBaseObject::New<TTestItem>(nullptr);
        catalogue::TThreadSafeBitmap ref(catalogue::GetPreview(item, 32));
        std::atomic<bool> started{false}, stop{false};
        std::atomic<long> sum{0};
        std::thread reader([&] {
            while (!stop) {
                if (TPreviewBitmap* bitmap = ref.LockBitmap()) {
                    // Set only after a lock that gave a bitmap, so the main thread does not free
                    // the item before the reader has really reached the picture.
                    started = true;
                    sum += bitmap->Image.pixelColor(16, 16).red();
                }
                // Runs after a null result too: each LockBitmap needs its Unlock, whether or not
                // the bitmap was still there.
                ref.Unlock();
            }
        });
        while (!started)
            std::this_thread::yield();
        // The reader may be between LockBitmap and Unlock at this very moment; this is the overlap
        // the test is after.
        foundation::FreeObject(item);
        EXPECT_EQ(ref.LockBitmap(), nullptr);
        ref.Unlock();
        // Has to come before join(), as the reader leaves its loop only when it sees this flag.
        // The join in turn must end the thread before ref and the atomics go out of scope.
        stop = true;
        reader.join();
        // Pixel (16, 16) lies inside the red picture, which covers columns 8 to 23 of the 32-pixel
        // preview, so one successful read already makes the sum positive.
        EXPECT_GT(sum.load(), 0);
    }
}

// The same promise as for bitmaps, here for the item itself and without a second thread: the
// reference does not keep the item alive, and it gives null once the item is freed.
TEST_F(ItemInfoTest, AWeakReferenceToAnItem) {
    auto* item = TBaseObject::New<TTestItem>(nullptr);
    catalogue::TThreadSafeInfo ref(item);
    EXPECT_EQ(ref.LockInfo(), item);
    ref.Unlock();
    foundation::FreeObject(item);
    EXPECT_EQ(ref.LockInfo(), nullptr);
    ref.Unlock();
}

} // namespace

// An image of changes of a long item list: a change to one item gives the bytes of the image that
// looks at every item.
TEST_F(ItemInfoTest, AnItemListsImageOfChangesHoldsTheBytesOfTheWholeScan) {
    // Builds 500 items under a journal, then changes one at a time and writes the list twice from
    // the same state, once by the known changes and once by looking at every item.
    auto list = Make<catalogue::TItemInfoList>();
    TOwned<foundation::TChangeMonitor> journal(TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    journal->Root = list.get();
    foundation::ScopedJournal current(journal.get());
    std::vector<render::TItemInfo*> items;
    for (int i = 0; i < 500; ++i) {
        items.push_back(list->CreateItem(foundation::ClassOf<TTestItem>()));
        items.back()->SetName("item " + std::to_string(i));
    }
    auto image = [&] {
        foundation::TMemoryStream stream;
        {
            foundation::TClusterWriter writer(stream);
            foundation::TClusterWriteContext context;
            context.Writer = &writer;
            writer.WriteObject(context, list.get(), catalogue::roleListItem);
            // The bytes are taken only after the flush and after the writer has gone, so nothing
            // is still waiting in it.
            writer.Flush();
        }
        return stream.Bytes();
    };
    // The first image looks at every item (all new), which checks them.
    ASSERT_FALSE(image().empty());
    // The first, a middle and the last item, so that both ends of the list are covered.
    for (int changed : {0, 250, 499}) {
        SCOPED_TRACE(changed);
        items[static_cast<std::size_t>(changed)]->SetName("changed");
        // Without this the list would look at every item in both images, and the comparison would
        // prove nothing.
        ASSERT_TRUE(list->KnowsChangedItems());
        // Writing an image may change the flags of the items and the list. They are saved here and
        // put back before the second image, so that both start from the same state.
        std::vector<std::uint32_t> flags;
        for (render::TItemInfo* item : items)
            flags.push_back(item->Flags);
        const std::uint32_t listFlags = list->Flags;
        const std::vector<std::uint8_t> filtered = image();
        ASSERT_FALSE(filtered.empty());
        for (std::size_t i = 0; i < items.size(); ++i)
            items[i]->Flags = flags[i];
        list->Flags = listFlags;
        // Makes the list forget which items changed, which forces the second image to look at all
        // of them.
        list->ChangedItemsUnknown = true;
        EXPECT_EQ(filtered, image());
        // Clears the marks and steps of this round, so that the next one again starts with a
        // single changed item.
        journal->ResetChangeFlags(foundation::cfMarks);
        journal->ClearSteps();
    }
}

// Every picture format encodes the same colours: 32-bit pictures are read in place, others
// converted first.
TEST(EncodeJpeg, EachPictureFormatKeepsItsColours) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
                                  QImage::Format_ARGB32_Premultiplied, QImage::Format_Grayscale8}) {
        QImage picture(48, 32, QImage::Format_RGB32);
        // The left half is red and the right half blue, with the border at column 24. Both probes
        // below lie well away from it, where the JPEG does not mix the colours.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                picture.setPixelColor(x, y, x < 24 ? QColor(230, 40, 20) : QColor(20, 60, 220));
        // Grey pixels cannot carry the two colours, so this format gets one even grey. The
        // reference picture itself is filled, which keeps the comparison below the same for every
        // format.
        if (format == QImage::Format_Grayscale8) picture.fill(QColor(90, 90, 90));
        const QImage source = picture.convertToFormat(format);
        const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(source, 100);
        const QImage back = catalogue::DecodeJpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(back.size(), QSize(48, 32)) << format;
        for (const QPoint at : {QPoint(5, 5), QPoint(40, 20)}) {
            // The decoded picture is compared with the one before convertToFormat, so an error in
            // reading a format, such as swapped red and blue, shows up as a large difference.
            const QColor a = back.pixelColor(at), b = picture.pixelColor(at);
            EXPECT_LE(std::abs(a.red() - b.red()), 6) << format;
            EXPECT_LE(std::abs(a.green() - b.green()), 6) << format;
            EXPECT_LE(std::abs(a.blue() - b.blue()), 6) << format;
        }
    }
}
