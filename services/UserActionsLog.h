#pragma once
// The usage log: one file per run of the program recording what the user did and what the program
// saw, one line per record: the category name, ";", the record's fields separated by ";", CR LF.
// Text fields are quoted and escaped (`QuoteAndEscape`); the file is Windows-1251 text.
//
// One log object exists per process (`StartUserActionsLog` / `StopUserActionsLog`). Any thread
// may write: every line goes to the file under the log's lock, so lines never interleave.
//
// Lines are buffered; an error line goes to the file at once with everything before it. While the
// process-wide log runs, a fatal signal (a crash, an abort, a kill) writes the buffered lines and a
// "Fatal signal" error line before the signal takes its course, and so does an exit through `exit`;
// a crash or an abort (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) also renames the file to its
// "-err" name, so that the next start packs it as the log of an error.
//
// What the window system brings (the message hooks, the naming of windows, the screen and display
// lines at the top of each file, key states) and what the online services bring (identification
// lines, clean-up and packing of the log folder) reach the log through `ILogEnvironment`, installed
// with `SetLogEnvironment`. Without one, windows have empty names and those lines are not written.
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace services {

// Log categories.
enum TLogCategory : int {
    LOG_SYSTEM = 1,
    LOG_WINDOWS = 2,
    LOG_VFS = 3,
    LOG_PROJECT = 4,
    LOG_MSG = 5,
    LOG_TIMER = 6,
    LOG_TEXT = 7,
    LOG_ERROR = 8,
    LOG_TABLE = 9,
    LOG_INFO = 10,
    LOG_MENU = 11,
    LOG_MSGBOX = 12,
    LOG_CAMERA = 13,
    LOG_KEYSTATE = 14,
    LOG_TILEINFO = 15,
    LOG_ACTIVETILE = 16,
    LOG_MESHINFO = 17,
    LOG_NAVIDIR = 18,
    LOG_PICKMATERIAL = 19,
    LOG_SYSTEMINFO = 20,
    LOG_MONITORS = 21,
    LOG_VIDEO = 22,
    LOG_SETTINGS = 23,
    LOG_PHIST = 24,
    LOG_UPDATE = 25,
};

// The name of a category ("LOG_INFO"); a number outside 1 to 25 gives its decimal digits.
std::string LogCategoryName(int category);

// The exact (case-sensitive) inverse of `LogCategoryName` for the 25 names; any other text raises
// `std::invalid_argument`.
int LogCategoryByName(const std::string& name);

// A window as the log records it (a window handle; 0 for none).
using WindowHandle = std::uintptr_t;

// Raised when the log file cannot be created or written.
class ELogFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TUserActionsLog;

// What the window system and the online services contribute to the log. Every operation has a
// do-nothing default.
class ILogEnvironment {
public:
    virtual ~ILogEnvironment() = default;
    // Deletes old logs and packs the logs of earlier runs (run once when the log starts).
    virtual void CleanUpLogFolder(const std::filesystem::path& folder);
    // Packs a closed log file (when the log object ends).
    virtual void PackLog(const std::filesystem::path& logFile);
    // Writes the screen, monitor, display and system lines at the top of each log file.
    virtual void LogSystemInfo(TUserActionsLog& log);
    // Writes the identification lines (a file reopened after an error).
    virtual void LogIdLines(TUserActionsLog& log);
    // The log's name of a window ("" when unknown).
    virtual std::string WindowLogName(WindowHandle window);
    // The key state the system reports for a virtual key code.
    virtual std::int16_t KeyState(int virtualKey);
};

// Installs the environment (nullptr: the do-nothing one). The caller keeps ownership.
void SetLogEnvironment(ILogEnvironment* environment);
ILogEnvironment& LogEnvironment();

class TUserActionsLog {
public:
    // Makes the log folder (with missing parents), cleans it up when that worked, and opens the first
    // log file. Raises `ELogFileError` when the file cannot be created.
    explicit TUserActionsLog(const std::filesystem::path& folder);
    // Closes the file and hands it to the environment for packing.
    ~TUserActionsLog();
    TUserActionsLog(const TUserActionsLog&) = delete;
    TUserActionsLog& operator=(const TUserActionsLog&) = delete;

    // Opens a new log file named by the local time "YYYY-MM-DD hhnn.log" in the folder. A name that
    // an earlier log or its pack holds already gets a suffix ("-2", "-3", ...): an existing log is
    // never emptied. Then the system lines and, when asked, the identification lines.
    void OpenLogFile(const std::filesystem::path& folder, bool withIdLines);
    // Closes the file; with the error mark it is renamed to "<name>-err.log".
    void CloseLogFile(bool errorMark);
    bool IsFileOpen() const { return fd_.load() >= 0; }

    // The handler of every error that reaches the event loop, called with the error being handled:
    // logs it (class name + "::" + message), closes the file with the error mark and packs it
    // (uploading the pack when the log service was reached at start and the user allows it). An
    // error that ends the program (`EFatal`, or one that is not a standard exception) leaves the
    // log without a file and answers true; after any other a new file is opened (system and
    // identification lines first) and the answer is false. `endsProgram` makes any error one that
    // ends the program (an error nobody caught). Never raises.
    bool HandleException(const std::exception_ptr& error, bool endsProgram = false);

    // Starts the query of the installation identifier, or the online check when the registry key
    // holds one already (then the identification lines are written). One query per log; it runs
    // in a thread of its own, which the log's end stops and waits for.
    void StartServerQuery(const std::string& registryKey);
    // Stops a running query and waits for its thread.
    void StopServerQuery();
    // Waits until a running query has ended by itself.
    void WaitForServerQuery();

    // Writes one line unless muted: the category name, ";" and the text (quoted when asked).
    void Log(int category, const std::string& text, bool quote);
    // LOG_ERROR, LOG_INFO, LOG_MENU with the quoted text; written also while muted.
    void LogError(const std::string& text);
    void LogInfo(const std::string& text);
    void LogMenu(const std::string& text);
    // LOG_KEYSTATE with a key and its state; written also while muted.
    void LogKeyState(int virtualKey, std::int16_t state);
    // LOG_MSGBOX (owner; text; caption; type; answer), naming the owner first; written also while
    // muted.
    void LogMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type,
                       int answer);

    void Mute() { ++muteCount_; }
    void Unmute();
    int MuteCount() const { return muteCount_.load(); }

    // Writes the buffered lines to the file.
    void Flush();
    // For a fatal signal's handler: writes the buffered lines and the error line "Fatal signal "
    // + the signal's number with plain system calls, taking no lock and allocating nothing.
    void FlushForFatalSignal(int signal) noexcept;
    // For a fatal signal's handler, after the flush: renames the open file to its "-err" name
    // (prepared when the file was opened). Plain system calls only.
    void MarkErrorForFatalSignal() noexcept;

    // Names a window once per run (LOG_TABLE); a known window writes nothing.
    void RegisterWindow(WindowHandle window);
    // Forgets a window (it was destroyed); its handle is named again when next met.
    void ForgetWindow(WindowHandle window);
    bool IsWindowKnown(WindowHandle window) const;

    // The camera view state: the source is asked after each paint, the last answer is written
    // (LOG_CAMERA) when a mouse or key action ends.
    void SetCameraTextSource(std::function<std::string()> source);
    void CaptureCameraText();
    void LogCamera();
    const std::string& CameraText() const { return cameraText_; }

    // The log service was reached at start.
    void SetOnline() { online_.store(true); }
    bool Online() const { return online_.load(); }

    // Full path of the current log file.
    std::filesystem::path FileName() const;

private:
    // flush: the line and everything before it go to the file at once.
    void WriteLine(int category, const std::string& fields, bool flush = false);
    // Under lock_: writes the buffer out.
    void FlushLocked();

    static constexpr std::size_t BufferSize = 1 << 16;

    std::atomic<int> muteCount_{0};
    mutable std::mutex lock_; // guards the file, the buffer, fileName_ and every line written
    // The open file (-1: none) and the lines not yet written to it: the first `used_` bytes of the
    // buffer. Both are atomic so that a signal handler may read them without the lock.
    std::atomic<int> fd_{-1};
    std::unique_ptr<char[]> buffer_;
    std::atomic<std::size_t> used_{0};
    mutable std::mutex namesLock_; // guards windowNames_
    std::map<WindowHandle, std::string> windowNames_;
    std::string cameraText_;
    std::filesystem::path fileName_;
    std::function<std::string()> cameraTextSource_;
    std::atomic<bool> online_{false};
    // The open file's path and its "-err" name, ready for a signal handler.
    char signalPath_[PATH_MAX] = {};
    char signalErrorPath_[PATH_MAX] = {};
    std::thread query_;
    bool queryStarted_ = false;
    std::atomic<bool> queryCancel_{false};
};

