#include "services/UserActionsLog.h"

#include "foundation/AtomicFile.h"
#include "foundation/Cp1251.h"
#include "foundation/LogSink.h"
#include "foundation/StrUtils.h"
#include "foundation/UserMessages.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "services/LogPacks.h"
#include "services/OnlineServices.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace services {
namespace {

constexpr std::array<const char*, 25> categoryNames = {
    "LOG_SYSTEM",     "LOG_WINDOWS",  "LOG_VFS",      "LOG_PROJECT",      "LOG_MSG",
    "LOG_TIMER",      "LOG_TEXT",     "LOG_ERROR",    "LOG_TABLE",        "LOG_INFO",
    "LOG_MENU",       "LOG_MSGBOX",   "LOG_CAMERA",   "LOG_KEYSTATE",     "LOG_TILEINFO",
    "LOG_ACTIVETILE", "LOG_MESHINFO", "LOG_NAVIDIR",  "LOG_PICKMATERIAL", "LOG_SYSTEMINFO",
    "LOG_MONITORS",   "LOG_VIDEO",    "LOG_SETTINGS", "LOG_PHIST",        "LOG_UPDATE",
};

ILogEnvironment defaultEnvironment;
std::atomic<ILogEnvironment*> installedEnvironment{nullptr};
std::atomic<TUserActionsLog*> processLog{nullptr};
std::mutex startLock; // start and stop of the process-wide log

// "YYYY-MM-DD hhnn" of the local time now.
std::string LogStamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(platform::Clock().Now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A log name is taken when its log, its error log or the pack of either exists: the pack of a new
// log of that name would otherwise replace an earlier run's pack.
bool NameTaken(const std::filesystem::path& folder, const std::string& stem) {
    for (const char* tail : {".log", "-err.log", ".7z", "-err.7z"})
        if (Exists(folder / (stem + tail))) return true;
    return false;
}

// Foundation's boxes (load failures, "NOT FOUND") have no owner window.
int OwnerlessLoggedMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return LoggedMessageBox(0, text, caption, flags);
}

// Foundation's log lines (the virtual file system's dump, file resources) reach the log too.
void FoundationLogLine(int category, const std::string& text, bool quote) {
    Log(category, text, quote);
}

std::string Quoted(const std::string& text) {
    return foundation::QuoteAndEscape(text);
}

// --- fatal signals ---

constexpr std::array<int, 8> fatalSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                             SIGABRT, SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, fatalSignals.size()> previousActions{};
bool signalsCaught = false; // changed under startLock

void FatalSignalHandler(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    if (TUserActionsLog* log = processLog.load()) log->FlushForFatalSignal(signal);
    // The signal takes its course with the handling that was there before (the default's, or a
    // tool's such as a sanitizer's). A fault the kernel raised comes again when its instruction
    // runs again; a signal that was sent is sent again, to be taken once this handler returns.
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        if (fatalSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    // A crash or an abort leaves the log of an error; an ending asked for from outside does not.
    if (TUserActionsLog* log = processLog.load(); log && (fault || signal == SIGABRT))
        log->MarkErrorForFatalSignal();
    if (!fault || !info || info->si_code <= 0) ::raise(signal);
    errno = saved;
}

void CatchFatalSignals() {
    if (signalsCaught) return;
    struct sigaction action {};
    action.sa_sigaction = &FatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        ::sigaction(fatalSignals[i], &action, &previousActions[i]);
    signalsCaught = true;
}

void ReleaseFatalSignals() {
    if (!signalsCaught) return;
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        ::sigaction(fatalSignals[i], &previousActions[i], nullptr);
    signalsCaught = false;
}

// An error nobody caught goes to the log's handler once, then the program aborts.
std::terminate_handler previousTerminate = nullptr;
std::atomic<bool> terminating{false};

[[noreturn]] void TerminateHandler() {
    if (!terminating.exchange(true)) {
        if (std::exception_ptr error = std::current_exception()) try {
                HandleException(error, true);
            } catch (...) {}
    }
    std::abort();
}

// A path into a fixed buffer for a signal handler; an empty text when it does not fit.
void CopyPath(char* to, std::size_t size, const std::string& path) {
    if (path.size() >= size) {
        to[0] = 0;
        return;
    }
    std::memcpy(to, path.c_str(), path.size() + 1);
}

// An exit through `exit` writes what the running log holds.
void FlushAtExit() {
    if (TUserActionsLog* log = processLog.load()) try {
            log->Flush();
        } catch (...) {}
}

} // namespace

// --- categories ---

std::string LogCategoryName(int category) {
    if (category >= 1 && category <= static_cast<int>(categoryNames.size()))
        return categoryNames[category - 1];
    return std::to_string(category);
}

int LogCategoryByName(const std::string& name) {
    for (std::size_t i = 0; i < categoryNames.size(); ++i)
        if (name == categoryNames[i]) return static_cast<int>(i) + 1;
    throw std::invalid_argument("Unknown log category \"" + name + "\"");
}

// --- environment ---

void ILogEnvironment::CleanUpLogFolder(const std::filesystem::path&) {}
void ILogEnvironment::PackLog(const std::filesystem::path&) {}
void ILogEnvironment::LogSystemInfo(TUserActionsLog&) {}
void ILogEnvironment::LogIdLines(TUserActionsLog&) {}
std::string ILogEnvironment::WindowLogName(WindowHandle) {
    return {};
}
std::int16_t ILogEnvironment::KeyState(int) {
    return 0;
}

void SetLogEnvironment(ILogEnvironment* environment) {
    installedEnvironment.store(environment);
}

ILogEnvironment& LogEnvironment() {
    ILogEnvironment* environment = installedEnvironment.load();
    return environment ? *environment : defaultEnvironment;
}

// --- TUserActionsLog ---

TUserActionsLog::TUserActionsLog(const std::filesystem::path& folder) : buffer_(new char[BufferSize]) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) LogEnvironment().CleanUpLogFolder(folder);
    OpenLogFile(folder, false);
}

