#pragma once
// The usage log's online side: the environment that cleans up and packs the log folder and writes
// the identification lines, the upload of packs to the log service, and the two queries of the
// start (the installation identifier, or the check that the service answers).
#include "services/UserActionsLog.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct utsname;

namespace services {

// The environment `StartUserActionsLog` installs; the window side hands it what it does not serve.
class TOnlineLogEnvironment : public ILogEnvironment {
public:
    void CleanUpLogFolder(const std::filesystem::path& folder) override;
    // Packs the file with deletion, no upload (the log's end).
    void PackLog(const std::filesystem::path& logFile) override;
    // "AppID: " + the installation identifier, "AppUID: Dolvane", "AppVER: " + the program file's
    // version (LOG_INFO).
    void LogIdLines(TUserActionsLog& log) override;
};
TOnlineLogEnvironment& OnlineLogEnvironment();

// Sends packs to the log service's upload script, in order, with one client: each as the form
// field "logfile" (application/octet-stream) beside "AppID" (the installation identifier in
// decimal). A failed request goes on with the next file; the answer "AAAAA" stops the rest.
class TLogUploader {
public:
    std::vector<std::filesystem::path> Files;
    void Upload();
};

// What the identifier request says of this program and this computer (tests replace it).
struct TIdRequestSource {
    // The program file whose version is sent ("": the running program's).
    std::filesystem::path ProgramFile;
    // The system's uname (nil: the real one); a failure sends "unknown os".
    std::function<int(struct utsname*)> Uname;
};
void SetIdRequestSource(TIdRequestSource source);

// The identifier request's body: version;99;language;system version;local IP address.
std::string IdRequestBody(const std::string& localAddress);

// "%u.%u.%u.%u" of the kernel release's first three numbers and 0, or "unknown os" when the system
// does not tell.
std::string SystemVersionText();

// The answer of the identifier script as an identifier: a decimal 32-bit integer, not 0; 0 for any
// other answer.
std::int32_t ParseInstallationID(const std::string& answer);

} // namespace services
