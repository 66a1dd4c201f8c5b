// A crash recovery of the program's own project with a print sheet on it: the sheet holds a
// snapshot of the view, a wall's scheme, the quantity table and a text of the user's, and a room
// edit follows. The journal file as the killed run left it rebuilds the project, sheet included,
// without a message about objects it could not find; redo then brings the last step, and undo and
// redo go on walking the same steps as before the crash.
#include "PrintProjectFixture.h"

#include "app/view/ModView.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "print/ElementChooser.h"
#include "print/InfoViewer.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheets.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "scene/ChildList.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBox.h"

#include <filesystem>
#include <random>
#include <sstream>

namespace {

using namespace printtest;
using foundation::TElementLink;

constexpr std::int32_t QuantityTableKind = 20;

// The first lines where two dumps part, with a few lines before them; empty when they are equal.
std::string FirstDifference(const std::string& got, const std::string& expected) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    const std::vector<std::string> a = lines(got), b = lines(expected);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size()) return {};
    std::ostringstream out;
    out << "the dumps part at line " << i + 1 << " (" << a.size() << " lines against " << b.size() << ")\n";
    for (std::size_t k = i >= 40 ? i - 40 : 0; k < i; ++k)
        out << "  " << a[k] << "\n";
    for (std::size_t k = i; k < i + 12 && k < a.size(); ++k)
        out << "- " << a[k] << "\n";
    for (std::size_t k = i; k < i + 12 && k < b.size(); ++k)
        out << "+ " << b[k] << "\n";
    return out.str();
}

class PrintSheetRecovery : public PrintProjectTest {
protected:
    std::vector<std::string> states; // the dump after every step, by step index

    void SetUp() override {
        PrintProjectTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeViewCamera());
        Commit(1);
        NoteState();
        catalogue::TTilePattern* pattern = AddTile("Mosaic", "MO-10", 300, 300);
        ASSERT_NE(pattern, nullptr);
        ASSERT_TRUE(LayFloorRow(pattern));
        Commit(1);
        ASSERT_NO_FATAL_FAILURE(SwitchToPrint());
        Commit(1);
    }

    // The project's dump less the meshes that drawing makes on demand.
    std::string Dump() {
        return apptest::NumberedDump(project, [](const std::string& line) {
            return line.find("TVariableMeshData") != std::string::npos;
        });
    }
    // Empty when the project's dump is that of the step.
    std::string DifferenceTo(int step) {
        if (step < 0 || step >= static_cast<int>(states.size()))
            return "no dump of step " + std::to_string(step);
        if (states[static_cast<std::size_t>(step)].empty()) return {}; // the fixture's own start
        return FirstDifference(Dump(), states[static_cast<std::size_t>(step)]);
    }
    // Closes the step and notes the project's dump for it.
    void Commit(std::uint8_t code) {
        Journal()->CommitStep(code);
        NoteState();
    }
    // Notes the dump of the step just closed; nothing when no step was closed since the last note.
    void NoteState() {
        const int index = Journal()->CurrentIndex;
        if (index < 0 || index == noted) return;
        noted = index;
        states.resize(static_cast<std::size_t>(index));
        states.push_back(Dump());
    }
    int noted = -1;

    std::string NotFoundMessages() const {
        std::string text;
        for (const auto& question : answers.Questions())
            if (question.text.find("not found") != std::string::npos ||
                question.text.find("raised") != std::string::npos)
                text += question.text + "\n";
        return text;
    }

    // The user's sheet: a wall's scheme and the quantity table ticked in the chooser, a snapshot
    // of the view and a text; each its own step.
    void MakeSheet() {
        ASSERT_NE(module->ChooserWidget, nullptr);
        tiling::TRoom* room = FirstRoom();
        const std::pair<std::int32_t, TElementLink> offers[] = {
            {ekFloorScheme, TElementLink::Object(room->Planes->Plane(0))},
            {QuantityTableKind, TElementLink::Object(project->SceneObj)}};
        for (const auto& [kind, link] : offers) {
            TInfoCategory* category = nullptr;
            TPrnInfo* entry = module->ChooserWidget->FindEntry(PrintElementClass(kind), link, &category);
            ASSERT_NE(entry, nullptr) << kind;
            int index = -1;
            for (int i = 0; i < category->Count; ++i)
                if (category->Items[i] == entry) index = i;
            category->SetItemCheckState(index, 2);
            ASSERT_TRUE(entry->Checked) << kind;
            NoteState();
        }
        foundation::TCommandParamsBase refresh;
        module->SheetManager()->ExecuteCommand(foundation::cmRefreshPrintItems, &refresh);
        Commit(1);
        module->ExecuteCommand(cmNewSnapshot, nullptr);
        NoteState();
        module->SheetManager()->CurrentSheet()->Children()->AddNew<TPrnText>()->SetText("Kitchen floor");
        Commit(1);
    }
    // One more edit in the room builder: the room 2500 high.
    void EditHeight() {
        app::TModule* builder = project->GetModule("TRoomBuilder", false);
        ASSERT_NE(builder, nullptr);
        Controller()->SwitchModule(builder);
        Commit(1);
        foundation::TBoxShapeParams height;
        const double value = 2.5;
        height.SetNewValue(&value, sizeof value);
        height.Status = 2;
        builder->ExecuteCommand(foundation::cmBoxHeight, &height);
        ASSERT_TRUE(height.Handled);
        NoteState();
        auto* box = dynamic_cast<tiling::TSimpleBox*>(FirstRoom());
        ASSERT_NE(box, nullptr);
        ASSERT_DOUBLE_EQ(box->Height->GetValue(), 2.5);
    }
};