TUserActionsLog::~TUserActionsLog() {
    StopServerQuery();
    // After an error that ended the program there is no file: nothing to close or pack.
    const bool open = IsFileOpen();
    try {
        CloseLogFile(false);
    } catch (...) {
        // Nothing can be reported from here; the lines written so far are on disk.
    }
    std::filesystem::path last = FileName();
    if (open && !last.empty()) LogEnvironment().PackLog(last);
}

void TUserActionsLog::OpenLogFile(const std::filesystem::path& folder, bool withIdLines) {
    const std::string stamp = LogStamp();
    int fd = -1;
    std::filesystem::path name;
    for (int attempt = 1; attempt < 10000 && fd < 0; ++attempt) {
        std::string stem = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        if (NameTaken(folder, stem)) continue;
        name = folder / (stem + ".log");
        // Created exclusively: a log that appeared meanwhile is never emptied.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw ELogFileError("Cannot create the log file \"" + name.string() +
                                "\": " + std::strerror(errno));
        }
    }
    if (fd < 0) throw ELogFileError("No free log file name in \"" + folder.string() + "\"");
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int old = fd_.load();
        if (old >= 0) {
            try {
                FlushLocked();
            } catch (...) {}
            fd_.store(-1);
            ::close(old);
        }
        used_.store(0);
        fileName_ = name;
        std::filesystem::path marked = name;
        marked.replace_filename(name.stem().string() + "-err.log");
        CopyPath(signalPath_, sizeof signalPath_, name.string());
        CopyPath(signalErrorPath_, sizeof signalErrorPath_, marked.string());
        fd_.store(fd);
    }
    LogEnvironment().LogSystemInfo(*this);
    if (withIdLines) LogEnvironment().LogIdLines(*this);
}

void TUserActionsLog::CloseLogFile(bool errorMark) {
    std::lock_guard<std::mutex> guard(lock_);
    const int fd = fd_.load();
    if (fd < 0) return;
    bool failed = false;
    try {
        FlushLocked();
    } catch (const ELogFileError&) {
        failed = true;
    }
    fd_.store(-1);
    used_.store(0);
    signalPath_[0] = 0;
    failed |= ::close(fd) != 0;
    if (errorMark) {
        std::filesystem::path marked = fileName_;
        marked.replace_filename(fileName_.stem().string() + "-err.log");
        std::error_code error;
        if (!Exists(marked)) {
            std::filesystem::rename(fileName_, marked, error);
            if (!error) fileName_ = marked;
        }
    }
    if (failed) throw ELogFileError("Cannot write the log file \"" + fileName_.string() + "\"");
}

