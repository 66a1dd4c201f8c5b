/*
 * Carries out a list of folder and file operations fetched from a server, and runs that work on a
 * thread of its own. TRemoteFS::RunLibraryCommands starts a TLibModifier, whose Execute takes the
 * update lock, fetches the text and passes it to RunLibraryCommandList. That splits the text into
 * lines and fields, and RunCommand confines each path before it touches the disk. The stop_ flag
 * ties the destructor to the worker: it is set before the join.
 */
#include "services/LibraryCommands.h"

#include "foundation/ConfinedPath.h"
#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "services/RemoteFS.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

namespace fs = std::filesystem;

namespace {

// The OS path of a command's path, or nothing (with the reason) when it is refused.
std::optional<fs::path> CommandPath(const fs::path& root, std::string path, std::string& why) {
    // A folder may be named with its trailing separator.
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    // The path is checked as text before it is turned into an OS path. Whichever check refuses
    // leaves its reason in `why`.
    if (!IsBelowLibraryFolders(path, &why)) return std::nullopt;
    return foundation::ConfinePath(root, path, &why);
}

// Needs at least one field, since fields[0] is read unchecked. A refused or failed command is
// logged and does not stop the next one.
void RunCommand(const foundation::TStringList& fields, const fs::path& root) {
    // The command as it is carried out; another command is ignored.
    std::string command;
    for (const char* known : {"mkdir", "rmdir", "del", "move"})
        if (foundation::SameTextCI(fields[0], known)) command = known;
    // The count includes the command itself: "move;a" has two fields of three and is dropped
    // without a log line. Surplus fields are ignored.
    const std::size_t needed = command == "move" ? 3 : 2;
    if (command.empty() || fields.size() < needed) return;
    std::string why;
    const std::optional<fs::path> first = CommandPath(root, fields[1], why);
    std::optional<fs::path> second;
    // Resolved only when the first path passed, so `why` still holds the first refusal.
    if (first && needed == 3) second = CommandPath(root, fields[2], why);
    const std::string shown =
        command + " " + ShownPath(fields[1]) + (needed == 3 ? " " + ShownPath(fields[2]) : "");
    if (!first || (needed == 3 && !second)) {
        LogUpdate("Library command " + shown + " refused: " + why);
        return;
    }
    struct stat st {};
    // lstat describes a link itself, not its target, so rmdir on a link to a folder ends in
    // ENOTDIR.
    const bool exists = ::lstat(first->c_str(), &st) == 0;
    int failure = 0;
    if (command == "mkdir") {
        if (::mkdir(first->c_str(), 0755) != 0) failure = errno;
    } else if (command == "rmdir") {
        if (!exists)
            failure = ENOENT;
        else if (!S_ISDIR(st.st_mode))
            failure = ENOTDIR;
        else if (!foundation::DeleteDirectoryTree(*first))
            failure = errno ? errno : EIO;
        if (failure) DebugOutput("Delete(" + ShownPath(fields[1]) + "): " + std::strerror(failure));
    } else if (command == "del") {
        // A missing file is not caught here: unlink reports it as ENOENT.
        if (exists && S_ISDIR(st.st_mode))
            failure = EISDIR;
        else if (::unlink(first->c_str()) != 0)
            failure = errno;
    } else if (::renameat2(AT_FDCWD, first->c_str(), AT_FDCWD, second->c_str(), RENAME_NOREPLACE) != 0) {
        failure = errno;
    }
    LogUpdate("Library command " + shown +
              (failure ? std::string(" failed: ") + std::strerror(failure) : " done"));
}

} // namespace

void RunLibraryCommandList(const std::string& text, const fs::path& programFolder) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // CR LF counts as one line end: in "a\r\nb" the first line ends at 1 and the next starts
        // at 3. On the last line `end` is the text's size, so `start` passes it and the loop ends.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty() || !foundation::IsValidUtf8(line)) continue;
        const foundation::TStringList fields = foundation::SplitQuoted(line, ';');
        if (!fields.empty()) RunCommand(fields, programFolder);
    }
}

TLibModifier::TLibModifier(std::string url, const TFSHttp& settings, fs::path programFolder, unsigned message,
                           std::function<void(unsigned)> post)
    : url_(std::move(url)), proxy_(settings.Proxy), readTimeoutMs_(settings.ReadTimeoutMs),
      folder_(std::move(programFolder)), message_(message), post_(std::move(post)) {
    // Started in the body, when every member Execute reads is already initialised.
    thread_ = std::thread([this] { Execute(); });
}

TLibModifier::~TLibModifier() {
    // Must come before the join, which would otherwise wait for the whole run. The worker uses
    // this object, so post_ must not destroy it.
    stop_.store(true);
    Join();
}

void TLibModifier::Join() {
    if (thread_.joinable()) thread_.join();
}

void TLibModifier::Execute() {
    bool locked = false;
    try {
        locked = UpdateLock().Acquire(stop_);
        if (locked) {
            busy_.store(true);
            TFSHttp client(&stop_);
            client.Proxy = proxy_;
            client.ReadTimeoutMs = readTimeoutMs_;
            bool timedOut = false;
            THttpResult answer = client.Get(url_, &timedOut);
            // Only a time-out earns the second try, and not once a stop is asked for.
            if (!answer.Ok && timedOut && !stop_.load()) answer = client.Get(url_, &timedOut);
            if (answer.Ok)
                RunLibraryCommandList(answer.Body, folder_);
            else if (!stop_.load())
                LogUpdate("The library commands " + url_ + " failed: " + answer.Error);
        }
    } catch (const std::exception& error) {
        LogUpdate(std::string("The library commands failed: ") + error.what());
    }
    // Reached after an exception too, so the lock is given back before the receiver is told.
    busy_.store(false);
    if (locked) UpdateLock().Release();
    if (post_ && !stop_.load()) post_(message_);
    finished_.store(true);
}

// ---------------------------------------------------------------------------------------------

void TRemoteFS::RunLibraryCommands(const std::string& script, unsigned message,
                                   std::function<void(unsigned)> post) {
    // The delete stops and joins the old worker, which can block the caller for a moment.
    delete LibModifier; // a run before ends first
    LibModifier = nullptr;
    if (UpdateMode == UpdateDisabled || LocalRoot.empty() || ServerURL.empty()) {
        LogUpdate("Library commands skipped: updates are off");
        // A skipped run still posts, here on the caller's own thread, so a receiver waiting for
        // the message goes on.
        if (post) post(message);
        return;
    }
    LibModifier = new TLibModifier(MakeURL(script), *Http, LocalRoot, message, std::move(post));
}

} // namespace services
