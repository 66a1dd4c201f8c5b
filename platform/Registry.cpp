/*
 * Keeps integers in a text file that is read from disk again on each call, with nothing cached
 * between calls. Reading and writing share one scan: KeyLine tells whether the scan has entered
 * the wanted key, and ValueLine splits the entries below it. A write changes one entry in the list
 * of lines, keeps the others in their order, and passes the whole text to AtomicWriteFile.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The key of a "[key]" line, or false.
bool KeyLine(const std::string& line, std::string& key) {
    const std::string text = Trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    key = Trimmed(text.substr(1, text.size() - 2));
    return true;
}

// The name and value of a "name=value" line, or false.
bool ValueLine(const std::string& line, std::string& name, std::string& value) {
    // The split is at the first equals sign, so "a = b=c" gives the name "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    name = Trimmed(line.substr(0, equals));
    value = Trimmed(line.substr(equals + 1));
    return !name.empty();
}

} // namespace

fs::path RegistryFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A relative path would make the file depend on the working directory, so it is passed over in
    // favour of HOME.
    if (config && *config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = fs::path(home) / ".config";
    }
    return base / "ValtiroWeb" / "registry.ini";
}

bool RegistryReadInteger(const std::string& key, const std::string& name, std::int64_t& value) {
    const fs::path file = RegistryFile();
    if (file.empty()) return false;
    bool inKey = false;
    for (const std::string& line : ReadLines(file)) {
        std::string section, valueName, text;
        if (KeyLine(line, section)) {
            inKey = SameName(section, key);
        } else if (inKey && ValueLine(line, valueName, text) && SameName(valueName, name)) {
            std::int64_t parsed = 0;
            const char* end = text.data() + text.size();
            auto [at, error] = std::from_chars(text.data(), end, parsed);
            // The whole text must be a number in range: "12x" stops at the x and "" has no digits,
            // so both fail. The caller's value is set only after this check.
            if (error != std::errc() || at != end || text.empty()) return false;
            value = parsed;
            return true;
        }
    }
    return false;
}

bool RegistryWriteInteger(const std::string& key, const std::string& name, std::int64_t value) {
    const fs::path file = RegistryFile();
    if (file.empty()) return false;
    std::error_code error;
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, error)) {
        // Only the parents are made with default permissions; the last folder is made by mkdir so
        // that it has mode 0700 from the start. EEXIST is accepted because another process may
        // have made it in the meantime.
        fs::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::vector<std::string> lines = ReadLines(file);
    const std::string entry = name + "=" + std::to_string(value);
    // The value's line when there is one, else the end of the key's lines, else a new key.
    std::ptrdiff_t keyEnd = -1;
    bool inKey = false, written = false;
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        std::string section, valueName, text;
        if (KeyLine(lines[i], section)) {
            if (inKey) break;
            inKey = SameName(section, key);
            // Starts just below the key's own line, so a key without entries gets its first one
            // there.
            if (inKey) keyEnd = static_cast<std::ptrdiff_t>(i) + 1;
        } else if (inKey) {
            if (ValueLine(lines[i], valueName, text) && SameName(valueName, name)) {
                lines[i] = entry;
                written = true;
            } else if (!Trimmed(lines[i]).empty()) {
                // Blank lines do not move the insertion point: for "[A]", "x=1", "", "[B]" it
                // stays at 2, and a new entry of A lands right after "x=1", before the blank line.
                keyEnd = static_cast<std::ptrdiff_t>(i) + 1;
            }
        }
    }
    if (!written) {
        if (keyEnd >= 0) {
            lines.insert(lines.begin() + keyEnd, entry);
        } else {
            lines.push_back("[" + key + "]");
            lines.push_back(entry);
        }
    }
    std::ostringstream text;
    for (const std::string& line : lines)
        text << line << '\n';
    // The forced mode also narrows an existing file that had wider permissions.
    return AtomicWriteFile(file, text.str(), nullptr, 0600);
}

} // namespace platform
