// The project on a real program folder, with its real controller on the recording back end: a
// scene of real scene objects and a tile set entry saved and opened again, the save counter and the
// history, the journal's steps, "New project", files the reader rejects, and a save that fails
// midway in a child process whose file size is limited.
#include "RealProjectFixture.h"
#include "common/RecordPatch.h"

#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomBuilder.h"

#include "catalogue/RandomPatterns.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "foundation/TextFile.h"
#include "foundation/UIText.h"
#include "foundation/WeakRefs.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "services/UserActionsLog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace projecttest {

using foundation::TBaseObject;
using foundation::TOwned;

// Stand-ins for the design module and the room model's room, under the names the project asks the
// class registry for (the room builder is the real one).
class TModDesign : public apptest::TRecordingPanelModule {};
// It shares its registry name with the room model's TRoom, so code that needs this one compares
// the registry's entry for "TRoom" with ClassOf<TRoom>() first.
class TRoom : public scene::TBaseSceneObject {};

// Counts the calls of SetUpRoom. SetUp resets it before the project is made, so a test that
// expects 1 sees the calls of its own project only.
int roomSetups = 0;
// Puts the settings it was given into the room's name, where a test can read them back: a
// BoxHeight of 2.7 gives "rect 2.7", a missing key "rect ?", and null settings "rect none".
void SetUpRoom(scene::TBaseSceneObject* room, foundation::TSettings* settings) {
    ++roomSetups;
    room->SetName("rect " + (settings ? settings->ReadString("TRectBoxShape", "BoxHeight", "?") : "none"));
}

} // namespace projecttest

namespace {

using namespace projecttest;

// The project's tree as text: the object dump with the automatic IDs numbered in the order they
// appear (a loaded file keeps the objects' own IDs), and every scene object's name and matrix.
std::string TreeText(app::TProject* project) {
    // Objects made on demand are left out: the offsets a property query gives a scene object.
    std::string result = apptest::NumberedDump(
        project, [](const std::string& line) { return line.find("TAlignedOffset (") != std::string::npos; });
    // A std::function because the lambda has to call itself by name. Each level adds two spaces of
    // indent, so an object that moved to another parent changes the text even when its name and
    // matrix stay the same.
    std::function<void(scene::TBaseSceneObject*, const std::string&)> walk = [&](scene::TBaseSceneObject* obj,
                                                                                 const std::string& indent) {
        result += indent + obj->ClassName() + " '" + obj->Name + "'";
        // Writes x, y and z of the four matrix rows. std::to_string gives six decimals, so 1.5
        // reads "1.500000" and a smaller difference does not show in a comparison.
        for (int r = 0; r < 4; ++r)
            result += " " + std::to_string(obj->Local[r].x) + "," + std::to_string(obj->Local[r].y) + "," +
                      std::to_string(obj->Local[r].z);
        result += "\n";
        // The child list may be null, and so may an item that SceneItem returns; both are passed
        // over.
        if (obj->ChildList)
            for (int i = 0; i < obj->ChildList->Count; ++i)
                if (scene::TBaseSceneObject* child = obj->ChildList->SceneItem(i)) walk(child, indent + "  ");
    };
    // Without a scene the text is the object dump alone.
    if (project->SceneObj) walk(project->SceneObj->Root, "");
    return result;
}

// The record tags of the stored cluster parts of a stream's bytes (journal files).
std::vector<std::uint32_t> StoredPartTags(const std::string& bytes, int& parts) {
    std::vector<std::uint32_t> tags;
    parts = 0;
    std::size_t at = 0;
    // Goes from part to part: the three bytes "qp3", a header, then a body of the header's length.
    // It ends at the first place where a whole part start no longer fits or the mark is missing,
    // so an empty input gives no parts and no tags.
    while (at + foundation::ClusterPartStartSize <= bytes.size() && bytes.compare(at, 3, "qp3") == 0) {
        const auto header =
            foundation::TClusterHeader::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 3));
        // The scan below reads the body's bytes directly, so its result means something only for a
        // part that was stored without compression.
        EXPECT_EQ(header.Compression, foundation::ccStored);
        const std::size_t body = at + foundation::ClusterPartStartSize;
        // Steps through the body by whole clusters. The second condition guards against a header
        // whose BodySize reaches past the end of the bytes: the mark and the four tag bytes, five
        // in all, must still lie inside them.
        for (std::size_t c = body;
             c + foundation::ClusterSize <= body + header.BodySize && c + 5 <= bytes.size();
             c += foundation::ClusterSize)
            if (static_cast<std::uint8_t>(bytes[c]) == foundation::ClusterHeadMark) {
                // The tag follows the mark byte and so may stand at an unaligned address; it is
                // copied out rather than read through a cast pointer.
                std::uint32_t tag = 0;
                std::memcpy(&tag, bytes.data() + c + 1, 4);
                tags.push_back(tag);
            }
        ++parts;
        // The next part starts right after this body, whatever the cluster loop read of it.
        at = body + static_cast<std::size_t>(header.BodySize);
    }
    return tags;
}

// Runs each test on a project whose windows are answered by script: file dialogs take their names
// from dialogAnswers in order, message boxes take theirs from answers. Both queues must be filled
// before the call that asks, since the question comes up inside that call.
class ProjectTest : public apptest::RealProjectTest {
protected:
    std::vector<std::string> dialogAnswers; // the files the open and save dialogs return ("" cancels)
    // Counts cancelled dialogs too, as it rises before the queue is looked at.
    int dialogsRun = 0;
    // The routine is set for the whole process, so the fixture keeps the one it found and puts it
    // back in TearDown.
    app::TDefaultRoomRoutine savedRoomRoutine; // the room model's, once it is in the build

