// A print sheet of the program's own project holding a wall's scheme, the floor's scheme with its
// plan dimensions and the quantity table of a real room with tiles on its floor: saved to a real
// file and opened into a fresh project, and rebuilt by a crash recovery from the real journal
// files. Every item finds its wall, floor or scene again (the chooser's placements name them as
// the room offers them), the sheet lays out as it did, and no load reports a missing object.
#include "RealProjectFixture.h"
#include "common/RecordPatch.h"

#include "app/project/Project.h"
#include "app/project/ProjectFiles.h"
#include "app/project/Projects.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/TextFile.h"
#include "print/ElementChooser.h"
#include "print/InfoViewer.h"
#include "print/ModPrint.h"
#include "print/PrnDimension.h"
#include "print/PrnImages.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheets.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "print/Registration.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

using foundation::TElementLink;
using foundation::TObject;

// The kind the room offers its quantity table under.
constexpr std::int32_t QuantityTableKind = 20;

// The text of a link as the user sees it: a key, or the class and name of the object.
std::string LinkText(const TElementLink& link) {
    if (link.IsKey()) return "key " + std::to_string(link.KeyValue());
    if (TObject* target = link.Target()) {
        auto* named = dynamic_cast<scene::TBaseSceneObject*>(target);
        return target->ClassName() + " '" + (named ? named->Name : std::string()) + "'";
    }
    return "none";
}

// The items of a sheet's ribbon and everything attached to them: class, link, shown or not,
// place and size, a dimension's points and label, and a material other than its own.
std::string SheetText(print::TPrnStyledSheet* sheet) {
    std::ostringstream out;
    char number[64];
    auto value = [&](double v) {
        std::snprintf(number, sizeof number, "%.4f", v);
        return std::string(number);
    };
    std::function<void(print::TPrnBase*, const std::string&)> walk = [&](print::TPrnBase* item,
                                                                         const std::string& indent) {
        const foundation::TMat4d m = item->LocalMatrix();
        out << indent << item->ClassName() << " [" << LinkText(item->ElementLink) << "]"
            << (item->Visible ? "" : " hidden") << " at " << value(m[3].x) << "," << value(m[3].y);
        if (auto* rect = dynamic_cast<print::TPrnRect*>(item))
            out << " size " << value(rect->RectSize.x) << "x" << value(rect->RectSize.y);
        if (auto* d = dynamic_cast<print::TPrnDimension*>(item)) {
            out << " '" << d->Name << "' lines";
            for (const foundation::TVec3d& v : d->Vertices())
                out << " " << value(v.x) << "," << value(v.y);
        }
        if (auto* image = dynamic_cast<print::TPrnLiveImage*>(item))
            out << " fitted " << value(image->FittedBox.min.x) << "," << value(image->FittedBox.min.y) << " "
                << value(image->FittedBox.max.x) << "," << value(image->FittedBox.max.y);
        // An item that has made its own material draws with it.
        if (render::TMaterial* drawn = item->LinkedMaterial(); item->Material && drawn != item->Material)
            out << " drawn with " << drawn->ClassName() << " '" << drawn->Name << "'";
        out << "\n";
        if (!item->Attached) return;
        for (int i = 0; i < item->Attached->Count; ++i)
            if (auto* child = dynamic_cast<print::TPrnBase*>(item->Attached->Items[i]))
                walk(child, indent + "  ");
    };
    scene::TChildList* items = sheet->Ribbon->Children();
    for (int i = 0; i < items->Count; ++i)
        if (auto* item = dynamic_cast<print::TPrnBase*>(items->Items[i])) walk(item, "");
    return out.str();
}

class ProjectPrintSchemesTest : public apptest::RealProjectTest {
protected:
    void SetUp() override {
        print::RegisterPrintClasses();
        SetUpProject({});
        ShowDimensions() = true;
        catalogue::TTilePattern* pattern = AddTile("Mosaic", "MO-10", 300, 300);
        ASSERT_NE(pattern, nullptr);
        ASSERT_TRUE(LayFloorRow(pattern));
        Journal()->CommitStep(1);
    }
    static bool& ShowDimensions() { return print::ShowDimensions(); }

