/*
 * Holds the open projects as an owning list, together with the folders, settings and prices they
 * share. Create needs its order: the folders come first, then the settings and the price object,
 * and last LoadPrices, which uses all three. Destroy clears the projects while the settings and
 * prices still exist. Calls to the projects go through IListedProject, and items without that
 * interface are passed over. CheckCity and ChooseCityUntilPriced bring the city's zone in line
 * with the columns of the price table.
 */
#include "app/project/Projects.h"

#include "catalogue/Price.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "services/UserActionsLog.h"

#include <filesystem>
#include <system_error>

namespace app {

void TProjectsList::Create(foundation::TObject* owner) {
    TBaseList::Create(owner);
    OwnsItems = true;
    // The paths are joined as plain text, so the program folder must end in a slash, as must each
    // entry: from "/opt/x/" the tiles get "/opt/x/Lib/Tiles/".
    const std::string program = platform::ProgramFolderText();
    Folders[pfProgram] = program;
    Folders[pfLib] = program + "Lib/";
    Folders[pfTiles] = Folders[pfLib] + "Tiles/";
    Folders[pfObjects] = Folders[pfLib] + "Objects/";
    Folders[pfMaterials] = Folders[pfLib] + "Materials/";
    Folders[pfSnapShots] = program + "SnapShots/";
    Folders[pfLog] = program + "Log/";
    Folders[pfTutorials] = program + "Tutorials/";
    Folders[pfRenderer].clear();
    Folders[pfTemp] = program + "Temp/";
    Folders[pfHelp] = program + "Help/";
    for (int index : {pfLib, pfTiles, pfObjects, pfMaterials, pfSnapShots, pfLog, pfTemp}) {
        // With an error code, create_directories does not throw for a folder it cannot make, for
        // example below a read-only program folder, and the start goes on. A folder that exists
        // already is no error.
        std::error_code ec;
        std::filesystem::create_directories(Folders[index], ec);
    }
    Settings = TBaseObject::New<TProjectSettings>(this);
    Settings->OpenPrivate(program + "conf.ini");
    Price = TBaseObject::New<catalogue::TPrice>(this);
    LoadPrices();
}

void TProjectsList::Destroy() {
    Clear();
    foundation::FreeAndNil(Settings);
    foundation::FreeAndNil(Price);
    TBaseList::Destroy();
}

void TProjectsList::BeforeFree(foundation::TObject* item) {
    // The project is told before the base class goes on with the release.
    if (auto* project = dynamic_cast<IListedProject*>(item)) project->ReleasedByList();
    TBaseList::BeforeFree(item);
}

void TProjectsList::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    // A refresh goes to the projects and not to the base; other codes take the opposite way. The
    // settings send it here when the unit changes.
    if (code != foundation::cmRefresh) {
        TBaseList::ExecuteCommand(code, params);
        return;
    }
    for (int i = 0; i < Count; ++i)
        if (foundation::TBaseObject* project = Items[i]->AsBaseObject())
            project->ExecuteCommand(code, params);
}

IListedProject* TProjectsList::ProjectAt(int index) const {
    // The index must lie within 0 and Count - 1. The cast gives null for an item without the
    // interface, which is why the callers test the result.
    return dynamic_cast<IListedProject*>(Items[index]);
}

foundation::TBaseObject* TProjectsList::FirstProject() const {
    return Count > 0 ? Items[0]->AsBaseObject() : nullptr;
}

foundation::TBaseObject* TProjectsList::NewProject() {
    // Until a project class is set no project can be made, so callers have to expect null.
    if (!ProjectClass) return nullptr;
    foundation::TBaseObject* project = ProjectClass->Create(this);
    Add(project);
    return project;
}

bool TProjectsList::MayCloseAll() {
    // The first refusal ends the round, so the projects after it are not asked. An empty list may
    // close.
    for (int i = 0; i < Count; ++i)
        if (IListedProject* project = ProjectAt(i); project && !project->MayClose()) return false;
    return true;
}

void TProjectsList::KeepUnsavedWork() {
    for (int i = 0; i < Count; ++i)
        if (IListedProject* project = ProjectAt(i)) project->KeepUnsavedWork();
}

void TProjectsList::ShutDownControllers() {
    for (int i = 0; i < Count; ++i)
        if (IListedProject* project = ProjectAt(i)) project->ShutDownController();
}

void TProjectsList::RefreshDownloadMonitors() {
    for (int i = 0; i < Count; ++i)
        if (IListedProject* project = ProjectAt(i)) project->RefreshDownloadMonitors();
}

void TProjectsList::LoadPrices() {
    Price->LoadFolder(Folders[pfTiles]);
    CheckCity();
}

bool TProjectsList::CheckCity() {
    int first = 0, count = 0;
    const int zone = Settings->CityZone;
    // A zone below 1 stands for no known city and passes unchecked.
    if (Price->PriceColumnRange(zone, first, count) || zone < 1) return true;
    // With first 1 and count 3, an unmatched zone 7 is ambiguous: the city is forgotten and the
    // answer is false. With a count of 1 there is no choice to make, so the zone becomes first.
    if (count > 1) {
        Settings->CityZone = 0;
        Settings->WriteString("Common", "City", "");
        return false;
    }
    Settings->CityZone = first;
    Settings->WriteString("Common", "City", std::string(foundation::UIText(462)));
    return true;
}

void TProjectsList::ChangeCity() {
    foundation::TVirtualFile* table = nullptr;
    if (foundation::VirtualFS()->FindFileDeep("Cities", table) && table) {
        ChooseCityUntilPriced(true);
        return;
    }
    int first = 0, count = 0;
    // Zone 0 is passed just to obtain first and count; whether it has prices itself does not
    // matter here.
    Price->PriceColumnRange(0, first, count);
    std::string text;
    if (count <= 1) {
        const std::string city(foundation::UIText(462));
        Settings->CityZone = first;
        Settings->WriteString("Common", "City", city);
        text = std::string(foundation::UIText(foundation::uitext::OneCityPrices)) + city;
    } else {
        text = std::string(foundation::UIText(foundation::uitext::NoCityList));
    }
    services::LoggedMessageBox(0, text, "Valtiro WEB", platform::MB_OK | platform::MB_ICONINFORMATION);
}

void TProjectsList::ChooseCityUntilPriced(bool force) {
    int first = 0, count = 0;
    // The loop ends when ChooseCity answers false or when the confirmed city's zone has prices.
    while (Settings->ChooseCity(Folders[pfTiles], force) &&
           !Price->PriceColumnRange(Settings->CityZone, first, count)) {
        IListedProject* project = Count > 0 ? ProjectAt(0) : nullptr;
        if (!project || !project->InstallUpdateFromFile()) continue; // cancelled: ask for the city again
        // A successful install may have changed the price table, so the zone is checked against it
        // once more.
        if (CheckCity()) return;
        services::LoggedMessageBox(0, std::string(foundation::UIText(464)), "Valtiro WEB", 0x52040);
        // CheckCity has just emptied the stored city, so ChooseCity asks the user again even
        // without force.
        force = false;
    }
}

} // namespace app