    // The order matters: the classes and the room routine must be in place before SetUpProject,
    // because making the project looks its classes up by name and sets up the first room. The
    // counter is reset just before that for the same reason.
    void SetUp() override {
        apptest::RegisterTestClasses();
        apptest::RegisterClassesOnce<TModDesign, TRoom>();
        using namespace foundation;
        savedRoomRoutine = app::DefaultRoomRoutine();
        if (BaseClassRegistry().TryFind("TRoom") == &ClassOf<TRoom>())
            app::SetDefaultRoomRoutine({&SetUpRoom});
        roomSetups = 0;
        SetUpProject({});
        // An exhausted queue cancels just as an empty entry does, so a dialog no test expected
        // makes the call fail instead of waiting for a user.
        app::SetFileDialogRunner([this](QFileDialog*, std::string& fileName) {
            ++dialogsRun;
            if (dialogAnswers.empty()) return false;
            fileName = dialogAnswers.front();
            dialogAnswers.erase(dialogAnswers.begin());
            return !fileName.empty();
        });
    }
    // The base class tears down first, still under the routine the test ran with; then the saved
    // routine goes back for the next test.
    void TearDown() override {
        RealProjectTest::TearDown();
        app::SetDefaultRoomRoutine(savedRoomRoutine);
    }

    // Asks the project for the scene at every call. An open replaces the scene, so a child list
    // kept from before it would point to a destroyed object.
    scene::TChildList* Root() { return project->SceneObj->Root->Children(); }

    // Real scene objects, a tile of the tile set, each change committed as an undo step.
    void Furnish() {
        // The lid is a child of the box, which gives the tree a second level; only the box joins
        // the root's own children. Right after this, the root's last item is therefore the box,
        // and several tests fetch it that way.
        auto* box = Root()->AddNew<scene::TCube>();
        box->SetName("Box");
        // Three different values, one of them negative, so a lost or swapped coordinate shows in
        // TreeText.
        box->Local[3] = {1.5, 0.25, -2.0, 1.0};
        auto* second = box->Children()->AddNew<scene::TCube>();
        second->SetName("Lid");
        second->Local[3] = {0.0, 0.5, 0.0, 1.0};
        catalogue::TTilePattern* pattern = AddTile("Onyx", "ON-1", 300, 600);
        // A full save keeps the entries in use: a random mix of the tile is one.
        catalogue::TRandomTilesPattern* mix = project->TileSetObj->NewRandomPattern();
        // With the mix the tile set has two entries, the tile itself and the mix that uses it; the
        // test that opens the saved file counts on both.
        mix->SetSetName("Mix");
        mix->AddPattern(pattern, 0.5);
        // One commit takes in everything added above, so a furnished project is a single step past
        // its base step and counts as modified.
        Journal()->CommitStep(1);
    }
    std::string SavedFile(const std::string& name = "room.qdp") { return (temp.path / name).string(); }
    // Counts the messages since the fixture was set up, not since the last call, so a test that
    // expects several compares with a count taken earlier.
    int MessagesShown() const { return static_cast<int>(answers.Questions().size()); }
};

// SetUp has already made the project, so the test only reads the state that creation left. The
// other tests take this state as their starting point.
TEST_F(ProjectTest, CreationMakesThePartsWithTheirFixedIDsAndTheDefaultRoom) {
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->ID, app::ProjectObjectID);
    EXPECT_EQ(project->ModulesObj->ID, app::ProjectModulesID);
    EXPECT_EQ(project->MaterialsObj->ID, app::ProjectMaterialsID);
    EXPECT_EQ(project->SceneObj->ID, app::ProjectSceneID);
    EXPECT_EQ(project->TileSetObj->ID, app::ProjectTileSetID);
    EXPECT_EQ(project->Controller()->GetID(), app::ProjectControllerID);
    EXPECT_EQ(project->SceneObj->Root->ID, app::ProjectSceneRootID);
    // The search starts at the project and must reach the root inside its scene, so the fixed IDs
    // work across the parts and not just within one.
    EXPECT_EQ(project->FindByID(app::ProjectSceneRootID), project->SceneObj->Root);
    EXPECT_EQ(project->FileKind, 99);
    EXPECT_NE(project->Guid, app::TProject::TGuid{});
    // The modules whose classes exist, in order; the room builder is active.
    ASSERT_GE(project->ModulesObj->Count, 2);
    // The number of modules may grow, but these two places are fixed: other tests take Module(0)
    // for the room builder.
    EXPECT_EQ(project->ModulesObj->Module(0)->ClassName(), "TRoomBuilder");
    EXPECT_EQ(project->ModulesObj->Module(1)->ClassName(), "TModDesign");
    EXPECT_EQ(project->Controller()->ActiveModule, project->ModulesObj->Module(0));
    EXPECT_EQ(render::ProjectScene, project->SceneObj);
    // The room layout holds one room set up with the rectangle's saved settings.
    app::TLayout* layout = project->RoomLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->ID, app::RoomLayoutID);
    EXPECT_EQ(foundation::BaseClassRegistry().TryFind("TLayout"), &foundation::ClassOf<app::TLayout>());
    ASSERT_EQ(layout->Children()->Count, 1);
    // The name and the counter say something only when SetUpRoom was the routine in use, which
    // SetUp arranges under this same condition.
    if (foundation::BaseClassRegistry().TryFind("TRoom") == &foundation::ClassOf<TRoom>()) {
        // The name proves that the program's settings reached the routine: BoxHeight is read as
        // "2.7" and put after "rect ".
        EXPECT_EQ(layout->Children()->SceneItem(0)->Name, "rect 2.7");
        EXPECT_EQ(roomSetups, 1);
    }
    // A new project has nothing to save and nothing to undo: the journal holds its base step.
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(Journal()->Count, 1);
    // With one step in the journal, index 0 means the base step is the current one and nothing
    // lies before it.
    EXPECT_EQ(Journal()->CurrentIndex, 0);
    EXPECT_EQ(project->CloseQuestion(), 0);
}

