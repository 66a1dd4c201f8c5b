#pragma once
// The project file type in the desktop's shell: a desktop entry that opens "*.qdp" files with this
// program and a shared-mime-info package that names the type, both in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). A file is written (atomically) only when its content
// differs from what is there; a missing file counts as different. The desktop's caches are
// refreshed only for what was written: `update-desktop-database` for the entry,
// `update-mime-database` for the package (found on PATH; a missing tool is skipped).
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The files of one association.
struct TAssociationFiles {
    std::filesystem::path DesktopEntry; // <data>/applications/<name>.desktop
    std::filesystem::path MimePackage;  // <data>/mime/packages/<name>.xml
};

// The user's data folder: $XDG_DATA_HOME when set and absolute, else $HOME/.local/share.
std::filesystem::path UserDataHome();

// The type's identifier for an extension: "Valtiro" + extension (".qdp" -> "Valtiro.qdp").
std::string AssociationProgID(const std::string& extension);
// The MIME type of an extension (".qdp" -> "application/x-valtiro-qdp").
std::string AssociationMimeType(const std::string& extension);
TAssociationFiles AssociationFiles(const std::filesystem::path& dataHome, const std::string& extension);

// The texts the two files hold. The program path goes into Exec quoted as the desktop entry
// format asks ("<program>" %f); a path holding a control character gives "" (no entry is written).
std::string DesktopEntryText(const std::filesystem::path& program, const std::string& extension,
                             const std::string& description, const std::string& verbCaption);
std::string MimePackageText(const std::string& extension, const std::string& description);

// Writes the two files under the data folder for the program and refreshes the caches of what was
// written. Answers whether any file was written. Folders that cannot be made are skipped without
// a message. The icon suffix (",0") names an icon inside the program file, which has no meaning
// here; it is accepted and unused.
bool WriteFileAssociation(const std::filesystem::path& dataHome, const std::filesystem::path& program,
                          const std::string& extension, const std::string& description,
                          const std::string& verbCaption, const std::string& iconSuffix);

// The same for the running program in the user's data folder.
bool RegisterFileAssociation(const std::string& extension, const std::string& description,
                             const std::string& verbCaption, const std::string& iconSuffix);

// Runs a program found on PATH with the arguments (no shell), its output discarded, and waits for
// it. False when it could not be started or did not exit with 0.
bool RunTool(const std::string& program, const std::vector<std::string>& arguments);

} // namespace app
