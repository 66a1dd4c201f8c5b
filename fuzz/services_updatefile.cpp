// The offline update over any file: never a crash, and nothing is written outside the program
// folder's Lib\ and Tutorials\ (the settings file, the log folder and a folder beside the program
// folder keep what they hold).
#include "services/OfflineUpdate.h"
#include "services/Registration.h"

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
        fs::temp_directory_path() / ("valtiro-fuzz-updatefile-" + std::to_string(::getpid()));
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

std::size_t EntriesOf(const fs::path& folder) {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder))
        ++entries;
    return entries;
}

services::TRemoteFS& Source() {
    static services::TRemoteFS* source = [] {
        services::RegisterServicesClasses();
        Write(Work() / "program" / "conf.ini", "[Update]\n");
        Write(Work() / "program" / "Log" / "kept.log", "log");
        Write(Work() / "outside" / "precious.txt", "not ours");
        auto* made = foundation::TBaseObject::New<services::TRemoteFS>(nullptr);
        made->UpdateMode = services::UpdateDisabled;
        made->SetLocalRoot((Work() / "program").string());
        return made;
    }();
    return *source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    services::TRemoteFS& source = Source();
    static int runs = 0;
    if (runs++ % 64 == 0) {
        std::error_code error;
        fs::remove_all(Work() / "program" / "Lib", error);
        fs::remove_all(Work() / "program" / "Tutorials", error);
    }
    const fs::path file = Work() / "update.dat";
    Write(file, std::string(reinterpret_cast<const char*>(data), size));
    {
        services::TLocalUpdater updater;
        updater.InstallFromFile(file.string(), source);
    }
    if (Read(Work() / "program" / "conf.ini") != "[Update]\n" ||
        Read(Work() / "program" / "Log" / "kept.log") != "log" ||
        Read(Work() / "outside" / "precious.txt") != "not ours" || EntriesOf(Work() / "outside") != 1 ||
        EntriesOf(Work() / "program" / "Log") != 1)
        std::abort();
    // Only Lib, Tutorials, conf.ini and Log are in the program folder.
    for (const auto& entry : fs::directory_iterator(Work() / "program")) {
        const std::string name = entry.path().filename().string();
        if (name != "Lib" && name != "Tutorials" && name != "conf.ini" && name != "Log") std::abort();
    }
    return 0;
}