TEST_F(ProjectTest, SavedAndOpenedTheTreeTheGuidAndTheHistoryComeBack) {
    Furnish();
    ASSERT_TRUE(project->IsModified());
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(project->SaveCounter, 1);
    // The text is taken after the save, so whatever saving itself changes in the tree is already
    // part of what the opened file must match.
    const std::string before = TreeText(project);
    const app::TProject::TGuid guid = project->Guid;

    // Into a project made new: the same tree, the same GUID and counter, the caption.
    project->Clear();
    // The project gets another GUID by hand, so the equality checked after the open can come from
    // the file alone.
    project->Guid = app::NewProjectGuid();
    // Makes sure the project really differs before the open. Otherwise an open that did nothing
    // would pass the comparison below.
    ASSERT_NE(TreeText(project), before);
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(TreeText(project), before);
    EXPECT_EQ(project->Guid, guid);
    EXPECT_EQ(project->SaveCounter, 1);
    EXPECT_EQ(project->FileName, file);
    EXPECT_EQ(view.Caption, "room");
    // The folder of the opened file is remembered with a slash at its end.
    EXPECT_EQ(list->Settings->ReadString("Paths", "OpenProject", ""), temp.path.string() + "/");
    EXPECT_EQ(project->TileSetObj->Count, 2);
    // The open replaces the scene, so the tile set's link, the global ProjectScene and the owner
    // must all lead to the new one. A link left behind would point to a destroyed scene.
    EXPECT_EQ(project->TileSetObj->Scene, project->SceneObj);
    EXPECT_EQ(render::ProjectScene, project->SceneObj);
    EXPECT_EQ(project->SceneObj->Owner, project);
    // RoomLayout must agree with a fresh search of the tree just read, which it would not if it
    // still gave the layout from before the open.
    EXPECT_EQ(project->RoomLayout(), app::FindRoomLayout(project->SceneObj->Root));
    // The one event is that of the save above; opening adds none.
    ASSERT_EQ(project->History()->Count, 1);
    // Opened, the project has nothing to save; the journal holds the base step of the whole tree.
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(Journal()->Count, 1);
    EXPECT_EQ(MessagesShown(), 0) << "the room builder's plan camera, stored as the active one, is found";
    auto* builder = dynamic_cast<app::TRoomBuilder*>(project->ModulesObj->Module(0));
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(project->SceneObj->ActiveCamera, builder->Camera);
    EXPECT_EQ(project->SceneObj->ID, app::ProjectSceneID);
    EXPECT_EQ(project->FindByID(app::ProjectSceneRootID), project->SceneObj->Root);
    EXPECT_EQ(project->FindByID(app::RoomLayoutID), project->RoomLayout());

    // The fuzz target's seeds come from here: the file, and its body stored.
    if (const char* seeds = std::getenv("VALTIRO_PROJECT_SEEDS")) {
        // Happens only when the environment variable names a folder, so an ordinary run writes
        // nothing outside its own temporary folder.
        WriteWholeFile(std::filesystem::path(seeds) / "compressed.qdp", ReadWholeFile(file));
        foundation::TMemoryStream stored;
        foundation::SaveClusterFile(stored, project, 99, 5, foundation::ccStored, true);
        WriteWholeFile(std::filesystem::path(seeds) / "stored.qdp",
                       std::string(reinterpret_cast<const char*>(stored.Memory()), stored.Bytes().size()));
    }
}

// The parts an open replaces are destroyed by the open (nothing reaches them afterwards); their
// memory is released on the event loop after it, by the next open, or with the project.
TEST_F(ProjectTest, AnOpenDestroysTheReplacedPartsAndTheirMemoryGoesAfterIt) {
    Furnish();
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    const std::string tree = TreeText(project);
    // The rounds differ in what happens between them: the posted events are sent after open 0 but
    // not after open 1, so open 2 follows directly on it. The comparison with the same tree text
    // must hold in each round.
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        // The references are taken anew in each round because every open brings new objects. The
        // last child of the root is the box, which stands for the scene's contents; the tile set
        // stands for the other parts.
        foundation::TThreadSafeWeakRef box(Root()->SceneItem(Root()->Count - 1));
        foundation::TThreadSafeWeakRef tiles(project->TileSetObj);
        ASSERT_TRUE(project->OpenProjectFile(file));
        // Checked before any posted event is sent, so the objects must be gone by the time the
        // open returns.
        EXPECT_TRUE(box.Expired());
        EXPECT_TRUE(tiles.Expired());
        EXPECT_EQ(TreeText(project), tree);
        // The second open finds the first one's memory still kept; the last leaves it to the project.
        if (open == 0) QCoreApplication::sendPostedEvents();
    }
}

// The three saves in numbers: the first saves changes and sets the counter to 1, the second finds
// none and leaves it at 1, the third follows a new change and makes it 2. The history has three
// events by then.
TEST_F(ProjectTest, TheCounterRisesOnlyForModifiedSavesAndEverySaveAddsOneEvent) {
    Furnish();
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_EQ(project->SaveCounter, 1);
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_EQ(project->SaveCounter, 1) << "nothing changed";
    auto* box = Root()->SceneItem(Root()->Count - 1);
    // JournalChanged comes before the field is written, since a step holds the state before a
    // change as well as after it. Change then reports the edit and CommitStep closes the step,
    // which makes the project modified again.
    foundation::JournalChanged(box);
    box->Local[3].x = 4.0;
    box->Change(foundation::cfChanged);
    Journal()->CommitStep(2);
    ASSERT_TRUE(project->IsModified());
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_EQ(project->SaveCounter, 2);
    ASSERT_EQ(project->History()->Count, 3);
    // Kept as a plain number, because the history is read anew from the file below.
    const std::uint32_t lastSave = project->History()->Event(2)->SaveTime;

    // Read again, the three events are there, the last one describing the third save.
    project->Clear();
    ASSERT_TRUE(project->OpenProjectFile(file));
    ASSERT_EQ(project->History()->Count, 3);
    EXPECT_EQ(project->History()->Event(2)->SaveTime, lastSave);
    EXPECT_EQ(project->SaveCounter, 2);
}

