/*
 * Works out the program's data folder anew on each call: an override first, then the environment
 * variable, then the executable's folder if writable, else a per-user one. Folders are created on
 * the way, and a failure to create one is not reported: the path comes back all the same.
 */
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace fs = std::filesystem;

namespace {
std::mutex folderLock;
fs::path overridden;

bool IsWritableFolder(const fs::path& folder) {
    std::error_code ec;
    // Adding an entry to a folder takes search permission as well as write permission, hence both
    // bits.
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path PerUserFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "valtiro";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "valtiro";
    return fs::temp_directory_path() / "valtiro";
}
} // namespace

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

fs::path ProgramFolder() {
    fs::path folder;
    {
        // The lock covers only the copy of the path, so no file system work is done while holding
        // it.
        std::lock_guard<std::mutex> guard(folderLock);
        folder = overridden;
    }
    if (folder.empty()) {
        if (const char* env = std::getenv("VALTIRO_PROGRAM_DIR"); env && *env) {
            folder = env;
        } else {
            fs::path exeFolder = ExecutableFolder();
            folder = IsWritableFolder(exeFolder) ? exeFolder : PerUserFolder();
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string ProgramFolderText() {
    std::string text = ProgramFolder().string();
    // The check keeps a folder already given with a trailing slash from ending in two.
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

fs::path ProgramSubFolder(const std::string& name) {
    fs::path folder = ProgramFolder() / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

void OverrideProgramFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    overridden = folder;
}

} // namespace platform
