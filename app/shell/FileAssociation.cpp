/*
 * Builds a desktop entry and a MIME package for a file extension, writes each where its content
 * changed, and refreshes the matching desktop database. RegisterFileAssociation finds the running
 * program's path and hands it to WriteFileAssociation, which derives the file names, generates the
 * texts and runs one tool for each file written. The helpers escape every value for the place it
 * goes to: an Exec argument, a desktop string or XML. Nothing is remembered between calls; the
 * files on disk decide whether there is work.
 */
#include "app/shell/FileAssociation.h"

#include "foundation/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>

extern char** environ;

namespace app {
namespace fs = std::filesystem;

namespace {

// The name both files carry: the ProgID in lower case with "." as "-" ("valtiro-qdp").
std::string FileStem(const std::string& extension) {
    std::string stem = AssociationProgID(extension);
    for (char& c : stem) {
        if (c == '.') c = '-';
        // tolower is defined only for unsigned char values and EOF, so a byte above 0x7F, negative
        // where char is signed, has to be cast first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return stem;
}

// Drops one leading dot and lowers the case, so ".QDP" and "qdp" both give "qdp". The MIME type
// and the glob pattern are both built from this word.
std::string ExtensionWord(const std::string& extension) {
    std::string word = extension;
    if (!word.empty() && word.front() == '.') word.erase(0, 1);
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// One argument of an Exec line: in double quotes with ", `, $ and \ escaped, % doubled; then the
// string value's own escape of backslashes.
std::string QuotedExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // The percent sign is doubled because a single one starts a field code such as %f in an
        // Exec line.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // The second pass must follow the first, since it also doubles the backslashes just added: a$b
    // becomes a\$b and then a\\$b, and a single backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// A string value of the desktop entry: backslashes escaped; the texts hold no line breaks.
std::string DesktopValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        // A raw line break would end the key's line and turn the rest into a line of its own, so
        // breaks and tabs become two-character escapes.
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\r')
            value += "\\r";
        else if (c == '\t')
            value += "\\t";
        else
            value += c;
    }
    return value;
}

// Serves both element text and attribute values; the apostrophe can stay as it is because the
// attributes written here use double quotes.
std::string XmlText(const std::string& text) {
    std::string xml;
    for (char c : text) {
        switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        default: xml += c;
        }
    }
    return xml;
}

// Whether the file holds exactly the text; a missing or unreadable file differs.
bool SameContent(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() tells a read error from the normal end of the file, so a failed read counts as
    // different and the file is written again.
    return !in.bad() && stored == text;
}

// Writes the text when it differs; true when it was written.
bool WriteWhenChanged(const fs::path& path, const std::string& text) {
    // Empty text is DesktopEntryText's answer for a path it cannot express; stopping here leaves a
    // file that already exists untouched.
    if (text.empty() || SameContent(path, text)) return false;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Folders that exist already give no error, so ec is set only when the path could not be made.
    if (ec) return false;
    return foundation::AtomicWriteFile(path, text);
}

} // namespace

fs::path UserDataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share";
    // The empty path makes WriteFileAssociation return false before it touches the disk.
    return {};
}

std::string AssociationProgID(const std::string& extension) {
    return "Valtiro" + extension;
}

std::string AssociationMimeType(const std::string& extension) {
    return "application/x-valtiro-" + ExtensionWord(extension);
}

TAssociationFiles AssociationFiles(const fs::path& dataHome, const std::string& extension) {
    std::string stem = FileStem(extension);
    return {dataHome / "applications" / (stem + ".desktop"),
            dataHome / "mime" / "packages" / (stem + ".xml")};
}

std::string DesktopEntryText(const fs::path& program, const std::string& extension,
                             const std::string& description, const std::string& verbCaption) {
    if (HasControlCharacter(program.string())) return {};
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Valtiro WEB\n";
    text += "GenericName=" + DesktopValue(description) + "\n";
    if (!verbCaption.empty()) text += "Comment=" + DesktopValue(verbCaption) + "\n";
    // %f is appended outside the quoting, because QuotedExecArgument would double its percent sign
    // and the launcher would no longer put the file name there.
    text += "Exec=" + QuotedExecArgument(program.string()) + " %f\n";
    // This type has to equal the one in MimePackageText, which ties it to the file pattern; both
    // take it from AssociationMimeType. The semicolon ends an item of the list.
    text += "MimeType=" + AssociationMimeType(extension) + ";\n";
    text += "Terminal=false\n"
            "NoDisplay=false\n";
    return text;
}

std::string MimePackageText(const std::string& extension, const std::string& description) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    text += "  <mime-type type=\"" + XmlText(AssociationMimeType(extension)) + "\">\n";
    text += "    <comment>" + XmlText(description) + "</comment>\n";
    text += "    <glob pattern=\"*." + XmlText(ExtensionWord(extension)) + "\"/>\n";
    text += "  </mime-type>\n"
            "</mime-info>\n";
    return text;
}

bool RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change before the spawn.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 of the child go to /dev/null, so a tool neither reads this program's
    // input nor writes to its terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A tool missing from PATH shows up either here or as the child's exit code 127; both end in
    // false.
    if (rc != 0) return false;
    int status = 0;
    // A signal may interrupt the wait. Trying again on EINTR gets the real status and also reaps
    // the child, which would otherwise stay as a zombie.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteFileAssociation(const fs::path& dataHome, const fs::path& program, const std::string& extension,
                          const std::string& description, const std::string& verbCaption,
                          const std::string& iconSuffix) {
    (void)iconSuffix;
    if (dataHome.empty()) return false;
    TAssociationFiles files = AssociationFiles(dataHome, extension);
    bool entryWritten =
        WriteWhenChanged(files.DesktopEntry, DesktopEntryText(program, extension, description, verbCaption));
    bool packageWritten = WriteWhenChanged(files.MimePackage, MimePackageText(extension, description));
    // The tools' results are ignored: the answer speaks only of the files, which stay written even
    // when a refresh fails.
    if (entryWritten) RunTool("update-desktop-database", {files.DesktopEntry.parent_path().string()});
    // This tool takes the mime folder itself, not the packages folder inside it where the file was
    // written.
    if (packageWritten) RunTool("update-mime-database", {(dataHome / "mime").string()});
    return entryWritten || packageWritten;
}

bool RegisterFileAssociation(const std::string& extension, const std::string& description,
                             const std::string& verbCaption, const std::string& iconSuffix) {
    std::error_code ec;
    // On Linux this link leads to the running executable, so the entry gets a full path however
    // the program was started.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    return WriteFileAssociation(UserDataHome(), program, extension, description, verbCaption, iconSuffix);
}

} // namespace app
