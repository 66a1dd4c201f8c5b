#pragma once
// The controller's side of the online update. Two update sources live in the root of the virtual
// file system:
//
//   source A (empty name)   the program folder: the program itself, its catalogues ("Lib\...")
//                           and the tutorials; at every start it first runs the server's library
//                           commands ("libmod.php"), and lists ("scandir.php") once they are done
//   source B (".host")      the tutorials only, from the tutorials server; lists at once
//
// Their threads report to the view window (listings 1138 and 1147, library commands 1149,
// downloads 1139); the routines below run on the UI thread when those messages arrive, decide what
// to download, ask before program and catalogue installations and install with the sources'
// ApplyUpdates, keeping the windows alive between files. Update errors are logged, never shown.
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

namespace foundation {
class TSettings;
}
namespace services {
class TRemoteFS;
class TRemoteDirectory;
class IPasswordKeyring;
} // namespace services

namespace app {

class IMainWindowSeam;

inline constexpr const char* HostSourceName = ".host";
inline constexpr const char* ListingScriptName = "scandir.php";
inline constexpr const char* LibraryScriptName = "libmod.php";

// "rus/" for language 0, "eng/" for language 1.
std::string LanguageFolder(int language);

// Where [Update] Server points source A: the stored value when it begins with the primary address,
// else the fallback; an address without the language folder becomes the primary address followed
// by it, and *writeBack is set. With no primary address the source asks no server ("").
std::string UpdateServerAddress(const std::string& stored, const std::string& primary,
                                const std::string& fallback, const std::string& languageFolder,
                                bool* writeBack);

// What the services take from the controller (tests fill it themselves).
struct TUpdateServicesContext {
    foundation::TSettings* Settings = nullptr; // [Update], [Proxy]
    std::string ProgramFolder;                 // an OS path
    int UpdateMode = 1;                        // [Project] UpdateMode
    int Language = 0;
    // The controller's message box (text, flags) → the button pressed.
    std::function<int(const std::string& text, unsigned flags)> Ask;
    // The controller's own message loop, run between installed files.
    std::function<void()> Pump;
    // The project's tutorials-downloading flag.
    std::function<void(bool)> SetTutorialsDownloading;
    // Loads the project's materials from the materials folder (after an installation there).
    std::function<void()> LoadMaterials;
    // The project after an offline update (price list reloaded, calculation window freed).
    std::function<void()> AfterOfflineUpdate;
    // The open dialog of the update file (filter, initial folder, title) → confirmed, the file.
    std::function<bool(const std::string& filter, const std::string& folder, const std::string& title,
                       std::string& fileName)>
        ChooseFile;
    // Where the proxy password lives (nil: the desktop keyring).
    services::IPasswordKeyring* Keyring = nullptr;
};

class TUpdateServices {
public:
    // Makes both sources in the root of the virtual file system with the update mode. Raises when
    // another controller's sources are there.
    explicit TUpdateServices(TUpdateServicesContext context);
    // Stops their threads and frees both sources; the message hooks are cleared.
    ~TUpdateServices();
    TUpdateServices(const TUpdateServices&) = delete;
    TUpdateServices& operator=(const TUpdateServices&) = delete;

    services::TRemoteFS* SourceA = nullptr;
    services::TRemoteFS* SourceB = nullptr;

    // Points the sources at their servers with the proxy, reports through the view window's
    // messages (view: their receiver, mainWindow: that of 1137 and 1141), starts the library
    // commands of A and the listing of B, and fills the view window's update hooks.
    void Open(QObject* view, IMainWindowSeam* mainWindow);

    void ProgramListingReady();
    void HostListingReady();
    // The update file the user picks installed into source A's tree; false when cancelled.
    bool InstallUpdateFromFile();
    // Source A scans the program folder again.
    void RescanProgramFolder();
    void RefreshDownloadMonitors();
    // The time left of the running tutorial download of A, else of B; empty without one.
    std::string TutorialsDownloadStatus();
    // Source A's update mode; setting it refreshes the listing (in mode 3 with downloads running
    // the download monitor shows instead).
    int UpdateMode() const;
    void SetUpdateMode(int mode);

private:
    static void InstallProgramUpdate(void* data, services::TRemoteDirectory* directory);
    static void InstallLibUpdates(void* data, services::TRemoteDirectory* directory);
    static void InstallTileUpdates(void* data, services::TRemoteDirectory* directory);
    static void InstallObjectUpdates(void* data, services::TRemoteDirectory* directory);
    static void ReloadMaterials(void* data, services::TRemoteDirectory* directory);
    static void InstallTutorials(void* data, services::TRemoteDirectory* directory);
    static void InstallHostTutorials(void* data, services::TRemoteDirectory* directory);

    int ask(int entry, unsigned flags);
    int apply(services::TRemoteFS* source, const std::string& folder, bool recursive);
    void tutorialsInstalled(services::TRemoteFS* source);
    void setProxy();
    TUpdateServicesContext context_;
    QObject* view_ = nullptr;
    IMainWindowSeam* mainWindow_ = nullptr;
    bool listedOnce_ = false; // source A's listing of the start has been answered
};

// The services of the running controller (nil while none runs).
TUpdateServices* UpdateServices();

} // namespace app
