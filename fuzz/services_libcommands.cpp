// The library commands over any list: never a crash, and nothing outside the program folder's Lib\
// and Tutorials\ is touched (the settings file, the log folder and a folder beside the program
// folder keep what they hold).
#include "services/LibraryCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& Work() {
    static const fs::path folder =
        fs::temp_directory_path() / ("valtiro-fuzz-libcommands-" + std::to_string(::getpid()));
    return folder;
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program folder with a little library, and what must stay as it is.
void Prepare() {
    std::error_code error;
    fs::remove_all(Work() / "program" / "Lib", error);
    fs::remove_all(Work() / "program" / "Tutorials", error);
    Write(Work() / "program" / "Lib" / "tiles" / "a.qc3", "a");
    Write(Work() / "program" / "Lib" / "b.jpg", "b");
    Write(Work() / "program" / "Tutorials" / "t" / "v.wmv", "v");
    Write(Work() / "program" / "conf.ini", "[Update]\n");
    Write(Work() / "program" / "Log" / "kept.log", "log");
    Write(Work() / "outside" / "precious.txt", "not ours");
}

void Check() {
    if (Read(Work() / "program" / "conf.ini") != "[Update]\n" ||
        Read(Work() / "program" / "Log" / "kept.log") != "log" ||
        Read(Work() / "outside" / "precious.txt") != "not ours" ||
        !fs::is_directory(Work() / "program" / "Lib") || !fs::is_directory(Work() / "program" / "Tutorials"))
        std::abort();
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Work() / "outside"))
        ++entries;
    if (entries != 1) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int runs = 0;
    if (runs++ % 64 == 0) Prepare();
    services::RunLibraryCommandList(std::string(reinterpret_cast<const char*>(data), size),
                                    Work() / "program");
    Check();
    return 0;
}