    static print::TModPrint* PrintModule(app::TProject* p) {
        return dynamic_cast<print::TModPrint*>(p->GetModule("TModPrint", false));
    }
    static print::TPrnStyledSheet* Sheet(app::TProject* p) {
        print::TModPrint* module = PrintModule(p);
        print::TPrnSheetManager* manager = module ? module->SheetManager() : nullptr;
        return manager ? dynamic_cast<print::TPrnStyledSheet*>(manager->CurrentSheet()) : nullptr;
    }
    // The links the room offers for print: the first wall's, the floor's and the table's.
    static std::vector<std::pair<std::int32_t, TElementLink>> Offers(app::TProject* p) {
        tiling::TRoom* room = apptest::Rooms(p).front();
        return {{print::ekFloorScheme, TElementLink::Object(room->Planes->Plane(0))},
                {print::ekFloorScheme, TElementLink::Key(0)},
                {QuantityTableKind, TElementLink::Object(p->SceneObj)}};
    }
    // The placements of the print module, as the chooser asks for them to tick its entries.
    static std::vector<TElementLink> Placements(app::TProject* p) {
        foundation::TPrintItemsParams placements;
        PrintModule(p)->ExecuteCommand(foundation::cmGetPrintPlacements, &placements);
        std::vector<TElementLink> links;
        for (const auto& placement : placements.PlacementList)
            links.push_back(placement.Link);
        return links;
    }
    static void Refresh(app::TProject* p) {
        foundation::TCommandParamsBase refresh;
        PrintModule(p)->SheetManager()->ExecuteCommand(foundation::cmRefreshPrintItems, &refresh);
    }
    // What the message boxes said about objects a load could not find.
    std::string NotFoundMessages() const {
        std::string text;
        for (const auto& question : answers.Questions())
            if (question.text.find("not found") != std::string::npos) text += question.text + "\n";
        return text;
    }

    // Ticks the three elements in the print module's chooser, as the user does.
    void PlaceElements() {
        print::TModPrint* module = PrintModule(project);
        ASSERT_NE(module, nullptr);
        Controller()->SwitchModule(module);
        ASSERT_NE(module->ChooserWidget, nullptr);
        for (const auto& [kind, link] : Offers(project)) {
            print::TInfoCategory* category = nullptr;
            print::TPrnInfo* entry =
                module->ChooserWidget->FindEntry(print::PrintElementClass(kind), link, &category);
            ASSERT_NE(entry, nullptr) << kind << " " << LinkText(link);
            int index = -1;
            for (int i = 0; i < category->Count; ++i)
                if (category->Items[i] == entry) index = i;
            category->SetItemCheckState(index, 2);
            ASSERT_TRUE(entry->Checked) << kind << " " << LinkText(link);
        }
        // Laid out as coming back to the print tab lays them out.
        Refresh(project);
        // A later step, which a recovery leaves to redo.
        FirstRoom()->SetName("Kitchen");
        Journal()->CommitStep(1);
    }

    // The sheet of p holds the three elements linked to p's own wall, floor and scene, the
    // placements name them, and its text is `expected`.
    void ExpectSheetOf(app::TProject* p, const std::string& expected) {
        print::TPrnStyledSheet* sheet = Sheet(p);
        ASSERT_NE(sheet, nullptr);
        const std::vector<TElementLink> placed = Placements(p);
        for (const auto& [kind, link] : Offers(p)) {
            SCOPED_TRACE(LinkText(link));
            EXPECT_NE(std::find(placed.begin(), placed.end(), link), placed.end()) << "placed on a sheet";
            print::TElementChooser2* chooser = PrintModule(p)->ChooserWidget;
            ASSERT_NE(chooser, nullptr);
            print::TPrnInfo* entry = chooser->FindEntry(print::PrintElementClass(kind), link);
            ASSERT_NE(entry, nullptr) << "offered in the chooser";
            EXPECT_TRUE(entry->Checked) << "ticked in the chooser";
            int items = 0;
            scene::TChildList* children = sheet->Ribbon->Children();
            for (int i = 0; i < children->Count; ++i)
                if (auto* item = dynamic_cast<print::TPrnBase*>(children->Items[i]);
                    item && item->ElementLink == link) {
                    ++items;
                    if (auto* scheme = dynamic_cast<print::TPrnSchemeItem*>(item)) {
                        EXPECT_EQ(scheme->SchemeImage()->ElementLink, link);
                        EXPECT_EQ(scheme->SchemeImage()->Scene, p->SceneObj);
                    }
                }
            EXPECT_EQ(items, 1);
        }
        EXPECT_EQ(SheetText(sheet), expected);
        EXPECT_EQ(NotFoundMessages(), "");
    }
};

TEST_F(ProjectPrintSchemesTest, ASavedSheetsSchemesAndTableFindTheirSurfacesInAFreshProject) {
    ASSERT_NO_FATAL_FAILURE(PlaceElements());
    const std::string before = SheetText(Sheet(project));
    ASSERT_NE(before.find("TPrnDimensionArrow"), std::string::npos) << before;
    ASSERT_NO_FATAL_FAILURE(ExpectSheetOf(project, before));
    const std::string file = (temp.path / "print sheet.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));

    // Opened into the same project after "New project", and into a fresh one.
    project->Clear();
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_FALSE(project->IsModified()) << "a project just opened has nothing to save";
    ExpectSheetOf(project, before);
    EXPECT_FALSE(project->IsModified()) << "nor after its sheet was drawn";

    auto* fresh = static_cast<app::TProject*>(list->NewProject());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->OpenProjectFile(file));
    ExpectSheetOf(fresh, before);
}

