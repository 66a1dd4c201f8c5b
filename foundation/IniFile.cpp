/*
 * Keeps an INI file as a list of text lines and edits single lines, so comments and unknown lines
 * survive a change elsewhere. Reads and writes first go through Refresh, which reloads the list
 * when the file's stamp has changed, and then scan it with Parse; no index is kept. Changing
 * methods copy the list, alter it and hand the copy to Save, which puts it back when the disk
 * write fails. In memory the text is UTF-8, and Save restores the file's own encoding.
 */
#include "foundation/IniFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/Cp1251.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace foundation {

namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

enum class Kind { Blank, Comment, Section, Key, Other };

// The views point into the parsed line and are invalid once that line is changed or moved.
struct Parsed {
    Kind kind;
    std::string_view name;  // section or key name
    std::string_view value; // key value, trimmed and unquoted
};

Parsed Parse(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty()) return {Kind::Blank, {}, {}};
    if (t.front() == ';' || t.front() == '#') return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        // Without a closing bracket the rest of the line is the name, so "[View" opens section
        // View; text after the bracket is ignored.
        std::size_t close = t.find(']');
        std::string_view name =
            t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        return {Kind::Section, Trim(name), {}};
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {Kind::Other, {}, {}};
    std::string_view value = Trim(t.substr(eq + 1));
    // Strips one matching outer pair, which lets a value keep blanks at its ends. Nothing is cut
    // at a semicolon: "5 ; x" is the whole value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return {Kind::Key, Trim(t.substr(0, eq)), value};
}

// A line break inside a name or value would become an extra line in the file and could be read
// back as another key or section.
std::string Clean(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Accepts an optional sign, then decimal digits or hex after "$" or "0x". On failure value is left
// untouched.
bool ParseInt32(std::string_view text, std::int32_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars accepts a minus sign itself, so without this test "--5" would come out as 5.
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    std::int64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Trailing text makes the whole number invalid: "12px" is refused, not read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    std::int64_t v = negative ? -magnitude : magnitude;
    // Just unsigned hex wraps into the negative range; decimal 4294967295 fails the range test
    // below.
    if (base == 16 && !negative && v > INT32_MAX && v <= UINT32_MAX)
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); // "$FFFFFFFF" is -1
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

TIniFile::TIniFile(fs::path fileName) : fileName_(std::move(fileName)) {
    Refresh();
}

void TIniFile::Refresh() {
    const TFileStamp now = FileStampOf(fileName_);
    if (now == stamp_) return;
    // The stamp is taken before reading, so a file written during the load shows a different stamp
    // at the next call and is loaded again.
    stamp_ = now;
    Load();
}

void TIniFile::Load() {
    lines_.clear();
    cp1251_ = bom_ = lf_ = false;
    std::ifstream in(fileName_, std::ios::binary);
    // A file that cannot be opened counts as empty, and a later save then uses CRLF line ends and
    // UTF-8 without a mark.
    if (!in) return;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string bytes = buffer.str();
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bom_ = true;
        bytes.erase(0, 3);
    }
    cp1251_ = !IsValidUtf8(bytes);
    std::string text = cp1251_ ? Cp1251ToUtf8(bytes) : std::move(bytes);
    std::size_t firstLf = text.find('\n');
    // The first line break decides for the whole file, so mixed line ends become uniform at the
    // next save.
    lf_ = firstLf != std::string::npos && (firstLf == 0 || text[firstLf - 1] != '\r');
    std::size_t start = 0;
    // A final line break adds no empty line: "a", LF, "b", LF gives two lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1); // a stray CR before the line end too
        lines_.emplace_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Gives the UTF-8 lines without the byte order mark or the CP1251 conversion that Save applies.
std::string TIniFile::Text() {
    Refresh();
    std::string text;
    const char* eol = lf_ ? "\n" : "\r\n";
    for (const std::string& line : lines_) {
        text += line;
        text += eol;
    }
    return text;
}

void TIniFile::Save(std::vector<std::string> before) {
    std::string text;
    const char* eol = lf_ ? "\n" : "\r\n";
    for (const std::string& line : lines_) {
        text += line;
        text += eol;
    }
    std::string bytes = (bom_ ? "\xEF\xBB\xBF" : "") + (cp1251_ ? Utf8ToCp1251(text) : text);
    std::string error;
    if (!AtomicWriteFile(fileName_, bytes, &error)) {
        // Memory goes back to the state before the edit, so a change that never reached the disk
        // is not read back later.
        lines_ = std::move(before);
        throw EIniFileException("Unable to write to " + fileName_.string() + ": " + error);
    }
    // Taking the new stamp keeps the next Refresh from treating this write as a foreign change.
    stamp_ = FileStampOf(fileName_);
}

// The first match wins. Sections repeated under one name are all searched, and keys above the
// first header belong to no section.
int TIniFile::FindKey(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = Parse(lines_[i]);
        if (p.kind == Kind::Section)
            inSection = SameTextCI(p.name, section);
        else if (inSection && p.kind == Kind::Key && SameTextCI(p.name, key))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    Refresh();
    int i = FindKey(section, key);
    return i < 0 ? std::string(def) : std::string(Parse(lines_[static_cast<std::size_t>(i)]).value);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) {
    std::int32_t value = def;
    // The empty default does not parse, so a missing key and an unreadable number both end in def.
    if (!ParseInt32(ReadString(section, key, ""), value)) return def;
    return value;
}

// Goes by number: 2 is true, while the word "true" does not parse and gives def.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Refresh();
    std::vector<std::string> before = lines_;
    const std::string s = Clean(section), k = Clean(key), v = Clean(value);
    int at = FindKey(s, k);
    if (at >= 0) {
        std::string& line = lines_[static_cast<std::size_t>(at)];
        // The new string is complete before it is assigned, so the name view into the old line is
        // still valid while it is used.
        line = std::string(Parse(line).name) + "=" + v; // the key keeps its spelling in the file
    } else {
        // A new key goes behind the last key or unrecognised line of the first matching section,
        // ahead of its trailing blanks and comments. With "[A]", "x=1", "", "[B]" lastKey is 1 and
        // the key is inserted at index 2; in a section without keys it follows the header.
        int header = -1, lastKey = -1;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Parsed p = Parse(lines_[i]);
            if (p.kind != Kind::Section) continue;
            if (header >= 0) break;
            if (SameTextCI(p.name, s)) {
                header = lastKey = static_cast<int>(i);
                for (std::size_t j = i + 1; j < lines_.size(); ++j) {
                    Parsed q = Parse(lines_[j]);
                    if (q.kind == Kind::Section) break;
                    if (q.kind == Kind::Key || q.kind == Kind::Other) lastKey = static_cast<int>(j);
                }
            }
        }
        if (header >= 0) {
            lines_.insert(lines_.begin() + lastKey + 1, k + "=" + v);
        } else {
            if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
            lines_.push_back("[" + s + "]");
            lines_.push_back(k + "=" + v);
        }
    }
    Save(std::move(before));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) {
    Refresh();
    for (const std::string& line : lines_) {
        Parsed p = Parse(line);
        if (p.kind == Kind::Section && SameTextCI(p.name, section)) return true;
    }
    return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) {
    Refresh();
    return FindKey(section, key) >= 0;
}

