/*
 * Connects the usage log with its service: it obtains or confirms the installation identifier,
 * describes the system for that request, and packs and uploads logs when an error is handled.
 * StartServerQuery runs at most one query per log, on a thread of its own; success there marks the
 * log online, which HandleException later requires before it uploads. The identifier is an atomic
 * shared by that thread and the rest of the program, and the request source sits behind a mutex.
 * The query thread uses the log object, so WaitForServerQuery or StopServerQuery has to join it
 * before the log goes away.
 */
#include "services/OnlineServices.h"

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "platform/Registry.h"
#include "services/HttpClient.h"
#include "services/LogPacks.h"
#include "services/ServiceAddresses.h"

#include <charconv>
#include <cstdio>
#include <cxxabi.h>
#include <limits>
#include <mutex>
#include <sys/utsname.h>
#include <typeinfo>

namespace services {
namespace fs = std::filesystem;

namespace {

// 0 stands for no identifier yet, which is why ParseInstallationID and the stored value both treat
// 0 as absent.
std::atomic<std::int32_t> installationId{0};

std::mutex sourceLock;
TIdRequestSource& Source() {
    static TIdRequestSource source;
    return source;
}

// Returns a copy, so the lock is not held while a caller runs the Uname function or reads the
// program file.
TIdRequestSource CurrentSource() {
    std::lock_guard<std::mutex> guard(sourceLock);
    return Source();
}

fs::path ProgramFile() {
    fs::path file = CurrentSource().ProgramFile;
    // On Linux this link leads to the executable of the running process.
    return file.empty() ? fs::path("/proc/self/exe") : file;
}

// A type's name as its source spells it, without its namespaces ("EFatal", "runtime_error").
std::string ClassName(const std::type_info* type) {
    if (!type) return "Exception";
    int status = 0;
    // The demangled text is allocated with malloc and must be released with free; if demangling
    // fails, the raw type name is used.
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    // Template names stay whole, because the last "::" may lie inside the arguments: "a::B<c::D>"
    // would be cut to "D>".
    if (name.find('<') == std::string::npos) {
        const std::size_t colons = name.rfind("::");
        if (colons != std::string::npos) name = name.substr(colons + 2);
    }
    return name;
}

struct TErrorInfo {
    std::string ClassName;
    std::string Message;
    bool EndsProgram = false;
};

// Rethrows the stored exception to learn its type and text. EFatal has to stay ahead of
// std::exception, or a fatal error matching both would count as survivable. A null pointer and
// types outside std::exception end the program too.
TErrorInfo Describe(const std::exception_ptr& error) {
    TErrorInfo info;
    if (!error) return {"Exception", "Unknown exception", true};
    try {
        std::rethrow_exception(error);
    } catch (const foundation::EFatal& e) {
        info = {ClassName(&typeid(e)), e.what(), true};
    } catch (const std::exception& e) {
        info = {ClassName(&typeid(e)), e.what(), false};
    } catch (...) {
        info = {ClassName(abi::__cxa_current_exception_type()), "Unknown exception", true};
    }
    return info;
}

} // namespace

// --- the identifier

std::int32_t InstallationID() {
    return installationId.load();
}

void SetInstallationID(std::int32_t id) {
    installationId.store(id);
}

std::int32_t ParseInstallationID(const std::string& answer) {
    // Parsed in 64 bits so that values beyond 32 bits can be recognised: "2147483648" gives 0,
    // "-5" gives -5. The number must fill the whole answer, so "12" followed by a line break also
    // gives 0.
    std::int64_t value = 0;
    const char* end = answer.data() + answer.size();
    auto [at, error] = std::from_chars(answer.data(), end, value);
    if (answer.empty() || error != std::errc() || at != end || value == 0 ||
        value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

void SetIdRequestSource(TIdRequestSource source) {
    std::lock_guard<std::mutex> guard(sourceLock);
    Source() = std::move(source);
}

std::string SystemVersionText() {
    struct utsname names {};
    const TIdRequestSource source = CurrentSource();
    const int status = source.Uname ? source.Uname(&names) : ::uname(&names);
    if (status != 0) return "unknown os";
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + ".0";
}

std::string IdRequestBody(const std::string& localAddress) {
    const std::uint64_t version = foundation::GetFileVersion(ProgramFile());
    // When the file has no version the first field is left empty, so the body then starts with
    // ";99;" and the other fields keep their places.
    return (version ? foundation::VersionToString(version) : std::string()) + ";99;" +
           std::to_string(foundation::LanguageIndex()) + ";" + SystemVersionText() + ";" + localAddress;
}

// --- the environment

void TOnlineLogEnvironment::CleanUpLogFolder(const fs::path& folder) {
    // The qualification is needed: the plain name would find this method again and recurse without
    // end.
    services::CleanUpLogFolder(folder);
}

void TOnlineLogEnvironment::PackLog(const fs::path& logFile) {
    try {
        services::PackLog(logFile, true, nullptr);
    } catch (const std::exception&) {
        // The next start packs it again.
    }
}

void TOnlineLogEnvironment::LogIdLines(TUserActionsLog& log) {
    log.LogInfo("AppID: " + std::to_string(InstallationID()));
    log.LogInfo("AppUID: Dolvane");
    log.LogInfo("AppVER: " + foundation::VersionToString(foundation::GetFileVersion(ProgramFile())));
}

TOnlineLogEnvironment& OnlineLogEnvironment() {
    static TOnlineLogEnvironment environment;
    return environment;
}

// --- uploads

void TLogUploader::Upload() {
    const std::string url = LogServiceScript("valtiroweb/lup.php");
    // Without a service address or packs no client is created.
    if (url.empty() || Files.empty()) return;
    THttpClient client;
    for (const fs::path& file : Files) {
        const THttpResult answer =
            client.PostForm(url, {{"logfile", {}, file, "application/octet-stream"},
                                  {"AppID", std::to_string(InstallationID()), {}, {}}});
        if (answer.Ok && answer.Body == "AAAAA") break;
    }
}

// --- errors

bool TUserActionsLog::HandleException(const std::exception_ptr& error, bool endsProgram) {
    // Static, so errors from several threads, and from several logs, are handled one after
    // another; closing, packing and reopening must not interleave.
    static std::mutex handling;
    std::lock_guard<std::mutex> guard(handling);
    TErrorInfo info = Describe(error);
    // The caller can only add to the verdict: a fatal error stays fatal even when endsProgram is
    // false.
    info.EndsProgram |= endsProgram;
    // With no open file there is nothing to close or pack, and only the verdict is returned.
    if (!IsFileOpen()) return info.EndsProgram;
    try {
        LogError(info.ClassName + "::" + info.Message);
    } catch (const std::exception&) {}
    // Taken before the file is closed, because the next log is opened in the same folder. Each
    // step below catches its own errors, so a failure does not stop the steps after it.
    const fs::path folder = FileName().parent_path();
    try {
        CloseLogFile(true);
    } catch (const std::exception&) {}
    // From here until the new file is open there is no log to write to. Notes from packing are
    // collected meanwhile and written into the new log by WritePendingPackNotes.
    Mute();
    const fs::path closed = FileName();
    CollectPackNotes(true);
    try {
        if (Online() && LogUploadAllowed()) {
            TLogUploader uploader;
            // Packing lists the packs in uploader.Files, and the upload follows only if packing
            // reports success.
            if (services::PackLog(closed, true, &uploader.Files)) uploader.Upload();
        } else {
            services::PackLog(closed, true, nullptr);
        }
    } catch (const std::exception&) {
        // The log stays unpacked; the next start packs it.
    }
    CollectPackNotes(false);
    // A program that is ending gets no new log file, and the log stays muted.
    if (info.EndsProgram) return true;
    Unmute();
    try {
        OpenLogFile(folder, true);
        WritePendingPackNotes(*this);
    } catch (const std::exception&) {}
    return false;
}

bool HandleException(const std::exception_ptr& error, bool endsProgram) {
    // The log does the full handling if there is one; otherwise only the verdict is worked out.
    if (TUserActionsLog* log = UserActionsLog()) return log->HandleException(error, endsProgram);
    return endsProgram || Describe(error).EndsProgram;
}

std::string ErrorMessage(const std::exception_ptr& error) {
    return Describe(error).Message;
}

// --- the queries of the start

void TUserActionsLog::StartServerQuery(const std::string& registryKey) {
    if (queryStarted_) return;
    queryStarted_ = true;
    std::int64_t stored = 0;
    // A stored 0 or a value outside 32 bits counts as unknown, so a new identifier is requested
    // and later stored over it.
    const bool known = platform::RegistryReadInteger(registryKey, "AppID", stored) && stored != 0 &&
                       stored >= std::numeric_limits<std::int32_t>::min() &&
                       stored <= std::numeric_limits<std::int32_t>::max();
    // A known identifier is logged at once, without waiting for the service; an unknown one is
    // logged by the query thread when the answer arrives.
    if (known) {
        SetInstallationID(static_cast<std::int32_t>(stored));
        LogEnvironment().LogIdLines(*this);
    }
    const std::string url =
        LogServiceScript(known ? "valtiroweb/echo.php?msg=checkonline" : "valtiroweb/gid.php");
    if (url.empty()) return; // no service, no connection
    // Reset before the thread starts, so that the new client does not see an earlier cancellation.
    queryCancel_.store(false);
    query_ = std::thread([this, known, url, registryKey] {
        try {
            THttpClient client(&queryCancel_);
            if (known) {
                // The online check.
                const THttpResult answer = client.Get(url);
                if (answer.Ok && answer.Body == "checkonline") SetOnline();
                return;
            }
            // The identifier query.
            const std::string body = IdRequestBody(client.LocalAddress(url));
            const THttpResult answer = client.Post(url, body, "text/plain");
            const std::int32_t id = answer.Ok ? ParseInstallationID(answer.Body) : 0;
            if (id == 0) return;
            // Set before the lines are logged, since LogIdLines reads it through InstallationID().
            SetInstallationID(id);
            // Not through the installed environment: the window side may be leaving meanwhile.
            OnlineLogEnvironment().LogIdLines(*this);
            SetOnline();
            // A store that cannot be written serves this run only.
            platform::RegistryWriteInteger(registryKey, "AppID", id);
        } catch (const std::exception&) {
            // No answer: offline for this run.
        }
    });
}

void TUserActionsLog::WaitForServerQuery() {
    // Waits for the query to finish by itself. Without a started thread, or after an earlier join,
    // it returns at once.
    if (query_.joinable()) query_.join();
}

void TUserActionsLog::StopServerQuery() {
    // The flag is raised before the join, so the client that was given it can give up instead of
    // being waited for in full.
    queryCancel_.store(true);
    if (query_.joinable()) query_.join();
}

} // namespace services