// A project saved while the print module was active opens with the module active again (the
// controller's record comes first): the print scene holds the file's sheet manager and sheets
// alone, none made for the activation beside them (the view drew both, one over the other).
TEST_F(ProjectPrintSchemesTest, AFileSavedInThePrintModuleOpensWithItsOwnSheetsAlone) {
    ASSERT_NO_FATAL_FAILURE(PlaceElements());
    ASSERT_TRUE(PrintModule(project)->Active);
    const std::string before = SheetText(Sheet(project));
    const std::string file = (temp.path / "print active.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    // What the print scene's root holds: its sheet managers, the sheets and the logos in them.
    auto contents = [](app::TProject* p) {
        int managers = 0, sheets = 0, logos = 0;
        print::TModPrint* module = PrintModule(p);
        if (module && module->PrintScene && module->PrintScene->Root)
            for (int i = 0; i < module->PrintScene->Root->Children()->Count; ++i)
                if (auto* manager = dynamic_cast<print::TPrnSheetManager*>(
                        module->PrintScene->Root->Children()->Items[i])) {
                    ++managers;
                    for (int s = 0; s < manager->SheetCount(); ++s) {
                        ++sheets;
                        for (int c = 0; c < manager->Sheet(s)->Children()->Count; ++c)
                            logos +=
                                dynamic_cast<print::TPrnLogoImage*>(manager->Sheet(s)->Children()->Items[c])
                                    ? 1
                                    : 0;
                    }
                }
        return std::to_string(managers) + " managers, " + std::to_string(sheets) + " sheets, " +
               std::to_string(logos) + " logos";
    };
    ASSERT_EQ(contents(project), "1 managers, 1 sheets, 1 logos");
    // Over the project that shows it, after "New project", and into a fresh project.
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_TRUE(PrintModule(project)->Active);
    EXPECT_EQ(contents(project), "1 managers, 1 sheets, 1 logos") << "opened over the project";
    EXPECT_EQ(SheetText(Sheet(project)), before);
    project->Clear();
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(contents(project), "1 managers, 1 sheets, 1 logos") << "opened after New project";
    auto* fresh = static_cast<app::TProject*>(list->NewProject());
    ASSERT_TRUE(fresh->OpenProjectFile(file));
    EXPECT_EQ(contents(fresh), "1 managers, 1 sheets, 1 logos") << "opened into a fresh project";
    EXPECT_EQ(SheetText(Sheet(fresh)), before);
    EXPECT_EQ(NotFoundMessages(), "");
}

TEST_F(ProjectPrintSchemesTest, ACrashRecoveryBringsTheSheetBackWithItsLinks) {
    ASSERT_NO_FATAL_FAILURE(PlaceElements());
    const std::string before = SheetText(Sheet(project));
    ASSERT_NO_FATAL_FAILURE(RecoverFromCopiedJournal());
    ExpectSheetOf(project, before);
}

TEST_F(ProjectPrintSchemesTest, AFileWhoseSchemeNamesAWallItDoesNotHoldOpensAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(PlaceElements());
    // The file as saved, but the wall's scheme (and its picture) naming an ID no object has.
    const std::uint32_t wallID = apptest::Rooms(project).front()->Planes->Plane(0)->ID;
    foundation::TMemoryStream stored;
    foundation::SaveClusterFile(stored, project, app::ProjectFileKind, app::ProjectContentType,
                                foundation::ccStored, true);
    constexpr std::uint32_t missing = 0x7FFFFF00;
    ASSERT_EQ(
        testsupport::RewriteRecords(stored, print::tagPrnElementID, wallID, print::tagPrnElementID, missing),
        2);
    const std::string file = (temp.path / "lost wall.qdp").string();
    WriteWholeFile(file, std::string(reinterpret_cast<const char*>(stored.Memory()), stored.Bytes().size()));

    auto* fresh = static_cast<app::TProject*>(list->NewProject());
    ASSERT_TRUE(fresh->OpenProjectFile(file));
    // One message names what was not found; the scheme that lost its wall leaves the page, the
    // floor's scheme and the table stay, found and ticked.
    const std::string said = NotFoundMessages();
    EXPECT_NE(said.find("7FFFFF00 not found. TPrnSchemeFloorItem"), std::string::npos) << said;
    EXPECT_NE(said.find("7FFFFF00 not found. TPrnSchemeImage"), std::string::npos) << said;
    print::TPrnStyledSheet* sheet = Sheet(fresh);
    ASSERT_NE(sheet, nullptr);
    const std::string text = SheetText(sheet);
    EXPECT_EQ(text.find("TSimpleBoxPlane"), std::string::npos) << text;
    EXPECT_NE(text.find("TPrnSchemeFloorItem [key 0]"), std::string::npos) << text;
    EXPECT_NE(text.find("TPrnTotalCount [TProjectScene"), std::string::npos) << text;
    for (const auto& [kind, link] : Offers(fresh)) {
        print::TPrnInfo* entry =
            PrintModule(fresh)->ChooserWidget->FindEntry(print::PrintElementClass(kind), link);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Checked, !link.IsObject() || link.Target() == fresh->SceneObj) << LinkText(link);
    }
}

} // namespace
