// Settings files as they come from disk: never a crash, and the text the reader would write back
// reads again to the same text (the reader keeps everything it does not understand). (Writing
// values saves the file durably each time, too slow for a fuzz run: the unit tests cover it.)
#include "foundation/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path WorkFile(const char* name) {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("valtiro-fuzz-ini-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder / name;
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = WorkFile("conf.ini");
    WriteFile(file, text);
    try {
        foundation::TIniFile ini(file);
        std::string written = ini.Text();
        for (const std::string& section : ini.ReadSections())
            for (const std::string& key : ini.ReadSection(section)) {
                (void)ini.ReadString(section, key, "");
                (void)ini.ReadInteger(section, key, 0);
                (void)ini.ReadBool(section, key, false);
            }
        // The text it would write is a fixed point of reading.
        const std::filesystem::path again = WorkFile("again.ini");
        // Written as UTF-8 with a byte order mark, as a saved file is (Text() holds neither).
        WriteFile(again, "\xEF\xBB\xBF" + written);
        foundation::TIniFile reread(again);
        if (reread.Text() != written) std::abort();
    } catch (const foundation::EIniFileException&) {
        // Reported, never a crash.
    }
    return 0;
}
