// The offline update over any file: never a crash, and nothing is written outside the program
// folder's Lib\ and Tutorials\ (the settings file, the log folder and a folder beside the program
// folder keep what they hold).
#include "ProgramFolderFuzz.h"
#include "services/OfflineUpdate.h"
#include "services/Registration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using fuzzfolder::Write;

const fs::path& Work() {
    static const fs::path folder = fuzzfolder::WorkFolder("updatefile");
    return folder;
}

services::TRemoteFS& Source() {
    static services::TRemoteFS* source = [] {
        services::RegisterServicesClasses();
        fuzzfolder::PlantGuarded(Work());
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
    fuzzfolder::CheckGuarded(Work());
    // Only Lib, Tutorials, conf.ini and Log are in the program folder.
    for (const auto& entry : fs::directory_iterator(Work() / "program")) {
        const std::string name = entry.path().filename().string();
        if (name != "Lib" && name != "Tutorials" && name != "conf.ini" && name != "Log") std::abort();
    }
    return 0;
}