TEST_F(PrintSheetRecovery, TheSheetAndTheLastEditComeBackAndUndoAndRedoWalkTheSameSteps) {
    ASSERT_NO_FATAL_FAILURE(MakeSheet());
    ASSERT_NO_FATAL_FAILURE(EditHeight());
    const int last = Journal()->CurrentIndex;
    ASSERT_EQ(static_cast<int>(states.size()), last + 1);
    const std::string before = NotFoundMessages();
    ASSERT_EQ(before, "");

    ASSERT_NO_FATAL_FAILURE(RecoverFromCopiedJournal());
    EXPECT_EQ(NotFoundMessages(), "");
    EXPECT_EQ(Journal()->Count, last + 1);
    ASSERT_EQ(Journal()->CurrentIndex, last - 1) << "the last step is kept to redo";
    std::string difference = DifferenceTo(last - 1);
    EXPECT_TRUE(difference.empty()) << difference;
    ASSERT_TRUE(Journal()->Redo());
    difference = DifferenceTo(last);
    EXPECT_TRUE(difference.empty()) << "redo of the last step: " << difference;
    while (Journal()->Undo()) {
        difference = DifferenceTo(Journal()->CurrentIndex);
        ASSERT_TRUE(difference.empty()) << "undo to step " << Journal()->CurrentIndex << ": " << difference;
    }
    while (Journal()->Redo()) {
        difference = DifferenceTo(Journal()->CurrentIndex);
        ASSERT_TRUE(difference.empty()) << "redo of step " << Journal()->CurrentIndex << ": " << difference;
    }
    EXPECT_EQ(NotFoundMessages(), "");
}

// Random steps on the sheets among room edits, each closed as the program closes it: schemes of
// the walls and the floor and the quantity table ticked and unticked in the chooser, snapshots,
// texts made and edited, new sheets and another sheet chosen, the room renamed and made higher or
// lower; undo and redo in between. Every undo and redo gives the dump of its step; the journal
// file as a killed run leaves it recovers the project of the step before the last, redo the last,
// and undo and redo then walk the same steps again.
class PrintSheetSteps : public PrintSheetRecovery, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    std::mt19937 random{GetParam()};
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // The chooser's entries the room offers: every wall's scheme, the floor's and the table.
    std::vector<std::pair<std::int32_t, TElementLink>> Offers() {
        std::vector<std::pair<std::int32_t, TElementLink>> offers;
        tiling::TRoom* room = FirstRoom();
        for (int i = 0; i < room->Planes->Count; ++i)
            offers.push_back({ekFloorScheme, TElementLink::Object(room->Planes->Plane(i))});
        offers.push_back({ekFloorScheme, TElementLink::Key(0)});
        offers.push_back({QuantityTableKind, TElementLink::Object(project->SceneObj)});
        return offers;
    }
    std::vector<TPrnText*> FreeTexts() {
        std::vector<TPrnText*> texts;
        scene::TChildList* items = module->SheetManager()->CurrentSheet()->Children();
        for (int i = 0; i < items->Count; ++i)
            if (auto* text = dynamic_cast<TPrnText*>(items->SceneItem(i));
                text && text->Text.rfind("Note ", 0) == 0)
                texts.push_back(text);
        return texts;
    }
    // One step of the user's; false when it could not be made.
    std::string Op() {
        TPrnSheetManager* manager = module->SheetManager();
        if (!manager || !manager->CurrentSheet()) return "no sheet";
        switch (Below(9)) {
        case 0:
        case 1: {
            const auto offers = Offers();
            const auto& [kind, link] =
                offers[static_cast<std::size_t>(Below(static_cast<int>(offers.size())))];
            TInfoCategory* category = nullptr;
            TPrnInfo* entry = module->ChooserWidget->FindEntry(PrintElementClass(kind), link, &category);
            if (!entry) return "chooser entry " + std::to_string(kind);
            for (int i = 0; i < category->Count; ++i)
                if (category->Items[i] == entry) category->SetItemCheckState(i, entry->Checked ? 0 : 2);
            Commit(1);
            return "tick " + std::to_string(kind);
        }
        case 2:
            module->ExecuteCommand(cmNewSnapshot, nullptr);
            NoteState();
            return "snapshot";
        case 3:
            manager->CurrentSheet()->Children()->AddNew<TPrnText>()->SetText("Note " +
                                                                             std::to_string(Below(1000)));
            Commit(1);
            return "text";
        case 4: {
            const std::vector<TPrnText*> texts = FreeTexts();
            if (texts.empty()) return "no text to edit";
            texts[static_cast<std::size_t>(Below(static_cast<int>(texts.size())))]->SetText(
                "Note edited " + std::to_string(Below(1000)));
            Commit(1);
            return "text edit";
        }
        case 5:
            if (manager->SheetCount() < 3) {
                module->ExecuteCommand(cmNewSheet, nullptr);
                NoteState();
                return "new sheet";
            } else {
                TSetCurrentSheetParams select;
                select.Sheet = Below(manager->SheetCount());
                module->ExecuteCommand(cmSelectSheet, &select);
                Commit(1);
                return "select sheet";
            }
        case 6:
            FirstRoom()->SetName("Room " + std::to_string(Below(1000)));
            Commit(1);
            return "room name";
        default: {
            app::TModule* builder = project->GetModule("TRoomBuilder", false);
            foundation::TBoxShapeParams height;
            const double value = 2.2 + 0.1 * Below(8);
            height.SetNewValue(&value, sizeof value);
            height.Status = 2;
            builder->ExecuteCommand(foundation::cmBoxHeight, &height);
            NoteState();
            return "height";
        }
        }
    }
    std::string CheckStep(const std::string& what) {
        const std::string difference = DifferenceTo(Journal()->CurrentIndex);
        return difference.empty()
                   ? std::string()
                   : what + " to step " + std::to_string(Journal()->CurrentIndex) + ": " + difference;
    }
};