void TUserActionsLog::FlushLocked() {
    const int fd = fd_.load();
    const std::size_t used = used_.load();
    if (fd < 0 || used == 0) return;
    used_.store(0);
    if (!foundation::WriteAllBytes(fd, {buffer_.get(), used}))
        throw ELogFileError("Cannot write the log file \"" + fileName_.string() + "\"");
}

void TUserActionsLog::WriteLine(int category, const std::string& fields, bool flush) {
    std::string line = foundation::Utf8ToCp1251(LogCategoryName(category) + ";" + fields);
    line += "\r\n";
    std::lock_guard<std::mutex> guard(lock_);
    const int fd = fd_.load();
    if (fd < 0) return; // between closing a file after an error and opening the next
    const std::size_t used = used_.load();
    if (used + line.size() > BufferSize) FlushLocked();
    if (line.size() > BufferSize) {
        if (!foundation::WriteAllBytes(fd, line))
            throw ELogFileError("Cannot write the log file \"" + fileName_.string() + "\"");
        return;
    }
    const std::size_t at = used_.load();
    std::memcpy(buffer_.get() + at, line.data(), line.size());
    // Counted once the bytes are there: a signal handler writes only whole lines.
    used_.store(at + line.size());
    if (flush) FlushLocked();
}

void TUserActionsLog::FlushForFatalSignal(int signal) noexcept {
    const int fd = fd_.load();
    if (fd < 0) return;
    foundation::WriteAllBytes(fd, {buffer_.get(), used_.exchange(0)});
    // "LOG_ERROR;"Fatal signal <n>"" built in place.
    char line[64] = "LOG_ERROR;\"Fatal signal ";
    std::size_t length = std::strlen(line);
    char digits[16];
    std::size_t count = 0;
    unsigned value = signal < 0 ? 0u : static_cast<unsigned>(signal);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < sizeof digits);
    while (count > 0)
        line[length++] = digits[--count];
    for (const char* tail = "\"\r\n"; *tail; ++tail)
        line[length++] = *tail;
    foundation::WriteAllBytes(fd, {line, length});
}

void TUserActionsLog::MarkErrorForFatalSignal() noexcept {
    if (fd_.load() < 0 || !signalPath_[0] || !signalErrorPath_[0]) return;
    if (::renameat2(AT_FDCWD, signalPath_, AT_FDCWD, signalErrorPath_, RENAME_NOREPLACE) == 0)
        signalPath_[0] = 0;
}

void TUserActionsLog::Log(int category, const std::string& text, bool quote) {
    if (muteCount_.load() > 0) return;
    WriteLine(category, quote ? Quoted(text) : text);
}

void TUserActionsLog::LogError(const std::string& text) {
    WriteLine(LOG_ERROR, Quoted(text), true);
}

void TUserActionsLog::LogInfo(const std::string& text) {
    WriteLine(LOG_INFO, Quoted(text));
}

void TUserActionsLog::LogMenu(const std::string& text) {
    WriteLine(LOG_MENU, Quoted(text));
}

void TUserActionsLog::LogKeyState(int virtualKey, std::int16_t state) {
    WriteLine(LOG_KEYSTATE, std::to_string(virtualKey) + ";" + std::to_string(state));
}

void TUserActionsLog::LogMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                    unsigned type, int answer) {
    RegisterWindow(owner);
    WriteLine(LOG_MSGBOX, std::to_string(owner) + ";" + Quoted(text) + ";" + Quoted(caption) + ";" +
                              std::to_string(type) + ";" + std::to_string(answer));
}

void TUserActionsLog::Unmute() {
    int count = muteCount_.load();
    while (count > 0 && !muteCount_.compare_exchange_weak(count, count - 1)) {}
}

void TUserActionsLog::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    FlushLocked();
}

void TUserActionsLog::RegisterWindow(WindowHandle window) {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(namesLock_);
        if (windowNames_.count(window)) return;
        name = LogEnvironment().WindowLogName(window);
        windowNames_.emplace(window, name);
    }
    // The name goes with the table entry: a window entered while the log is muted is still named.
    WriteLine(LOG_TABLE, std::to_string(window) + ";" + Quoted(name));
}