// The two saves put events into the history first; with an empty history, the search for its
// records in the journal would prove nothing.
TEST_F(ProjectTest, NoUndoStepCarriesTheHistory) {
    Furnish();
    ASSERT_TRUE(project->SaveToFile(SavedFile()));
    ASSERT_TRUE(project->SaveToFile(SavedFile()));
    auto* box = Root()->SceneItem(Root()->Count - 1);
    foundation::JournalChanged(box);
    box->SetName("Moved");
    box->Change(foundation::cfChanged);
    Journal()->CommitStep(2);
    ASSERT_TRUE(project->OpenProjectFile(SavedFile())); // the base step: the whole tree
    // The journal keeps its steps in a file; without one there is no name to read below.
    ASSERT_TRUE(Journal()->JournalFile);
    const std::string bytes = ReadWholeFile(Journal()->JournalFile->FileName);
    int parts = 0;
    // Gathers the tags of both images and, on the way, checks that each part is stored
    // uncompressed.
    const std::vector<std::uint32_t> tags = StoredPartTags(bytes, parts);
    EXPECT_EQ(parts, 2) << "one step: before- and after-image";
    // Also keeps the loop below from passing on an empty list of tags.
    EXPECT_GT(tags.size(), 20u) << "the base step holds the tree";
    // A tag from 0x102600 to 0x1026FF, both ends included, fails the test and is printed in
    // hexadecimal.
    for (std::uint32_t tag : tags)
        EXPECT_FALSE(tag >= 0x102600 && tag <= 0x1026FF) << std::hex << tag;
}

TEST_F(ProjectTest, NewProjectLeavesOneRoomAnEmptyTileSetAndAnEmptyJournal) {
    Furnish();
    ASSERT_TRUE(project->SaveToFile(SavedFile()));
    // Drops the events recorded while the project was made and furnished, so those found below
    // come from Clear.
    apptest::Events().clear();
    project->Clear();
    EXPECT_TRUE(project->FileName.empty());
    EXPECT_EQ(project->TileSetObj->Count, 0);
    EXPECT_EQ(Journal()->Count, 1) << "only the base step";
    EXPECT_FALSE(project->UndoAction());
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(project->State(), 0);
    ASSERT_EQ(Root()->Count, 1) << "only the room layout";
    app::TLayout* layout = project->RoomLayout();
    // The root's single child is the layout itself, so the box that Furnish added is gone.
    ASSERT_EQ(Root()->Items[0], layout);
    ASSERT_EQ(layout->Children()->Count, 1);
    if (foundation::BaseClassRegistry().TryFind("TRoom") == &foundation::ClassOf<TRoom>()) {
        EXPECT_EQ(layout->Children()->SceneItem(0)->Name, "rect 2.7");
    }
    const auto& events = apptest::Events();
    // Looks for the exact text anywhere in the record, as other events may stand before and after
    // it.
    EXPECT_NE(std::find(events.begin(), events.end(), "Post(1148,0)"), events.end());
    // The room builder is active again, its side panel taken out and shown again.
    EXPECT_EQ(project->Controller()->ActiveModule, project->ModulesObj->Module(0));
    EXPECT_EQ(project->ModulesObj->Module(0)->ClassName(), "TRoomBuilder");
    // The second search starts where "panel out" was found, so it checks the order too: a "panel
    // in" recorded only before the removal does not count.
    const auto off = std::find(events.begin(), events.end(), "panel out");
    ASSERT_NE(off, events.end());
    EXPECT_NE(std::find(off, events.end(), "panel in"), events.end());
}

TEST_F(ProjectTest, OpenAsksWhetherToSaveAModifiedProjectAndCancelChangesNothing) {
    Furnish();
    // The file is written before the rename below, so the name "Unsaved" exists in memory only and
    // tells the project from its file.
    ASSERT_TRUE(project->SaveToFile(SavedFile("other.qdp")));
    auto* box = Root()->SceneItem(Root()->Count - 1);
    foundation::JournalChanged(box);
    box->SetName("Unsaved");
    box->Change(foundation::cfChanged);
    Journal()->CommitStep(2);
    const std::string before = TreeText(project);

    // The answer is queued before the call because Open asks its question before it returns.
    answers.Push(2); // Cancel
    dialogAnswers = {SavedFile("other.qdp")};
    EXPECT_FALSE(project->Open());
    EXPECT_EQ(dialogsRun, 0) << "no file dialog after Cancel";
    ASSERT_EQ(MessagesShown(), 1);
    // rfind from position 0 tests that the message begins with this text; what follows it is left
    // open.
    EXPECT_EQ(answers.Questions()[0].text.rfind(std::string(foundation::UIText(206)), 0), 0u);
    EXPECT_EQ(TreeText(project), before);
    EXPECT_TRUE(project->IsModified());

    // The file name queued above is still there, since Cancel ended the first Open before any
    // dialog ran. That one entry serves this call.
    answers.Push(7); // No: the file dialog, then the file
    EXPECT_TRUE(project->Open());
    EXPECT_EQ(dialogsRun, 1);
    EXPECT_EQ(project->FileName, SavedFile("other.qdp"));
    // Answering No gives up the unsaved rename, so the tree is no longer the one from before.
    EXPECT_NE(TreeText(project), before);
    EXPECT_FALSE(project->IsModified());
}