TEST_P(PrintSheetSteps, UndoRedoAndARecoveryGiveTheProjectOfEveryStep) {
    ASSERT_NO_FATAL_FAILURE(MakeSheet());
    std::string done;
    for (int round = 0; round < 24; ++round) {
        const int what = Below(10);
        if (what < 6) {
            const std::string op = Op();
            done += op + "; ";
        } else if (what < 8) {
            if (!Journal()->Undo()) continue;
            done += "undo; ";
            noted = Journal()->CurrentIndex;
            const std::string error = CheckStep("undo");
            ASSERT_TRUE(error.empty()) << done << "\n" << error;
        } else {
            if (!Journal()->Redo()) continue;
            done += "redo; ";
            noted = Journal()->CurrentIndex;
            const std::string error = CheckStep("redo");
            ASSERT_TRUE(error.empty()) << done << "\n" << error;
        }
    }
    while (Journal()->Redo()) {
        const std::string error = CheckStep("redo");
        ASSERT_TRUE(error.empty()) << done << "\n" << error;
    }
    ASSERT_EQ(NotFoundMessages(), "") << done;
    const int last = Journal()->CurrentIndex;
    ASSERT_EQ(Journal()->Count, last + 1);

    ASSERT_NO_FATAL_FAILURE(RecoverFromCopiedJournal());
    EXPECT_EQ(NotFoundMessages(), "") << done;
    ASSERT_EQ(Journal()->CurrentIndex, last - 1) << "the last step is kept to redo";
    std::string error = CheckStep("recovery");
    ASSERT_TRUE(error.empty()) << done << "\n" << error;
    ASSERT_TRUE(Journal()->Redo());
    error = CheckStep("redo after the recovery");
    ASSERT_TRUE(error.empty()) << done << "\n" << error;
    while (Journal()->Undo()) {
        error = CheckStep("undo after the recovery");
        ASSERT_TRUE(error.empty()) << done << "\n" << error;
    }
    while (Journal()->Redo()) {
        error = CheckStep("redo after the recovery");
        ASSERT_TRUE(error.empty()) << done << "\n" << error;
    }
    EXPECT_EQ(NotFoundMessages(), "") << done;
}

// Seed 4 makes a new sheet, whose quantity table has no cells until its first layout, and redoes
// that step after the recovery.
INSTANTIATE_TEST_SUITE_P(Seeds, PrintSheetSteps, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

} // namespace

namespace {

// The print module builds the room's branch cache for the sheets' pictures; the room builder,
// switched to after it, draws the room itself (its plan: outline, letters and dimensions), so no
// cache of the print module's is left on the room's scene.
TEST_F(PrintSheetRecovery, TheRoomBuilderAfterThePrintModuleDrawsTheRoomWithoutThePrintCache) {
    const int kept = render::LargeCacheEnabled;
    render::LargeCacheEnabled = 1;
    app::TModule* builder = project->GetModule("TRoomBuilder", false);
    ASSERT_NE(builder, nullptr);
    Controller()->SwitchModule(builder);
    Controller()->SwitchModule(module);
    ASSERT_NE(render::ProjectScene, nullptr);
    EXPECT_NE(render::ProjectScene->Root->BranchCache, nullptr) << "the print module draws from its cache";
    Controller()->SwitchModule(builder);
    EXPECT_EQ(render::ProjectScene->Root->BranchCache, nullptr);
    render::LargeCacheEnabled = kept;
}

} // namespace