void TUserActionsLog::ForgetWindow(WindowHandle window) {
    std::lock_guard<std::mutex> guard(namesLock_);
    windowNames_.erase(window);
}

bool TUserActionsLog::IsWindowKnown(WindowHandle window) const {
    std::lock_guard<std::mutex> guard(namesLock_);
    return windowNames_.count(window) != 0;
}

void TUserActionsLog::SetCameraTextSource(std::function<std::string()> source) {
    cameraTextSource_ = std::move(source);
}

void TUserActionsLog::CaptureCameraText() {
    if (cameraTextSource_) cameraText_ = cameraTextSource_();
}

void TUserActionsLog::LogCamera() {
    if (!cameraText_.empty()) Log(LOG_CAMERA, cameraText_, true);
}

std::filesystem::path TUserActionsLog::FileName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fileName_;
}

// --- process-wide ---

TUserActionsLog* UserActionsLog() {
    return processLog.load();
}

void StartUserActionsLog(const std::filesystem::path& folder, const std::string& registryKey) {
    std::lock_guard<std::mutex> guard(startLock);
    if (processLog.load()) return;
    // Before the log is made, so that its start clean-up runs.
    if (!installedEnvironment.load()) SetLogEnvironment(&OnlineLogEnvironment());
    CollectPackNotes(true);
    try {
        processLog.store(new TUserActionsLog(folder));
    } catch (...) {
        CollectPackNotes(false);
        throw;
    }
    CollectPackNotes(false);
    WritePendingPackNotes(*processLog.load());
    CatchFatalSignals();
    terminating.store(false);
    previousTerminate = std::set_terminate(&TerminateHandler);
    processLog.load()->StartServerQuery(registryKey);
    static const bool exitFlushRegistered = std::atexit(&FlushAtExit) == 0;
    (void)exitFlushRegistered;
    foundation::SetLoggedMessageBoxRoutine(&OwnerlessLoggedMessageBox);
    foundation::SetFoundationLogRoutine(&FoundationLogLine);
}

void StopUserActionsLog() {
    std::lock_guard<std::mutex> guard(startLock);
    foundation::SetLoggedMessageBoxRoutine(nullptr);
    foundation::SetFoundationLogRoutine(nullptr);
    ReleaseFatalSignals();
    if (TUserActionsLog* log = processLog.load()) {
        log->StopServerQuery();
        std::set_terminate(previousTerminate);
    }
    delete processLog.exchange(nullptr);
    if (installedEnvironment.load() == &OnlineLogEnvironment()) SetLogEnvironment(nullptr);
}

namespace {
std::mutex uploadQueryLock;
std::function<bool()>& UploadQuery() {
    static std::function<bool()> query;
    return query;
}
} // namespace

void SetLogUploadAllowed(std::function<bool()> query) {
    std::lock_guard<std::mutex> guard(uploadQueryLock);
    UploadQuery() = std::move(query);
}

bool LogUploadAllowed() {
    // Asked under the lock: whoever takes the query away waits until a running answer is done, so
    // the query never reads what its owner has freed.
    std::lock_guard<std::mutex> guard(uploadQueryLock);
    if (!UploadQuery()) return false;
    try {
        return UploadQuery()();
    } catch (...) {
        return false;
    }
}

bool HasLogUploadQuery() {
    std::lock_guard<std::mutex> guard(uploadQueryLock);
    return static_cast<bool>(UploadQuery());
}

int LoggedMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) {
    int answer = platform::ShowMessageBox(text, caption, type);
    if (TUserActionsLog* log = UserActionsLog()) log->LogMessageBox(owner, text, caption, type, answer);
    return answer;
}

std::int16_t LoggedGetKeyState(int virtualKey) {
    std::int16_t state = LogEnvironment().KeyState(virtualKey);
    if (TUserActionsLog* log = UserActionsLog()) log->LogKeyState(virtualKey, state);
    return state;
}

void Log(int category, const std::string& text, bool quote) {
    if (TUserActionsLog* log = UserActionsLog()) log->Log(category, text, quote);
}

void LogError(const std::string& text) {
    if (TUserActionsLog* log = UserActionsLog()) log->LogError(text);
}

void LogInfo(const std::string& text) {
    if (TUserActionsLog* log = UserActionsLog()) log->LogInfo(text);
}

} // namespace services