// Spoils a good file in one way at a time and expects the matching result code. After each try the
// project must be as before, down to its tree, GUID, counter and file name.
TEST_F(ProjectTest, RejectedFilesLeaveTheProjectAsItWasAndSayWhy) {
    Furnish();
    const std::string good = SavedFile("good.qdp");
    ASSERT_TRUE(project->SaveToFile(good));
    const std::string bytes = ReadWholeFile(good);
    // Leaves room between byte 60 and the last 20 for the damage done below, and keeps the
    // unsigned size() - 20 from wrapping around.
    ASSERT_GT(bytes.size(), 200u);
    // Returns a copy of the good file with one four-byte field replaced. The offset counts from
    // behind the three mark bytes, so offset 4 overwrites bytes 7 to 10 of the file.
    auto withHeaderField = [&](int offset, std::int32_t value) {
        std::string b = bytes;
        std::memcpy(b.data() + 3 + offset, &value, 4);
        return b;
    };
    std::string damaged = bytes;
    // Starts behind the header fields that the other cases change, so those keep their good
    // values. From there every seventh byte is altered, up to the last 20; an XOR with a value
    // other than zero changes each byte it touches.
    for (std::size_t i = 60; i < damaged.size() - 20; i += 7)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    // A stored file whose tile set names a registered class of another kind for its tile.
    std::string wrongClass;
    {
        foundation::TMemoryStream stream;
        // Saved without compression, so the class name stands in the bytes as plain text and can
        // be replaced there.
        foundation::SaveClusterFile(stream, project, app::ProjectFileKind, app::ProjectContentType,
                                    foundation::ccStored, true);
        project->FreeWriters();
        wrongClass.assign(reinterpret_cast<const char*>(stream.Memory()),
                          static_cast<std::size_t>(stream.Size()));
        // Both names have twelve characters, so the record keeps its length and only the class it
        // names changes. The check below makes sure the other name is registered, as this case is
        // about a known class in the wrong place.
        const std::string tileClass = "TTilePattern", other = "TSurfaceArea";
        ASSERT_NE(foundation::BaseClassRegistry().TryFind(other), nullptr);
        // Exactly one record may match, that of the tile from Furnish.
        EXPECT_EQ(testsupport::RewriteStringRecords(reinterpret_cast<std::uint8_t*>(wrongClass.data()),
                                                    wrongClass.size(), foundation::tagClassName, tileClass,
                                                    other),
                  1);
    }
    // One spoiled file: its bytes, the code Load must return and a piece of the reason the user
    // must be told.
    struct TCase {
        const char* Name;
        std::string Bytes;
        int Result;
        const char* Reason;
    };
    const TCase cases[] = {
        {"not a cluster file", "This is no project, only text.\n", foundation::clrNotClusterFile,
         "not a project file"},
        {"newer", withHeaderField(0, 11), foundation::clrNewerVersion, "newer version"},
        {"wrong kind", withHeaderField(4, 98), foundation::clrWrongKind, "not a Valtiro WEB project"},
        {"wrong content type", withHeaderField(16, 6), foundation::clrWrongContentType,
         "not a Valtiro WEB project"},
        {"compression", withHeaderField(12, 3), foundation::clrBadCompression, "unknown compression"},
        {"cut short", bytes.substr(0, bytes.size() / 2), foundation::clrDamaged, "damaged or cut short"},
        {"damaged", damaged, foundation::clrDamaged, "damaged or cut short"},
        {"empty", "", foundation::clrDamaged, "damaged or cut short"},
        {"a tile of a wrong class", wrongClass, foundation::clrDamaged, "damaged or cut short"},
    };
    // The reasons in the table are in the language of index 1. Index 0 is set again at the end for
    // the tests that follow.
    foundation::SetLanguageIndex(1);
    // Taken once for all the cases, so a small change left by one rejected file still shows in the
    // cases after it.
    const std::string tree = TreeText(project);
    const app::TProject::TGuid guid = project->Guid;
    const std::int32_t counter = project->SaveCounter;
    const std::string fileName = project->FileName;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = SavedFile("bad.qdp");
        WriteWholeFile(file, c.Bytes);
        std::string reason;
        // Load is tried first by itself, for its code and its reason. The messages are counted
        // after it, so the one expected below belongs to OpenProjectFile.
        EXPECT_EQ(project->Load(file, &reason), c.Result);
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
        const int shown = MessagesShown();
        EXPECT_FALSE(project->OpenProjectFile(file));
        ASSERT_EQ(MessagesShown(), shown + 1);
        EXPECT_NE(answers.Questions().back().text.find(c.Reason), std::string::npos);
        EXPECT_NE(answers.Questions().back().text.find(file), std::string::npos);
        EXPECT_EQ(TreeText(project), tree);
        EXPECT_EQ(project->Guid, guid);
        EXPECT_EQ(project->SaveCounter, counter);
        EXPECT_EQ(project->FileName, fileName);
        // A rejected file must not leave the project in its loading state, nor the global scene
        // pointer on a scene that was only partly read.
        EXPECT_EQ(project->State(), 0);
        EXPECT_EQ(render::ProjectScene, project->SceneObj);
    }
    EXPECT_FALSE(project->OpenProjectFile(SavedFile("missing.qdp")));
    EXPECT_EQ(TreeText(project), tree);
    foundation::SetLanguageIndex(0);
}

