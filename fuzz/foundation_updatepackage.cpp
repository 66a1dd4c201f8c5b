// Unpacking update packages from damaged or hostile files: never a crash, and nothing is ever
// written but one plain file directly in the target folder.
#include "foundation/UpdatePackages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process; the process id in the name keeps parallel runs out of each other's
    // folders.
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("valtiro-fuzz-qu3-" + std::to_string(::getpid()));
        fs::create_directories(f / "target");
        return f;
    }();
    const fs::path package = folder / "package.qu3";
    const fs::path target = folder / "target";
    {
        // The inner block closes the stream, so the bytes are flushed to the file before it is
        // unpacked.
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string written = foundation::UnpackUpdatePackage(package.string(), target.string());
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "package.qu3" && name != "target") std::abort(); // written beside the target
    }
    for (const auto& entry : fs::directory_iterator(target)) {
        ++entries;
        // is_regular_file follows links, so a link to a plain file would pass it; is_symlink
        // catches that case.
        if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
        if (written.empty() || fs::path(written).filename() != entry.path().filename()) std::abort();
    }
    // A returned name must go with exactly one file; the loop has already ruled out a file without
    // a name.
    if (entries > 1 || (!written.empty() && entries != 1)) std::abort();
    std::error_code ec;
    // The folder outlives this input, so a file left here would count against the next one.
    for (const auto& entry : fs::directory_iterator(target, ec))
        fs::remove_all(entry.path(), ec);
    return 0;
}
