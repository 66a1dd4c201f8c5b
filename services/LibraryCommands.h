#pragma once
// The library commands of the catalogue server: at every start a worker thread asks the server's
// script ("libmod.php") for a short list of folder and file operations and carries them out
// below the program folder's Lib\ and Tutorials\, before the catalogue listing is requested.
//
// The list is UTF-8 text, one command per line (CR LF, LF or CR), fields split at ";" like log
// lines; the command is compared without regard to case:
//
//   mkdir;<path>            creates the folder (its parent must exist)
//   rmdir;<path>            deletes the folder with everything in it (a link is deleted as a link)
//   del;<path>              deletes the file
//   move;<old>;<new>        renames or moves the file or folder (never over an existing one)
//
// A line with another command, too few fields, or that is not UTF-8 is ignored. A path must be
// confined (relative, plain names, no "..") and lie strictly below Lib\ or Tutorials\ (which are
// never touched themselves); any other path is refused and its command skipped. Each command done
// or refused is logged under LOG_UPDATE.
#include "services/FSHttp.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace services {

// Carries out a command list below the program folder (see above).
void RunLibraryCommandList(const std::string& text, const std::filesystem::path& programFolder);

// The thread of one run: takes the update lock, GETs the script (once more after a read time-out),
// carries out the commands, releases the lock and posts the message, also after an error (post
// runs on the worker thread: the receiver hands the message to the UI thread). A run that is
// stopped (its source goes) posts nothing.
class TLibModifier {
public:
    TLibModifier(std::string url, const TFSHttp& settings, std::filesystem::path programFolder,
                 unsigned message, std::function<void(unsigned)> post);
    ~TLibModifier(); // stops a running request and waits
    TLibModifier(const TLibModifier&) = delete;
    TLibModifier& operator=(const TLibModifier&) = delete;

    bool Busy() const { return busy_.load(); }
    bool Finished() const { return finished_.load(); }
    void Join();

private:
    void Execute();
    std::string url_;
    TProxyParams proxy_;
    int readTimeoutMs_;
    std::filesystem::path folder_;
    unsigned message_;
    std::function<void(unsigned)> post_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace services