TEST_F(ProjectTest, ASaveFailingMidwayKeepsTheOldFileAndTheCounter) {
    Furnish();
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    const std::string old = ReadWholeFile(file);
    // Make the next file larger than the old one and the project modified.
    for (int i = 0; i < 40; ++i)
        Root()->AddNew<scene::TCube>()->SetName("Filler " + std::to_string(i));
    Journal()->CommitStep(1);
    ASSERT_TRUE(project->IsModified());
    // Copied before the fork, so the child and the parent both compare with the values from before
    // the failed save.
    const std::int32_t counter = project->SaveCounter;
    const int events = project->History()->Count;

    // A process cannot lift a lowered hard limit again without privileges, so the save runs in a
    // child and the test program keeps its own limit. The child leaves by _exit and so does not
    // run the fixture's teardown, which belongs to the parent.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // By default the system ends a process that writes past its file size limit. With the
        // signal ignored the write fails with an error instead, and the save can deal with it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Half the old file's size stops the larger new file partway: if the old one has 4000
        // bytes, writing fails after 2000.
        rlimit limit{static_cast<rlim_t>(old.size() / 2), static_cast<rlim_t>(old.size() / 2)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A failed expectation in the child would not reach the parent's test result, so each
        // check sets a bit of its own. The eight bits fit an exit status: 5, for example, means
        // that the save succeeded and the history changed.
        int code = 0;
        if (project->SaveToFile(file)) code |= 1;
        if (project->SaveCounter != counter) code |= 2;
        if (project->History()->Count != events) code |= 4;
        if (!project->IsModified()) code |= 8;
        if (ReadWholeFile(file) != old) code |= 16;
        if (answers.Questions().empty() ||
            answers.Questions().back().text.find(
                std::string(foundation::UIText(foundation::uitext::ProjectSaveFailed))) == std::string::npos)
            code |= 32;
        std::error_code ec;
        int leftovers = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path, ec))
            if (entry.path().filename().string().rfind("room.qdp", 0) == 0 &&
                entry.path().filename() != "room.qdp")
                ++leftovers;
        if (leftovers) code |= 64;
        // The message names the project's file, not the hidden one the bytes went to, and says
        // that the old file is kept.
        if (!answers.Questions().empty()) {
            const std::string text = answers.Questions().back().text;
            if (text.find(file) == std::string::npos || text.find(".room.qdp.") != std::string::npos ||
                text.find(std::string(foundation::UIText(foundation::uitext::ProjectSaveOldFileKept))) ==
                    std::string::npos)
                code |= 128;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only for a child that ended by itself, so this is asked first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "bits: 1 saved, 2 counter, 4 history, 8 modified flag, 16 file, "
           "32 no message, 64 temporary left, 128 the message names another file";
    EXPECT_EQ(ReadWholeFile(file), old);
    // Without the limit the same save goes through.
    ASSERT_TRUE(project->SaveToFile(file));
    // The child worked on its own copy of the memory, so here the project is still modified and
    // its counter has not moved. One save that goes through adds exactly 1.
    EXPECT_EQ(project->SaveCounter, counter + 1);
}

