#pragma once
// The projects list: what every project shares - the table of program folders, the settings of
// "conf.ini" and the price list with the choice of the user's city - and the operations the main
// window applies to all projects (the close question, shutting the controllers down, the refresh
// after a change of the unit of measure). It owns its projects (one in practice).
#include "app/project/ProjectSettings.h"
#include "foundation/BaseLists.h"

#include <array>
#include <cstdint>
#include <string>

class QWidget;

namespace catalogue {
class TPrice;
}

namespace app {

// What the list asks of each project it holds.
class IListedProject {
public:
    // The project's view window answers the close question (message 1134): true for 0, "may close".
    virtual bool MayClose() = 0;
    // Shuts the project's controller down.
    virtual void ShutDownController() = 0;
    virtual void RefreshDownloadMonitors() = 0;
    // The controller's installation of an update file the user chooses: true when a file was
    // installed, false when the user cancelled the file dialog.
    virtual bool InstallUpdateFromFile() = 0;
    // The list is about to free the project.
    virtual void ReleasedByList() = 0;
    // The program ends without the close question (the session ends): work that was not saved is
    // kept where the next start offers it back.
    virtual void KeepUnsavedWork() {}

protected:
    ~IListedProject() = default;
};

// The entries of the program folder table (each a folder ending in "/", but 8).
enum TProgramFolder : int {
    pfProgram = 0,
    pfLib = 1,
    pfTiles = 2,     // tile catalogue, prices and cities
    pfObjects = 3,   // object catalogue
    pfMaterials = 4, // materials
    pfSnapShots = 5, // screenshots
    pfLog = 6,       // log files, copies of opened projects, file system dumps
    pfTutorials = 7,
    pfRenderer = 8, // the file name of an external renderer (kept, used by nothing)
    pfTemp = 9,
    pfHelp = 10,
};
inline constexpr int kProgramFolderCount = 11;

class TProjectsList : public foundation::TBaseList {
public:
    const foundation::TBaseClass* ProjectClass = nullptr; // what NewProject makes
    catalogue::TPrice* Price = nullptr;                   // owned
    TProjectSettings* Settings = nullptr;                 // owned
    std::array<std::string, kProgramFolderCount> Folders;
    QWidget* MainWindow = nullptr;

    TProjectsList() { OwnsItems = true; }
    explicit TProjectsList(QWidget* mainWindow) : TProjectsList() { MainWindow = mainWindow; }

    // Builds the folder table from the program folder (making folders 1 to 6 and 9), opens the
    // program folder's "conf.ini", and loads the prices.
    void Create(foundation::TObject* owner) override;
    // Frees the projects, then the settings (which write their keys) and the price list.
    void Destroy() override;
    void BeforeFree(foundation::TObject* item) override;
    // The refresh command goes to every project; other codes to the base.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    foundation::TBaseObject* FirstProject() const;
    // A new project of ProjectClass appended to the list; nil while no class is set.
    foundation::TBaseObject* NewProject();
    // Asks every project in list order; false at the first that may not close.
    bool MayCloseAll();
    // Every project keeps its unsaved work for the next start (see IListedProject).
    void KeepUnsavedWork();
    void ShutDownControllers();
    void RefreshDownloadMonitors();
    bool RecoverEnabled() const { return Settings && Settings->RecoverEnabled; }
    void SetMainWindow(QWidget* window) { MainWindow = window; }

    // Every price file of the tiles folder into the price list, then CheckCity.
    void LoadPrices();
    // True while the zone is below 1 or priced. An unpriced zone: with several price columns the
    // city is cleared (zone 0) and the answer is false; otherwise the first column is taken and the
    // city becomes "Other city".
    bool CheckCity();
    // Asks for the city while the chosen one has no prices, offering the installation of an update
    // file for each such choice.
    void ChooseCityUntilPriced(bool force);
    // "Change city": the city question while there is a city table. Without one, a price list of
    // one price column (or none) serves every city: the city becomes "Other city" with that column;
    // either way without a table the user is told what came of it.
    void ChangeCity();

private:
    IListedProject* ProjectAt(int index) const;
};

} // namespace app
