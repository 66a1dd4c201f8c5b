// The element chooser's entries: their names, check states and preview sources, their records
// through a save and a load (a key kept, a live object's link and a class of another kind not),
// and a preview whose item cannot be made, which raises and leaves nothing behind.
#include "PrintTestSupport.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "print/PrnInfo.h"
#include "print/PrnSnapshot.h"
#include "print/PrnTables.h"

namespace {

using namespace printtest;

class Infos : public ::testing::Test {
protected:
    void SetUp() override { SetUpPrinting(); }
    // Builds a free-standing entry outside any category. The fields are set directly, and the
    // caller owns the result.
    static TOwned<TPrnInfo> Entry(const TBaseClass* cls, const TElementLink& key,
                                  const std::string& name = "") {
        TOwned<TPrnInfo> entry(TBaseObject::New<TPrnInfo>(nullptr));
        entry->ElementClass = cls;
        entry->ElementKey = key;
        entry->SetName(name);
        return entry;
    }
};

TEST_F(Infos, AnEntryIsNamedByItsOwnNameElseByItsElement) {
    // The name wins if there is one. Otherwise the class decides: a snapshot shows its text and
    // the key counted from one, so key 2 ends in "3", while the total count shows a text without a
    // number. With neither name nor class the result is empty.
    struct Case {
        std::string name;
        const TBaseClass* cls;
        std::int32_t key;
        std::string shown;
    } cases[] = {
        {"Bathroom wall", &ClassOf<TPrnSnapshot>(), 2, "Bathroom wall"},
        {"", &ClassOf<TPrnSnapshot>(), 2, std::string(UIText(307)) + "3"},
        {"", &ClassOf<TPrnTotalCount>(), 0, std::string(UIText(308))},
        {"", nullptr, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Entry(c.cls, TElementLink::Key(c.key), c.name)->GetDisplayName(), c.shown);
    }
}

TEST_F(Infos, CheckStatesOneClearsTwoAndThreeCheckOthersChangeNothing) {
    struct Case {
        bool before;
        // An entry has no mixed state, so setting 3 reads back as 2. The values 0, 7 and -1 are
        // ignored: a checked entry stays at 2 and a clear one at 1.
        std::int32_t set, after;
    } cases[] = {{true, 1, 1}, {false, 2, 2}, {false, 3, 2}, {true, 0, 2}, {false, 7, 1}, {true, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " set " << c.set);
        TOwned<TPrnInfo> entry = Entry(nullptr, {});
        entry->Checked = c.before;
        entry->SetCheckState(c.set);
        EXPECT_EQ(entry->GetCheckState(), c.after);
    }
    TOwned<TPrnInfo> entry = Entry(nullptr, {});
    entry->Greyed = true;
    EXPECT_TRUE(entry->IsGreyed());
}

TEST_F(Infos, OnlyAnEntryWithAnElementClassHasAPreviewSourceAndOnlyWithAPageRenderer) {
    EXPECT_TRUE(Entry(&ClassOf<TPrnTotalCount>(), TElementLink::Key(1))->HasPreviewSource());
    EXPECT_FALSE(Entry(nullptr, TElementLink::Key(1))->HasPreviewSource());
    // The renderer class is a global shared by the whole test program, so it is put back at the
    // end. The check in between is an EXPECT, which lets a failure run on to that line.
    const auto renderer = render::Render2DClass;
    render::Render2DClass = nullptr;
    EXPECT_FALSE(Entry(&ClassOf<TPrnTotalCount>(), TElementLink::Key(1))->HasPreviewSource());
    render::Render2DClass = renderer;
}

// Sends an entry through a memory stream and returns a second, independent one. The loader fills
// an entry that already exists, so the differences the tests look for are in its fields, not in
// its type.
TOwned<TPrnInfo> SavedAndLoaded(TPrnInfo* entry) {
    TMemoryStream stream;
    SaveClusterFile(stream, entry, ckProgramData, ctProject, 1, true);
    // Saving leaves the position at the end of the data; loading has to start from the beginning.
    stream.SetPosition(0);
    TOwned<TPrnInfo> back(TBaseObject::New<TPrnInfo>(nullptr));
    EXPECT_EQ(LoadClusterFile(stream, back.get(), ckProgramData, ctProject), clrOK);
    return back;
}

TEST_F(Infos, RecordsKeepTheClassTheKeyAndTheFlagsButNoLiveLinkNorAClassOfAnotherKind) {
    TOwned<scene::TBaseSceneObject> wall(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    // The last two fields are what must come back. A key returns unchanged, also a negative one,
    // whereas a link to a live object returns as an empty link with the class and both flags kept.
    // For the line style it is the other way round: the class is dropped and the key stays.
    struct Case {
        const TBaseClass* cls;
        TElementLink key;
        bool checked, greyed;
        const TBaseClass* clsBack;
        TElementLink keyBack;
    } cases[] = {
        {&ClassOf<TPrnTotalCount>(), TElementLink::Key(4), true, false, &ClassOf<TPrnTotalCount>(),
         TElementLink::Key(4)},
        {&ClassOf<TPrnSnapshot>(), TElementLink::Key(-2), false, true, &ClassOf<TPrnSnapshot>(),
         TElementLink::Key(-2)},
        {&ClassOf<TPrnSnapshot>(),
         TElementLink::Object(wall.get()),
         true,
         true,
         &ClassOf<TPrnSnapshot>(),
         {}},
        // A registered class that is no print item: the entry comes back plain.
        {&ClassOf<TPrnLineStyle>(), TElementLink::Key(1), false, false, nullptr, TElementLink::Key(1)},
    };
    for (const Case& c : cases) {
        // Each row names a class, so the pointer can be followed here; clsBack is the one that may
        // be null.
        SCOPED_TRACE(c.cls->ClassName());
        TOwned<TPrnInfo> entry = Entry(c.cls, c.key, "Entry");
        entry->Checked = c.checked;
        entry->Greyed = c.greyed;
        TOwned<TPrnInfo> back = SavedAndLoaded(entry.get());
        EXPECT_EQ(back->ElementClass, c.clsBack);
        EXPECT_TRUE(back->ElementKey == c.keyBack);
        EXPECT_EQ(back->Checked, c.checked);
        EXPECT_EQ(back->Greyed, c.greyed);
        EXPECT_EQ(back->GetDisplayName(), "Entry");
    }
}

TEST_F(Infos, APreviewWhoseItemCannotBeMadeRaisesAndPlacementsAreReplacedWhole) {
    // Two ways to fail: this entry names a class that is no print item, the plain one below names
    // none at all. Both must raise an Exception rather than return with an image not drawn.
    TOwned<TPrnInfo> entry = Entry(&ClassOf<TPrnLineStyle>(), TElementLink::Key(1));
    render::TPreviewImage image;
    EXPECT_THROW(entry->RenderPreview(image), Exception);
    TOwned<TPrnInfo> plain = Entry(nullptr, TElementLink::Key(1));
    EXPECT_THROW(plain->RenderPreview(image), Exception);
    // The placements list goes with the entry or with the next list.
    entry->SetPlacements(TBaseObject::CreateWithID<TBaseList>(nullptr, 0));
    // The test keeps no pointer to either list, since each call hands its list over to the entry.
    // The second call meets a list already in place, which is the replacing case.
    entry->SetPlacements(TBaseObject::CreateWithID<TBaseList>(nullptr, 0));
    EXPECT_NE(entry->Placements, nullptr);
}

} // namespace
