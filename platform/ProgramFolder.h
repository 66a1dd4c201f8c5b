#pragma once
// The program folder: where "Lib\", "Log\", "undo\", "Temp\", "Update\", "SnapShots\", "Tutorials\"
// and "conf.ini" live. It is the executable's folder when that is writable (a portable install, the
// build tree), else a per-user data folder ($XDG_DATA_HOME/valtiro, or ~/.local/share/valtiro).
// The environment variable VALTIRO_PROGRAM_DIR names it outright (tests use it).
#include <filesystem>
#include <string>

namespace platform {

// The folder every "beside the program file" path is relative to; created when missing.
std::filesystem::path ProgramFolder();

// The program folder as text with a trailing "/".
std::string ProgramFolderText();

// A sub-folder of the program folder ("Log", "undo", ...), created when missing.
std::filesystem::path ProgramSubFolder(const std::string& name);

// Replaces the program folder for the rest of the process (tests); an empty path restores the
// normal rule.
void OverrideProgramFolder(const std::filesystem::path& folder);

// The folder holding the running executable.
std::filesystem::path ExecutableFolder();

} // namespace platform