TEST_F(ProjectTest, ASaveOverAFileAnotherProgramChangedOrReplacedAsksFirst) {
    Furnish();
    const std::string file = SavedFile();
    const std::string other = "written by another program";
    namespace fs = std::filesystem;
    // What the other program does to the file after our last save.
    enum TChange { Nothing, Rewritten, Replaced, Removed };
    // Answer is queued only for the cases with Asked set; the 0 in the others is not used.
    struct TCase {
        const char* Name;
        TChange Change;
        bool ViaOpen; // the file opened rather than saved last
        int Answer;   // to the question, when one is asked
        bool Asked, Saved;
    } cases[] = {
        {"unchanged: saved without a word", Nothing, false, 0, false, true},
        {"written in place, No: kept as the other program left it", Rewritten, false, platform::IDNO, true,
         false},
        {"written in place, Yes: overwritten", Rewritten, false, platform::IDYES, true, true},
        {"replaced by another file of the same time, No", Replaced, false, platform::IDNO, true, false},
        {"replaced after it was opened, Yes", Replaced, true, platform::IDYES, true, true},
        {"written in place after it was opened, No", Rewritten, true, platform::IDNO, true, false},
        {"removed: saved anew without a word", Removed, false, 0, false, true},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // Each case begins without the file the last one left, which may hold the other program's
        // text.
        fs::remove(file);
        ASSERT_TRUE(project->SaveToFile(file));
        // Save without a file name would bring up the file dialog, so the name is set here.
        project->FileName = file;
        if (k.ViaOpen) {
            ASSERT_TRUE(project->OpenProjectFile(file));
        }
        // The time belongs to the project's own last write; the cases below shift it or copy it.
        const fs::file_time_type time = fs::last_write_time(file);
        switch (k.Change) {
        case Nothing: break;
        case Rewritten:
            WriteWholeFile(file, other);
            // Both writes may fall within one tick of the file clock. Five seconds on top make the
            // times differ for certain.
            fs::last_write_time(file, time + std::chrono::seconds(5));
            break;
        case Replaced:
            WriteWholeFile(file + ".new", other);
            // The new file gets the old one's time before the rename puts it in place, so the
            // modification time alone cannot tell that the file was exchanged.
            fs::last_write_time(file + ".new", time);
            fs::rename(file + ".new", file);
            break;
        case Removed: fs::remove(file); break;
        }
        const std::string before = fs::exists(file) ? ReadWholeFile(file) : std::string();
        const std::int32_t counter = project->SaveCounter;
        // Made after the file was touched, so each case has something of its own to save and a
        // refused save must leave the project modified.
        Root()->AddNew<scene::TCube>()->SetName(std::string("Change ") + k.Name);
        Journal()->CommitStep(1);
        const int shown = MessagesShown();
        if (k.Asked) answers.Push(k.Answer);
        EXPECT_EQ(project->Save(), k.Saved);
        ASSERT_EQ(MessagesShown(), shown + (k.Asked ? 1 : 0));
        if (k.Asked) {
            const platform::TScriptedAnswerer::Question q = answers.Questions().back();
            EXPECT_NE(q.text.find(file), std::string::npos) << q.text;
            // The flags pack the buttons, the icon and the default button into one number; each
            // mask takes out its own part for the comparison.
            EXPECT_EQ(q.flags & platform::MB_TYPEMASK, platform::MB_YESNO);
            EXPECT_EQ(q.flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
            EXPECT_EQ(q.flags & platform::MB_DEFMASK, platform::MB_DEFBUTTON2) << "No by default";
        }
        if (k.Saved) {
            EXPECT_NE(ReadWholeFile(file), other);
            EXPECT_FALSE(project->IsModified());
            // The file just written is ours: the next save asks nothing.
            Root()->AddNew<scene::TCube>()->SetName("After");
            // A new change is committed first, so the second save has something to write and the
            // missing question is not due to an unmodified project.
            Journal()->CommitStep(1);
            EXPECT_TRUE(project->Save());
            EXPECT_EQ(MessagesShown(), shown + (k.Asked ? 1 : 0));
        } else {
            EXPECT_EQ(ReadWholeFile(file), before);
            EXPECT_TRUE(project->IsModified());
            // A save refused by the user is no save: the counter stays where it was.
            EXPECT_EQ(project->SaveCounter, counter);
        }
    }
}

TEST_F(ProjectTest, SaveAsAsksForTheFileAndRemembersItsFolder) {
    // The empty name makes the runner return false, as if the user had closed the dialog.
    dialogAnswers = {""};
    EXPECT_FALSE(project->Save()) << "no file name: the save dialog, cancelled";
    EXPECT_EQ(dialogsRun, 1);
    // The folder is made beforehand, as the scripted dialog only hands over a name.
    std::filesystem::create_directories(temp.path / "out");
    const std::string file = (temp.path / "out" / "mine.qdp").string();
    dialogAnswers = {file};
    EXPECT_TRUE(project->Save());
    EXPECT_EQ(project->FileName, file);
    EXPECT_EQ(list->Settings->ReadString("Paths", "SaveProject", ""), (temp.path / "out").string() + "/");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(project->Save()) << "the known file: no dialog";
    // Of the three saves the first two ran a dialog, one cancelled and one answered; the third
    // used the known name.
    EXPECT_EQ(dialogsRun, 2);
}

TEST_F(ProjectTest, TheFileDialogsStartWhereTheProjectsAre) {
    std::string shownFolder;
    // Takes the place of the fixture's runner: it notes the folder the dialog was prepared with
    // and cancels, so no case saves or opens anything.
    app::SetFileDialogRunner([&shownFolder](QFileDialog* dialog, std::string&) {
        shownFolder = dialog->directory().absolutePath().toStdString();
        return false;
    });
    for (const char* folder : {"saved", "opened", "open file"})
        std::filesystem::create_directories(temp.path / folder);
    const std::string program = temp.path.string(), saved = (temp.path / "saved").string(),
                      opened = (temp.path / "opened").string(), openFile = (temp.path / "open file").string();
    // The save dialog takes the folder of the project's file, then the last save folder, then the
    // last open folder, then the program folder. The open dialog takes the last open folder before
    // the save folder and ignores the project's file: with all three known it still starts in
    // "opened".
    struct Case {
        const char* what;
        std::string saveProject, openProject, fileName;
        std::string saveDialog, openDialog;
    } cases[] = {
        {"nothing known", "", "", "", program, program},
        {"a project was opened", "", opened + "/", "", opened, opened},
        {"a project was saved", saved + "/", "", "", saved, saved},
        {"both", saved + "/", opened + "/", "", saved, opened},
        {"the project has its file", saved + "/", opened + "/", openFile + "/room.qdp", openFile, opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->Settings->WriteString("Paths", "SaveProject", c.saveProject);
        list->Settings->WriteString("Paths", "OpenProject", c.openProject);
        // Only the name is set and no such file is written, so the starting folder must come from
        // the path alone.
        project->FileName = c.fileName;
        EXPECT_FALSE(project->SaveAs());
        EXPECT_EQ(shownFolder, c.saveDialog);
        EXPECT_FALSE(project->Open());
        EXPECT_EQ(shownFolder, c.openDialog);
    }
}

TEST_F(ProjectTest, HotkeysCommandsAndTheModuleSwitch) {
    project->RegisterHotkey(70);
    project->RegisterHotkey(20);
    project->RegisterHotkey(70);
    // Registered as 70, 20, 70, the keys come out sorted and without the repeat.
    EXPECT_EQ(project->Hotkeys, (std::vector<int>{20, 70}));
    EXPECT_TRUE(project->IsHotkey(20));
    project->UnregisterHotkey(20);
    EXPECT_FALSE(project->IsHotkey(20));

    // The module is asked for by its class, and Handled tells whether the command was carried out.
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<TModDesign>();
    project->ExecuteCommand(foundation::cmSwitchModule, &params);
    EXPECT_TRUE(params.Handled);
    EXPECT_EQ(project->Controller()->ActiveModule->ClassName(), "TModDesign");

    auto* design = static_cast<apptest::TRecordingPanelModule*>(project->Controller()->ActiveModule);
    // Forgets the commands the module received while it was switched in, so the list below holds
    // only what the refresh sends.
    design->Commands.clear();
    project->ExecuteCommand(foundation::cmRefresh, nullptr);
    // The active module gets the refresh first and the request for its properties after it; the
    // comparison checks the order as well.
    EXPECT_EQ(design->Commands, (std::vector<int>{foundation::cmRefresh, foundation::cmGetProperties}));

    EXPECT_TRUE(project->ToggleHideObjects());
    EXPECT_TRUE(design->HideMeshes);
}

TEST_F(ProjectTest, TheBaseStepOfAnOpenedFileRebuildsTheProjectInARecovery) {
    Furnish();
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    // Opening the file starts the journal over with a base step of the whole tree, and that step
    // is what the recovery has to work from.
    ASSERT_TRUE(project->OpenProjectFile(file));
    const std::string opened = TreeText(project);
    ASSERT_TRUE(Journal()->JournalFile);
    // The journal file as a crash would leave it, beside the live one.
    std::filesystem::create_directories(temp.path / "crashed");
    const std::string crashed = (temp.path / "crashed" / "1.dat").string();
    WriteWholeFile(crashed, ReadWholeFile(Journal()->JournalFile->FileName));

    // With the project emptied and the difference checked, the tree found after the recovery can
    // come only from the copied journal.
    project->Clear();
    ASSERT_NE(TreeText(project), opened);
    Journal()->LoadJournal(crashed);
    EXPECT_EQ(TreeText(project), opened);
    EXPECT_EQ(project->State(), 0);
    EXPECT_EQ(project->RoomLayout(), app::FindRoomLayout(project->SceneObj->Root));

    // "New project" leaves a base step too: a recovery after it brings back the new room, and the
    // change made in it (the recovery leaves the last step to redo).
    project->Clear();
    const std::string cleared = TreeText(project);
    Root()->AddNew<scene::TCube>()->SetName("After new");
    Journal()->CommitStep(1);
    const std::string changed = TreeText(project);
    const std::string crashedAgain = (temp.path / "crashed" / "2.dat").string();
    WriteWholeFile(crashedAgain, ReadWholeFile(Journal()->JournalFile->FileName));
    project->Clear();
    Journal()->LoadJournal(crashedAgain);
    // The copied journal holds two steps, the cleared project and the added cube. Loading it stops
    // at the first, and the redo below brings the cube.
    EXPECT_EQ(TreeText(project), cleared);
    ASSERT_TRUE(project->RedoAction());
    EXPECT_EQ(TreeText(project), changed);
}

TEST_F(ProjectTest, OpeningCopiesTheFileIntoTheLogFolderOnlyWhileTheLogRuns) {
    Furnish();
    const std::string file = SavedFile();
    ASSERT_TRUE(project->SaveToFile(file));
    // Counts the copies and compares each with the file that was opened. A missing folder sets the
    // error code and gives an empty listing, so the count is then 0 and nothing is thrown.
    auto copies = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path / "Log", ec))
            if (entry.path().filename().string().rfind("proj_", 0) == 0 &&
                entry.path().extension() == ".qp3") {
                EXPECT_EQ(ReadWholeFile(entry.path()), ReadWholeFile(file));
                ++n;
            }
        return n;
    };
    dialogAnswers = {file};
    ASSERT_TRUE(project->Open());
    EXPECT_EQ(copies(), 0);

    services::StartUserActionsLog(temp.path / "UsageLog", "Software\\ValtiroWeb");
    // Each dialog uses up its entry, so the name is queued again.
    dialogAnswers = {file};
    ASSERT_TRUE(project->Open());
    // The log is flushed so that its lines are in the file before it is read. It is stopped before
    // the checks, so none of them can end the test with the log still running.
    services::UserActionsLog()->Flush();
    const std::string log = ReadWholeFile(services::UserActionsLog()->FileName());
    services::StopUserActionsLog();
    EXPECT_EQ(copies(), 1);
    EXPECT_NE(log.find("LOG_PROJECT;"), std::string::npos) << log;
    EXPECT_NE(log.find("LOG_PHIST;" + project->History()->Event(0)->EventText() + ";"), std::string::npos)
        << log;
}