// The installation identifier (0 while unknown); any thread may read it.
std::int32_t InstallationID();
void SetInstallationID(std::int32_t id);

// The process-wide log's `HandleException` for the error being handled; without a log only the
// answer: whether the error ends the program.
bool HandleException(const std::exception_ptr& error, bool endsProgram = false);
// The text an error shows: its message ("Unknown exception" for one that carries none).
std::string ErrorMessage(const std::exception_ptr& error);

// The process-wide log: nullptr before `StartUserActionsLog` and after `StopUserActionsLog`.
TUserActionsLog* UserActionsLog();

// Creates the log in the folder (the program folder's "Log"), unless it exists, and starts the
// server query with the registry key (where the installation identifier lives). The online
// services' environment (clean-up, packs, identification lines) is installed before the log is
// made, unless another environment is installed; so is the terminate handler, which hands an
// uncaught error to `HandleException` once before the abort.
void StartUserActionsLog(const std::filesystem::path& folder, const std::string& registryKey);
// Stops the server query and frees the log (which closes and packs its file).
void StopUserActionsLog();

// Whether the packs of the log may be sent to the log service: the main window installs a query
// that answers with the user's setting (the one that also allows crash recovery of projects).
// Without a query (before the main window exists, or after it is gone) the answer is false; a query
// that raises answers false too. Any thread may ask; the query runs under a lock (it must not
// install or ask again), so the installer may free what it reads once it has removed it.
void SetLogUploadAllowed(std::function<bool()> query);
bool LogUploadAllowed();
bool HasLogUploadQuery();

// Shows a message box (Win32 flags, answers 1 OK, 6 Yes, 7 No ...) and, when the log exists,
// records it with its answer.
int LoggedMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type);

// The key state of the system for a virtual key, recorded when the log exists.
std::int16_t LoggedGetKeyState(int virtualKey);

// Shortcuts to the process-wide log that do nothing while there is none.
void Log(int category, const std::string& text, bool quote = true);
void LogError(const std::string& text);
void LogInfo(const std::string& text);

} // namespace services
