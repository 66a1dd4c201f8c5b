#pragma once
// What the fuzz targets of the update services share: a program folder of their own in the
// temporary folder, the files in it (and beside it) that nothing from a server may touch, and the
// check that they are as they were.
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fuzzfolder {

namespace fs = std::filesystem;

// A target's working folder: "valtiro-fuzz-<name>-<pid>" in the temporary folder.
inline fs::path WorkFolder(const std::string& name) {
    return fs::temp_directory_path() / ("valtiro-fuzz-" + name + "-" + std::to_string(::getpid()));
}

inline void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::size_t EntriesOf(const fs::path& folder) {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder))
        ++entries;
    return entries;
}

// The settings file and a log of the program folder below work, and a file in a folder beside it.
inline void PlantGuarded(const fs::path& work) {
    Write(work / "program" / "conf.ini", "[Update]\n");
    Write(work / "program" / "Log" / "kept.log", "log");
    Write(work / "outside" / "precious.txt", "not ours");
}

// Aborts unless the files of PlantGuarded hold what they held and nothing came beside them.
inline void CheckGuarded(const fs::path& work) {
    if (Read(work / "program" / "conf.ini") != "[Update]\n" ||
        Read(work / "program" / "Log" / "kept.log") != "log" ||
        Read(work / "outside" / "precious.txt") != "not ours" || EntriesOf(work / "outside") != 1 ||
        EntriesOf(work / "program" / "Log") != 1)
        std::abort();
}

} // namespace fuzzfolder