// Covers both ends of the journal as well as the steps between: an undo or redo with nothing left
// must return false and leave the state at 0.
TEST_F(ProjectTest, UndoAndRedoRunInTheLoadingStateAndRestoreTheScene) {
    const std::string empty = TreeText(project);
    auto* box = Root()->AddNew<scene::TCube>();
    box->SetName("Box");
    // The box and its lid go into one step, so a single undo has to remove both and a single redo
    // has to bring both back with their names.
    box->Children()->AddNew<scene::TCube>()->SetName("Lid");
    Journal()->CommitStep(1);
    const std::string furnished = TreeText(project);
    ASSERT_NE(furnished, empty);
    ASSERT_TRUE(project->UndoAction());
    EXPECT_EQ(project->State(), 0);
    EXPECT_EQ(TreeText(project), empty);
    EXPECT_FALSE(project->UndoAction()) << "the base step is never undone";
    ASSERT_TRUE(project->RedoAction());
    EXPECT_EQ(project->State(), 0);
    EXPECT_EQ(TreeText(project), furnished);
    EXPECT_FALSE(project->RedoAction()) << "nothing more to redo";
    EXPECT_EQ(project->State(), 0);
}

} // namespace

namespace {

// The real open dialog: a name typed into its name box shows the box's completion list, a window of
// its own; the dialog's closing takes the list with it.
TEST_F(ProjectTest, TheOpenDialogsCompletionListClosesWithTheDialog) {
    // Takes the fixture's scripted runner out, so Open shows a real dialog.
    app::SetFileDialogRunner(nullptr);
    WriteWholeFile(temp.path / "bathroom-first.qdp", "x");
    WriteWholeFile(temp.path / "bathroom-second.qdp", "x");
    // This local hides the fixture's project list of the same name. A QPointer turns null when its
    // widget is deleted, so it can be asked after the dialog has closed.
    QPointer<QWidget> list;
    bool shown = false;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // Open does not return while its dialog is up, so the typing and closing are done from a timer
    // that fires inside the dialog's event loop. Ticks that come before the dialog or its
    // completer exist do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name || !name->completer()) return;
        // After five seconds without a visible list the dialog is closed anyway, so the test fails
        // on the check of shown below instead of hanging.
        if (!shown && clock.elapsed() < 5000) {
            // The text is typed once; later ticks find the box filled and only ask for the list
            // again.
            if (name->text().isEmpty()) {
                name->setFocus();
                QTest::keyClicks(name, QString::fromStdString((temp.path / "bath").string()));
            }
            name->completer()->complete();
            list = name->completer()->popup();
            // The dialog is left open in this tick and closed by the next one, when the list has
            // been on screen for a moment.
            shown = list && list->isVisible();
            return;
        }
        dialog->reject();
    });
    poll.start(20);
    EXPECT_FALSE(project->Open());
    // The timer's function refers to this test's local variables and must not run once the dialog
    // is done.
    poll.stop();
    ASSERT_TRUE(shown) << "the name box showed its completion list";
    // The list must still exist as an object, or there would be nothing to ask about its
    // visibility.
    ASSERT_FALSE(list.isNull());
    EXPECT_FALSE(list->isVisible());
}

} // namespace