// Names come in file order; of spellings that differ just in case, the first is kept.
std::vector<std::string> TIniFile::ReadSections() {
    Refresh();
    std::vector<std::string> names;
    for (const std::string& line : lines_) {
        Parsed p = Parse(line);
        if (p.kind != Kind::Section) continue;
        bool seen = false;
        for (const std::string& n : names)
            seen = seen || SameTextCI(n, p.name);
        if (!seen) names.emplace_back(p.name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) {
    Refresh();
    std::vector<std::string> keys;
    bool inSection = false;
    for (const std::string& line : lines_) {
        Parsed p = Parse(line);
        if (p.kind == Kind::Section) {
            inSection = SameTextCI(p.name, section);
        } else if (inSection && p.kind == Kind::Key) {
            bool seen = false;
            for (const std::string& k : keys)
                seen = seen || SameTextCI(k, p.name);
            if (!seen) keys.emplace_back(p.name);
        }
    }
    return keys;
}

// Removes every section of that name, each with its comments and blank lines up to the next
// header.
void TIniFile::EraseSection(std::string_view section) {
    Refresh();
    std::vector<std::string> before = lines_;
    std::vector<std::string> kept;
    bool inSection = false;
    for (std::string& line : lines_) {
        Parsed p = Parse(line);
        if (p.kind == Kind::Section) inSection = SameTextCI(p.name, section);
        if (!inSection) kept.push_back(std::move(line));
    }
    // The loop has moved the strings out of lines_, so the copy must go back even though nothing
    // was erased; the file is not written.
    if (kept.size() == before.size()) {
        lines_ = std::move(before);
        return;
    }
    lines_ = std::move(kept);
    Save(std::move(before));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    Refresh();
    std::vector<std::string> before = lines_;
    bool changed = false;
    // Searching again after each removal also catches duplicates of the key, and a single save
    // covers them all.
    for (int at = FindKey(section, key); at >= 0; at = FindKey(section, key)) {
        lines_.erase(lines_.begin() + at);
        changed = true;
    }
    if (changed) Save(std::move(before));
}

} // namespace foundation
