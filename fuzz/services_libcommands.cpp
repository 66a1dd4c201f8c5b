// The library commands over any list: never a crash, and nothing outside the program folder's Lib\
// and Tutorials\ is touched (the settings file, the log folder and a folder beside the program
// folder keep what they hold).
#include "ProgramFolderFuzz.h"
#include "services/LibraryCommands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using fuzzfolder::Write;

const fs::path& Work() {
    static const fs::path folder = fuzzfolder::WorkFolder("libcommands");
    return folder;
}

// A program folder with a little library, and what must stay as it is.
void Prepare() {
    std::error_code error;
    fs::remove_all(Work() / "program" / "Lib", error);
    fs::remove_all(Work() / "program" / "Tutorials", error);
    Write(Work() / "program" / "Lib" / "tiles" / "a.qc3", "a");
    Write(Work() / "program" / "Lib" / "b.jpg", "b");
    Write(Work() / "program" / "Tutorials" / "t" / "v.wmv", "v");
    fuzzfolder::PlantGuarded(Work());
}

void Check() {
    fuzzfolder::CheckGuarded(Work());
    if (!fs::is_directory(Work() / "program" / "Lib") || !fs::is_directory(Work() / "program" / "Tutorials"))
        std::abort();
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
