#pragma once
// INI settings files read and written the way the Windows profile functions do it: "[Section]" lines
// and "Key=Value" lines, section and key names compared without regard to case, values trimmed of
// blanks (and of one pair of enclosing quotes) on reading, the first occurrence of a section or key
// winning. Every write goes to the disk at once, through an atomic save; the rest of the file -
// comments (";" or "#" lines), blank lines, unknown sections and keys, their order and spelling - is
// kept as it was.
//
// The text is UTF-8 in memory. A file that is not valid UTF-8 is read as Windows-1251 and written
// back in it; new files are UTF-8. The file's line ends (CR LF or LF) are kept; new files get CR LF.
// A change made to the file by another program is seen on the next read or write.
#include "foundation/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A write could not reach the file.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return fileName_; }

    // The stored value, or def when the section or key is absent.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def);
    // A decimal integer (or hexadecimal with "$" or "0x"), def when absent or not a 32-bit integer.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
    // ReadInteger(..., def ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def);

    // Sets a value (replacing the first occurrence of the key, else adding it at the end of the
    // section, else adding the section at the end of the file) and saves the file. Line breaks in
    // names and values become blanks, so a value can never start a line of its own. Throws
    // EIniFileException when the file cannot be written; the file on disk is then unchanged.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view key);
    // Section names in file order, each once.
    std::vector<std::string> ReadSections();
    // Key names of a section in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section);
    // Removes every occurrence of the section with its lines (up to the next section), and saves.
    void EraseSection(std::string_view section);
    // Removes every occurrence of the key in the section, and saves.
    void DeleteKey(std::string_view section, std::string_view key);

    // The file's text as it would be written now (UTF-8).
    std::string Text();

private:
    void Refresh();
    void Load();
    // Writes lines_; on failure puts `before` back and throws.
    void Save(std::vector<std::string> before);
    // Index of the first key line of section/key, or -1.
    int FindKey(std::string_view section, std::string_view key) const;

    std::filesystem::path fileName_;
    std::vector<std::string> lines_;
    bool cp1251_ = false;
    bool bom_ = false;
    bool lf_ = false;
    TFileStamp stamp_; // what the file on disk was when last read or written
};

} // namespace foundation
