// The member selection of log packs over any log text: never a crash, every path it takes from the
// log is confined to the log folder (a real, empty folder: nothing there may be taken), and the
// settings copy only leaves lines out.
#include "services/LogPacks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const std::filesystem::path& LogFolder() {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("valtiro-fuzz-logmembers-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : services::LogMemberPaths(text)) {
        const std::filesystem::path member = services::ConfinedLogMember(path, LogFolder());
        // The folder is empty: nothing may be taken from anywhere.
        if (!member.empty()) std::abort();
    }
    // The settings copy only leaves lines out.
    if (services::SettingsWithoutCredentials(text).size() > size) std::abort();
    return 0;
}
