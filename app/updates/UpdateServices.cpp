/*
 * Runs the online update for one controller: the constructor puts two remote sources into the
 * virtual file system, and Open points them at their servers and starts them. Their results arrive
 * as messages to the view window, whose hooks hand the listing text back to the source; its
 * OnListed then decides what to download. Each download carries a static callback with this object
 * as data, and that callback installs the files and tells the user, the main window or the
 * project. Open needs the constructed sources, and the proxy must be set before the first request.
 * The destructor unhooks the window before it frees the sources.
 */
#include "app/updates/UpdateServices.h"

#include "app/shell/Seams.h"
#include "app/shell/WindowMessages.h"
#include "foundation/Exceptions.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/MessageBox.h"
#include "services/Downloads.h"
#include "services/OfflineUpdate.h"
#include "services/Proxy.h"
#include "services/RemoteFS.h"
#include "services/ServiceAddresses.h"
#include "services/UserActionsLog.h"

#include <algorithm>
#include <exception>

namespace app {

namespace {

// Set at the end of the constructor and cleared by the destructor of the same object, so a
// constructor that raises leaves it as it was.
TUpdateServices* current = nullptr;

using M = TWindowMessage;
constexpr unsigned QuestionFlags = platform::MB_OKCANCEL | platform::MB_ICONQUESTION; // 33
// No button flag is given, so the box shows just OK and its answer is ignored by the callers.
constexpr unsigned InfoFlags = platform::MB_ICONINFORMATION;                          // 64

// The folders of source A the listing decides on ("\" paths, matched without regard to case).
constexpr const char* TutorialsFolder = "tutorials";
// Used without recursion, for the files directly in it; the three folders below it have downloads
// and callbacks of their own.
constexpr const char* LibFolder = "lib";
constexpr const char* MaterialsFolder = "lib\\materials";
constexpr const char* TilesFolder = "lib\\tiles";
constexpr const char* ObjectsFolder = "lib\\objects";

// The answer is nil for a missing source, for a path that is not found and for a directory that is
// not a remote one, so callers test just the one pointer.
services::TRemoteDirectory* Folder(services::TRemoteFS* source, const std::string& path) {
    if (!source) return nullptr;
    foundation::TVirtualDirectory* directory = nullptr;
    if (!source->FindDirectory(path, directory)) return nullptr;
    return dynamic_cast<services::TRemoteDirectory*>(directory);
}

// True also proves that Folder finds the directory, which is why callers use Folder's result
// unchecked after it.
bool HasOffer(services::TRemoteFS* source, const std::string& path) {
    services::TRemoteDirectory* directory = Folder(source, path);
    return directory && directory->HasRemoteFiles(true);
}

// The download callbacks are plain static functions; the data pointer they get is the services
// object given to DownloadChanged.
TUpdateServices* Self(void* data) {
    return static_cast<TUpdateServices*>(data);
}

// A text shorter than the prefix does not match, while an empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Just 1 selects English; every other value, not only 0, gives the Russian folder.
std::string LanguageFolder(int language) {
    return language == 1 ? "eng/" : "rus/";
}

// Example with primary "P/" and folder "rus/": a stored "P/eng/" begins with the primary address
// but lacks the folder, so the result is "P/rus/" with write-back. A stored "P/rus/x" is kept and
// becomes "P/rus/x/" without write-back. The folder is looked for anywhere in the address, in the
// fallback as well.
std::string UpdateServerAddress(const std::string& stored, const std::string& primary,
                                const std::string& fallback, const std::string& languageFolder,
                                bool* writeBack) {
    if (writeBack) *writeBack = false;
    // Has to come before the prefix test, since every stored address begins with an empty primary.
    if (primary.empty()) return std::string();
    std::string address = StartsWith(stored, primary) ? stored : fallback;
    if (address.find(languageFolder) == std::string::npos) {
        address = primary + languageFolder;
        if (writeBack) *writeBack = true;
    }
    if (!address.empty() && address.back() != '/') address += '/';
    return address;
}

TUpdateServices* UpdateServices() {
    return current;
}

TUpdateServices::TUpdateServices(TUpdateServicesContext context) : context_(std::move(context)) {
    // Both checks come before the object holds anything, so a raise here leaves no half-made pair
    // of sources behind.
    foundation::TVirtualDirectoryList* roots = foundation::VirtualFS()->GetSubdirectories();
    // Source A has the empty name, which sorts first; no other directory may carry it.
    if (roots->Count > 0 && roots->DirectoryAt(0)->Name.empty())
        throw foundation::Exception("The update sources of another controller are in the file system");
    foundation::TVirtualDirectory* host = nullptr;
    if (!roots->AddDirectory(HostSourceName, foundation::ClassOf<services::TRemoteFS>(), host))
        throw foundation::Exception("The tutorials update source is in the file system already");
    SourceB = static_cast<services::TRemoteFS*>(host);
    // Created through its class and inserted by hand at index 0, the place its empty name has in
    // the sorted list.
    SourceA = static_cast<services::TRemoteFS*>(foundation::ClassOf<services::TRemoteFS>().Create(roots));
    roots->Insert(0, SourceA);
    // Clamped before it is narrowed to a byte: 7 becomes 3 and -1 becomes 0, whereas narrowing
    // alone would turn 256 into 0.
    const auto mode = static_cast<std::uint8_t>(std::clamp(context_.UpdateMode, 0, 3));
    SourceA->UpdateMode = mode;
    SourceB->UpdateMode = mode;
    // The two numbers must differ, because DeliverListing in Open tells the sources apart by the
    // message alone.
    SourceB->ListingMessage = MessageNumber(M::ListingB);
    SourceA->ListingMessage = MessageNumber(M::ListingA);
    current = this;
}

// The hooks capture this object and reach into its sources, so they go first; a message still
// arriving while the threads stop then finds no hook of a dying object.
TUpdateServices::~TUpdateServices() {
    if (current == this) {
        current = nullptr;
        UpdateMessageHooks() = {};
    }
    // Freeing a source stops its threads and waits for them.
    foundation::TVirtualDirectoryList* roots = foundation::VirtualFS()->GetSubdirectories();
    for (services::TRemoteFS* source : {SourceA, SourceB})
        if (source) roots->Remove(source);
    SourceA = SourceB = nullptr;
}

// The settings come first and the system's proxy is asked for only when they name no usable one.
// Both sources get the same result, which has an empty server when neither place has a proxy.
void TUpdateServices::setProxy() {
    services::TProxyParams proxy;
    if (foundation::TSettings* settings = context_.Settings) {
        proxy.Server = settings->ReadString("Proxy", "Server", "");
        proxy.Port = settings->ReadInteger("Proxy", "Port", 80);
        proxy.Username = settings->ReadString("Proxy", "Username", "");
        proxy.BasicAuth = settings->ReadBool("Proxy", "Auth", false);
        if (settings->IniFile) {
            // Declared outside the inner block because keyring may point into it until the
            // password has been loaded.
            std::unique_ptr<services::IPasswordKeyring> desktop;
            services::IPasswordKeyring* keyring = context_.Keyring;
            if (!keyring) {
                desktop = services::MakeDesktopKeyring();
                keyring = desktop.get();
            }
            if (keyring) proxy.Password = services::LoadProxyPassword(*settings->IniFile, *keyring);
        }
    }
    // An empty server or port 0 means that the settings hold no proxy.
    if (!proxy.Server.empty() && proxy.Port != 0) {
        services::LogInfo("Proxy specified: " + proxy.Server + ": " + std::to_string(proxy.Port));
    } else {
        const services::TSystemProxy system = services::GetSystemHttpProxy();
        if (system.Found && !system.Host.empty() && system.HasPort) {
            proxy.Server = system.Host;
            proxy.Port = system.Port;
            services::LogInfo("Proxy detected: " + proxy.Server + ": " + std::to_string(proxy.Port));
        }
    }
    SourceA->Http->Proxy = proxy;
    SourceB->Http->Proxy = proxy;
}

// Everything is wired before anything is started: delivery functions, addresses, proxy and hooks
// come first, and the last two calls set the sources to work. A step moved below them could miss
// an early answer or let a request go out without the proxy.
void TUpdateServices::Open(QObject* view, IMainWindowSeam* mainWindow) {
    view_ = view;
    mainWindow_ = mainWindow;
    const services::TServiceAddresses addresses = services::ServiceAddresses();
    const std::string language = LanguageFolder(context_.Language);
    foundation::TSettings* settings = context_.Settings;
    for (services::TRemoteFS* source : {SourceA, SourceB}) {
        // Captures the view and not this object: the text is only posted here, and it is parsed
        // when the view window handles the message and calls the hook.
        source->DeliverListing = [view](unsigned message, std::string text) {
            PostListing(view, message == MessageNumber(M::ListingB), std::move(text));
        };
        source->DeliverCompletion = [view](std::function<void()> completion) {
            PostCompletion(view, std::move(completion));
        };
    }
    if (settings) SourceA->ProgramKey = settings->ReadString("Update", "ProgramKey", "");
    // Source A: the program folder and the catalogue server.
    SourceA->OnListed = [this](services::TRemoteFS&) { ProgramListingReady(); };
    SourceA->SetLocalRoot(context_.ProgramFolder);
    bool writeBack = false;
    // The fallback address is also the default of the setting, so a first start without the entry
    // takes the same path as a stored foreign address.
    const std::string stored = settings ? settings->ReadString("Update", "Server", addresses.UpdateFallback)
                                        : addresses.UpdateFallback;
    SourceA->ServerURL =
        UpdateServerAddress(stored, addresses.UpdateService, addresses.UpdateFallback, language, &writeBack);
    // Only a rebuilt address is stored. A failed write is logged and the start goes on, since the
    // source already has the address in memory.
    if (writeBack && settings) {
        try {
            settings->WriteString("Update", "Server", SourceA->ServerURL);
        } catch (const std::exception& error) {
            services::LogError(std::string("The update server could not be written back: ") + error.what());
        }
    }
    // Source B: the tutorials server.
    SourceB->OnListed = [this](services::TRemoteFS&) { HostListingReady(); };
    SourceB->SetLocalRoot(context_.ProgramFolder);
    // An empty service address stays empty; adding the language folder would make it a bare "rus/"
    // that no longer reads as no server.
    SourceB->ServerURL =
        addresses.TutorialService.empty() ? std::string() : addresses.TutorialService + language;
    setProxy();
    // The view window's ends of the sources' messages.
    TUpdateMessageHooks& hooks = UpdateMessageHooks();
    hooks.ListingA = [this](const std::string& text) { SourceA->ParseRemoteListing(text); };
    hooks.ListingB = [this](const std::string& text) { SourceB->ParseRemoteListing(text); };
    hooks.LibraryCommandsDone = [this] {
        // The local root is set again before listing because the library commands have run since
        // the first time and may have changed the folder.
        SourceA->SetLocalRoot(context_.ProgramFolder);
        SourceA->SetListingScript(ListingScriptName);
    };
    hooks.InstallUpdateFromFile = [this] { InstallUpdateFromFile(); };
    // A's listing waits for the library commands; B lists at once.
    SourceA->RunLibraryCommands(LibraryScriptName, MessageNumber(M::LibraryCommandsDone),
                                [view](unsigned message) { PostWindowMessage(view, message); });
    SourceB->SetListingScript(ListingScriptName);
}

// Shows the interface text with this entry number. Without an Ask function the answer is OK, so
// each question then counts as accepted.
int TUpdateServices::ask(int entry, unsigned flags) {
    const std::string text(foundation::UIText(entry));
    return context_.Ask ? context_.Ask(text, flags) : platform::IDOK;
}

// The callers read a result above 0 as something installed. Pump runs between the files, so other
// window messages can be handled before this returns.
int TUpdateServices::apply(services::TRemoteFS* source, const std::string& folder, bool recursive) {
    return source->ApplyUpdates(folder, recursive, context_.Pump);
}

// Runs on each listing of source A, not just the first. The steps are independent: a refused or
// empty one does not stop the next, and installation waits for the callback of its download.
void TUpdateServices::ProgramListingReady() {
    services::TRemoteFS* a = SourceA;
    // 1. The program itself (the root's own files).
    if (a->HasRemoteFiles(false) && ask(292, QuestionFlags) == platform::IDOK)
        a->DownloadChanged(false, nullptr, {&InstallProgramUpdate, this});
    // 2. Tutorials, unasked.
    if (HasOffer(a, TutorialsFolder)) {
        // Raised before the download starts; tutorialsInstalled lowers it after the installation.
        if (context_.SetTutorialsDownloading) context_.SetTutorialsDownloading(true);
        Folder(a, TutorialsFolder)->DownloadChanged(true, nullptr, {&InstallTutorials, this});
    }
    // 3. Materials and 4. the catalogues' own files, unasked.
    if (services::TRemoteDirectory* materials = Folder(a, MaterialsFolder))
        materials->DownloadChanged(true, nullptr, {&ReloadMaterials, this});
    if (services::TRemoteDirectory* lib = Folder(a, LibFolder))
        lib->DownloadChanged(false, nullptr, {&InstallLibUpdates, this});
    // 5. New tiles and objects are offered only in the mode "on start", and only by the listing of
    // the start: a later listing (the mode switched round) asks no more.
    const bool first = !listedOnce_;
    // Used up by the first listing in whatever mode: a program started in another mode and
    // switched to "on start" later finds first false and does not ask.
    listedOnce_ = true;
    if (first && a->UpdateMode == services::UpdateOnStart &&
        (HasOffer(a, TilesFolder) || HasOffer(a, ObjectsFolder))) {
        if (mainWindow_) mainWindow_->Send(MessageNumber(M::BeforeUpdateQuestion), 0, 0);
        // One answer covers the download of both folders; each callback asks again before it
        // installs.
        if (ask(203, QuestionFlags) == platform::IDOK) {
            if (services::TRemoteDirectory* tiles = Folder(a, TilesFolder))
                tiles->DownloadChanged(true, nullptr, {&InstallTileUpdates, this});
            if (services::TRemoteDirectory* objects = Folder(a, ObjectsFolder))
                objects->DownloadChanged(true, nullptr, {&InstallObjectUpdates, this});
        }
    }
}

// Without an offer from B the flag stays untouched, as source A may have raised it for its own
// tutorials.
void TUpdateServices::HostListingReady() {
    if (!HasOffer(SourceB, TutorialsFolder)) return;
    if (context_.SetTutorialsDownloading) context_.SetTutorialsDownloading(true);
    Folder(SourceB, TutorialsFolder)->DownloadChanged(true, nullptr, {&InstallHostTutorials, this});
}

// Downloading was agreed to in ProgramListingReady, so this installs at once and shows the notice
// only when a file was really installed.
void TUpdateServices::InstallProgramUpdate(void* data, services::TRemoteDirectory*) {
    TUpdateServices* self = Self(data);
    if (self->apply(self->SourceA, "", false) > 0) self->ask(291, InfoFlags);
}

void TUpdateServices::InstallLibUpdates(void* data, services::TRemoteDirectory*) {
    TUpdateServices* self = Self(data);
    if (self->apply(self->SourceA, LibFolder, false) > 0 && self->mainWindow_)
        self->mainWindow_->Post(MessageNumber(M::LibraryUpdated), 0, 0);
}

void TUpdateServices::InstallTileUpdates(void* data, services::TRemoteDirectory*) {
    TUpdateServices* self = Self(data);
    // The files are already downloaded at this point; any answer but OK leaves them uninstalled.
    if (self->ask(204, QuestionFlags) != platform::IDOK) return;
    if (self->apply(self->SourceA, TilesFolder, true) > 0 && self->mainWindow_)
        self->mainWindow_->Post(MessageNumber(M::LibraryUpdated), 1, 0);
}

void TUpdateServices::InstallObjectUpdates(void* data, services::TRemoteDirectory*) {
    TUpdateServices* self = Self(data);
    if (self->ask(205, QuestionFlags) != platform::IDOK) return;
    self->apply(self->SourceA, ObjectsFolder, true);
}

void TUpdateServices::ReloadMaterials(void* data, services::TRemoteDirectory*) {
    TUpdateServices* self = Self(data);
    // The materials are loaded again only after a file has changed, and no question or notice is
    // shown.
    if (self->apply(self->SourceA, MaterialsFolder, true) <= 0) return;
    if (self->context_.LoadMaterials) self->context_.LoadMaterials();
}

void TUpdateServices::tutorialsInstalled(services::TRemoteFS* source) {
    if (apply(source, TutorialsFolder, true) <= 0) return;
    // Lowered before the notice, so the project does not count as downloading while the box is
    // open.
    if (context_.SetTutorialsDownloading) context_.SetTutorialsDownloading(false);
    ask(372, InfoFlags);
}

void TUpdateServices::InstallTutorials(void* data, services::TRemoteDirectory*) {
    Self(data)->tutorialsInstalled(Self(data)->SourceA);
}

void TUpdateServices::InstallHostTutorials(void* data, services::TRemoteDirectory*) {
    Self(data)->tutorialsInstalled(Self(data)->SourceB);
}

// The result tells whether a file was chosen, not whether it was installed: an unreadable file
// also gives true, after its message.
bool TUpdateServices::InstallUpdateFromFile() {
    std::string fileName;
    if (!context_.ChooseFile ||
        !context_.ChooseFile(std::string(foundation::UIText(346)), context_.ProgramFolder,
                             std::string(foundation::UIText(347)), fileName))
        return false;
    // Lives outside the block so that the updater is gone before the rescan while its counts
    // remain for the report.
    services::TOfflineUpdateResult result;
    {
        services::TLocalUpdater updater;
        result = updater.InstallFromFile(fileName, *SourceA);
    }
    // The rescan and the project's follow-up run whatever the outcome, because a partly failed
    // update may have written files too.
    SourceA->Rescan();
    if (context_.AfterOfflineUpdate) context_.AfterOfflineUpdate();
    // Unchanged files are no problem, but one refused or failed file is enough for the detailed
    // report: 12 written, 3 unchanged and 1 refused lists all four counts.
    if (result.Loaded() && result.Failed == 0 && result.Refused == 0) {
        ask(348, InfoFlags);
    } else {
        // What went wrong, in the user's words: the file could not be read, or some files were
        // not installed.
        const bool russian = context_.Language != 1;
        std::string text;
        if (!result.Loaded()) {
            text = russian ? "Файл обновления не удалось прочитать: " + fileName
                           : "The update file could not be read: " + fileName;
        } else {
            text = (russian ? "Установлено файлов: " : "Files installed: ") + std::to_string(result.Written) +
                   (russian ? ", без изменений: " : ", unchanged: ") + std::to_string(result.Unchanged) +
                   (russian ? ", отклонено: " : ", refused: ") + std::to_string(result.Refused) +
                   (russian ? ", не записано: " : ", not written: ") + std::to_string(result.Failed);
        }
        services::LogUpdate(text);
        // Goes to Ask directly because ask takes the number of an interface text and this text is
        // composed here.
        if (context_.Ask) context_.Ask(text, InfoFlags);
    }
    return true;
}

void TUpdateServices::RescanProgramFolder() {
    SourceA->SetLocalRoot(context_.ProgramFolder);
}

void TUpdateServices::RefreshDownloadMonitors() {
    SourceA->UpdateDownloadMonitor();
    SourceB->UpdateDownloadMonitor();
}

// A download is recognised by the same pair of callback and object it was started with, so the
// pairs here must match those in ProgramListingReady and HostListingReady. A source may have no
// Downloaders yet.
std::string TUpdateServices::TutorialsDownloadStatus() {
    if (SourceA->Downloaders)
        if (services::TAsyncHTTPDownloader* thread =
                SourceA->Downloaders->FindActive({&InstallTutorials, this}))
            return services::FormatDownloadTime(*thread);
    if (SourceB->Downloaders)
        if (services::TAsyncHTTPDownloader* thread =
                SourceB->Downloaders->FindActive({&InstallHostTutorials, this}))
            return services::FormatDownloadTime(*thread);
    return std::string();
}

int TUpdateServices::UpdateMode() const {
    return SourceA->UpdateMode;
}

// Changes source A alone; B keeps the mode set in the constructor. The value is clamped as it is
// there.
void TUpdateServices::SetUpdateMode(int mode) {
    SourceA->SetUpdateMode(static_cast<std::uint8_t>(std::clamp(mode, 0, 3)));
}

} // namespace app
