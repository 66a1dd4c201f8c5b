/*
 * Helpers for text, numbers, paths and program versions. Functions that work by character walk
 * UTF-8 through ForEachChar, so a multi-byte letter is handled whole. Numbers share one
 * process-wide decimal separator: parsing turns it into "." for from_chars, and formatting turns
 * the "." of to_chars back through Localize. GetFileVersion picks the ELF or PE reader by the
 * file's first bytes; both end in ProductVersion and answer 0 for what they cannot follow. The
 * version note emitted here is what the ELF reader looks for, so the two must change together.
 */
#include "foundation/StrUtils.h"

#include "foundation/Cp1251.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_set>

#ifndef VALTIRO_VERSION_MAJOR
// Fallbacks for a build that passes no version. Only the major number is tested, so a build that
// defines it must define the other three too.
#define VALTIRO_VERSION_MAJOR 0
#define VALTIRO_VERSION_MINOR 0
#define VALTIRO_VERSION_PATCH 0
#define VALTIRO_VERSION_TWEAK 0
#endif

namespace foundation {

const std::string& SharedText(const std::string& text) {
    // A load asks for the same few texts (captions, class names) again and again: each thread
    // keeps the last ones it was given, which are never freed nor changed, and looks there before
    // it takes the lock.
    constexpr std::size_t recentSlots = 8;
    // These are pointers into the shared set, so a hit costs at most eight comparisons and no
    // lock.
    thread_local const std::string* recent[recentSlots] = {};
    thread_local std::size_t nextSlot = 0;
    for (const std::string* known : recent)
        if (known && *known == text) return *known;
    static std::mutex mutex;
    // Allocated and not deleted, so the references handed out stay valid even while static objects
    // are destroyed at exit.
    static auto* texts = new std::unordered_set<std::string>; // its nodes never move
    const std::string* shared = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        shared = &*texts->insert(text).first;
    }
    recent[nextSlot] = shared;
    // The slots form a ring: once all eight are filled, the oldest entry is overwritten.
    nextSlot = (nextSlot + 1) % recentSlots;
    return *shared;
}

namespace fs = std::filesystem;

// The version note of every program linked with this library: an ELF note of the owner "Valtiro"
// whose content is the fixed part of a version resource, so GetFileVersion reads the program file's
// own version where the format keeps notes.
namespace {
// Written into the note below and compared again in ElfFileVersion.
constexpr std::uint32_t versionNoteType = 1;
template <std::size_t N>
constexpr std::uint32_t NameWord(const char (&text)[N], std::size_t at) {
    // Packs up to four characters, lowest byte first. The literal's closing zero is not counted,
    // so missing characters stay 0: "Valtiro" at 4 leaves "iro" and gives 0x006F7269.
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && at + i < N - 1; ++i)
        word |= std::uint32_t(static_cast<unsigned char>(text[at + i])) << (8 * i);
    return word;
}
} // namespace

extern "C" {
// The attribute keeps the array in the program although no code refers to it. Its 18 words are
// three of note header, two of name (8 bytes) and 13 of record (52 bytes), so the sizes in the
// first two words must follow any change of layout. Each version word holds two 16-bit parts: 2
// and 5 give 0x00020005.
[[gnu::used, gnu::section(".note.valtiro.version")]] alignas(4) extern const std::uint32_t
    valtiro_version_note[3 + 2 + 13] = {
        8u,  // the owner's name with its terminating zero
        52u, // the record
        versionNoteType,
        NameWord("Valtiro", 0),
        NameWord("Valtiro", 4),
        0xFEEF04BDu,
        0x00010000u,
        (VALTIRO_VERSION_MAJOR << 16) | VALTIRO_VERSION_MINOR,
        (VALTIRO_VERSION_PATCH << 16) | VALTIRO_VERSION_TWEAK,
        (VALTIRO_VERSION_MAJOR << 16) | VALTIRO_VERSION_MINOR,
        (VALTIRO_VERSION_PATCH << 16) | VALTIRO_VERSION_TWEAK,
        0x3Fu,
        0u,
        0u,
        1u, // an application
        0u,
        0u,
        0u,
};
}

// --- Decimal separators ---------------------------------------------------------------------------

namespace {

std::atomic<char>& SeparatorCell() {
    // The C locale is asked once, at the first use. A later setlocale has no effect here; such a
    // change has to go through SetDecimalSeparator. A locale without a separator gives ".".
    static std::atomic<char> cell{[] {
        const std::lconv* conv = std::localeconv();
        char c = conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
        return c;
    }()};
    return cell;
}

} // namespace

char DecimalSeparator() {
    // Relaxed order is enough, since the character stands alone and no other data is published
    // with it.
    return SeparatorCell().load(std::memory_order_relaxed);
}

std::optional<char> ForeignDecimalSeparator() {
    char local = DecimalSeparator();
    if (local == ',') return '.';
    if (local == '.') return ',';
    // With any other local separator there is no single counterpart, and TryTextToFloat then
    // parses the text unchanged.
    return std::nullopt;
}

void SetDecimalSeparator(char separator) {
    SeparatorCell().store(separator, std::memory_order_relaxed);
}

// --- Splitting, quoting ---------------------------------------------------------------------------

namespace {

// Calls f(code, begin, length) for each character; a malformed byte is one character of its own.
template <class F>
void ForEachChar(std::string_view text, F f) {
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char c = DecodeUtf8At(text, pos);
        // Unicode ends at U+10FFFF, so moving a malformed byte's code beyond it keeps the byte
        // from matching a real character with the same number.
        f(c.valid ? c.code : char32_t(0x110000 + c.code), pos, c.length);
        // The walk relies on the decoded length being at least 1, also for a malformed byte; a
        // length of 0 would never end.
        pos += c.length;
    }
}

bool InCharSet(std::string_view chars, char32_t code) {
    bool found = false;
    ForEachChar(chars, [&](char32_t c, std::size_t, std::size_t) { found = found || c == code; });
    return found;
}

} // namespace

TStringList SplitString(std::string_view separator, std::string_view text) {
    TStringList list;
    if (text.empty()) return list;
    if (separator.empty()) {
        list.emplace_back(text);
        return list;
    }
    std::size_t start = 0;
    // The loop stops once the text is used up, so a closing separator adds no empty piece: with
    // ";" the text "a;b;" gives "a" and "b", while "a;;b" gives "a", "" and "b". State texts,
    // whose fields each end in ";", depend on this.
    while (start < text.size()) {
        std::size_t hit = text.find(separator, start);
        if (hit == std::string_view::npos) {
            list.emplace_back(text.substr(start));
            break;
        }
        list.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    return list;
}

// Unlike SplitString, the rest after the last separator is kept even when empty: "a," cut at ","
// gives "a" and "", and an empty text gives one empty piece.
TStringList SplitByChars(std::string_view chars, std::string_view text) {
    TStringList list;
    std::size_t start = 0;
    ForEachChar(text, [&](char32_t c, std::size_t pos, std::size_t length) {
        if (InCharSet(chars, c)) {
            list.emplace_back(text.substr(start, pos - start));
            start = pos + length;
        }
    });
    list.emplace_back(text.substr(start));
    return list;
}

// Quote marks switch quoting on and off and are not copied, and a separator inside them is plain
// text: a;"b;c" cut at ";" gives a and b;c. Quotes may also open in the middle of a piece.
TStringList SplitQuoted(std::string_view text, char separator) {
    TStringList list;
    std::string piece;
    bool quoting = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == separator && !quoting) {
            list.push_back(std::move(piece));
            // A string that was moved from has an unspecified value, so it is emptied before the
            // next piece is collected.
            piece.clear();
        } else if (c == '"') {
            if (!quoting) {
                quoting = true;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                // Inside quotes a doubled mark stands for one mark; skipping the second keeps it
                // from closing the quotes.
                piece += '"';
                ++i;
            } else {
                quoting = false;
            }
        } else if (c == '$' && i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'n') {
            // The three characters $\n stand for a line break, inside quotes and outside them.
            piece += "\r\n";
            i += 2;
        } else {
            piece += c;
        }
    }
    if (!text.empty() && text.back() != separator) list.push_back(std::move(piece));
    return list;
}

// Doubles each quote mark so that SplitQuoted can tell it from the closing one: a"b becomes
// "a""b".
std::string QuoteAndEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\r' || c == '\n')
            out += "$\\n";
        else
            out += c;
    }
    out += '"';
    return out;
}

// --- Characters and case --------------------------------------------------------------------------

std::string ReplaceChars(std::string_view text, std::string_view chars, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    ForEachChar(text, [&](char32_t c, std::size_t pos, std::size_t length) {
        if (InCharSet(chars, c))
            out += replacement;
        else
            out += text.substr(pos, length);
    });
    return out;
}

// Matches do not overlap, as the search resumes behind each hit: "aa" occurs twice in "aaaa". An
// empty sub is refused first, because it would match at the same place forever.
std::size_t CountOccurrences(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t hit = text.find(sub); hit != std::string_view::npos;
         hit = text.find(sub, hit + sub.size()))
        ++count;
    return count;
}

// Answers a byte position counted from 1, so that 0 can mean no match: "LO" in "hello" gives 4. An
// empty sub gives 1.
std::size_t PosNoCase(std::string_view sub, std::string_view text) {
    std::size_t hit = UpperCaseText(text).find(UpperCaseText(sub));
    return hit == std::string::npos ? 0 : hit + 1;
}

std::string CapitalizeFirst(std::string_view text) {
    if (text.empty()) return {};
    // Cutting at the decoded length keeps a multi-byte first letter in one piece: "hELLO" becomes
    // "Hello".
    Utf8Char first = DecodeUtf8At(text, 0);
    return UpperCaseText(text.substr(0, first.length)) + LowerCaseText(text.substr(first.length));
}

namespace {

// Latin forms of А..Я (U+0410..U+042F); the small letters take the same forms in lower case.
constexpr std::array<const char*, 32> kLatinCapitals = {
    "A", "B", "V", "G", "D", "E", "J", "Z",  "I",  "I",  "K",  "L", "M",  "N", "O",  "P",
    "R", "S", "T", "U", "F", "H", "C", "CH", "SH", "SH", "TZ", "I", "MZ", "E", "YU", "YA",
};
// Both tables are indexed by the distance from the first letter of their range, so each needs all
// 32 entries in code order.
constexpr std::array<const char*, 32> kLatinSmalls = {
    "a", "b", "v", "g", "d", "e", "j", "z",  "i",  "i",  "k",  "l", "m",  "n", "o",  "p",
    "r", "s", "t", "u", "f", "h", "c", "ch", "sh", "sh", "tz", "i", "mz", "e", "yu", "ya",
};

} // namespace

// The result cannot be turned back, since letters share forms: И and Й both give "I", Ш and Щ both
// "SH". Ё and ё lie outside the two ranges and are handled apart. Characters without a rule,
// malformed bytes among them, are copied unchanged.
std::string Transliterate(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachChar(text, [&](char32_t c, std::size_t pos, std::size_t length) {
        if (c >= 0x0410 && c <= 0x042F)
            out += kLatinCapitals[c - 0x0410];
        else if (c >= 0x0430 && c <= 0x044F)
            out += kLatinSmalls[c - 0x0430];
        else if (c == 0x0401)
            out += "YO";
        else if (c == 0x0451)
            out += "yo";
        else if (c == ' ')
            out += '_';
        else
            out += text.substr(pos, length);
    });
    return out;
}

std::string ToIdentifier(std::string_view text) {
    std::string latin = Transliterate(text);
    std::string out;
    out.reserve(latin.size());
    // Walks by character, so a foreign letter of several bytes becomes one underscore rather than
    // several. A leading digit is kept: "3 дом" gives "3_dom".
    ForEachChar(latin, [&](char32_t c, std::size_t, std::size_t) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        out += keep ? static_cast<char>(c) : '_';
    });
    return out;
}

// --- Numbers --------------------------------------------------------------------------------------

bool TryLocalTextToFloat(std::string_view text, double& value) {
    // Read once, so that the whole text is judged by one separator even if another thread changes
    // it meanwhile.
    const char local = DecimalSeparator();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    // Check the form ourselves ([sign] digits [sep digits] [e [sign] digits], at least one mantissa
    // digit), then hand a normalised copy to from_chars, which knows neither "+" nor our separator.
    std::string normal;
    normal.reserve(text.size());
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    // Counts the digits on both sides of the separator together, so with a local "," both ",5" and
    // "5," pass, while "," alone fails below.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        normal += text[i++], ++digits;
    if (i < text.size() && text[i] == local) {
        normal += '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            normal += text[i++], ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        std::size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            normal += text[i++], ++expDigits;
        if (expDigits == 0) return false;
    }
    // Whatever is left over spoils the number: "5 cm" is refused, not read as 5.
    if (i != text.size()) return false;
    double parsed = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // Numbers out of range, such as 1e999, are refused here. The caller's value is written only
    // after this last check, so a failure leaves it untouched.
    if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool TryTextToFloat(std::string_view text, double& value) {
    if (text.empty() || text == "-") return false;
    std::optional<char> foreign = ForeignDecimalSeparator();
    if (!foreign) return TryLocalTextToFloat(text, value);
    // With a local "," the text "1.5" becomes "1,5" and parses to 1.5. Grouped digits do not pass:
    // "1,234.5" turns into "1,234,5", and the second separator is left over.
    std::string local(text);
    for (char& c : local)
        if (c == *foreign) c = DecimalSeparator();
    return TryLocalTextToFloat(local, value);
}

bool TryTextToFloatExt(std::string_view text, float& value) {
    double parsed = 0;
    if (!TryTextToFloat(text, parsed)) return false;
    float narrow = static_cast<float>(parsed);
    // A number can fit a double and still exceed a float, as 1e39 does; it is refused instead of
    // becoming infinity.
    if (!std::isfinite(narrow)) return false;
    value = narrow;
    return true;
}

namespace {

// Meant for the output of to_chars, which holds at most one "." and no digit grouping, so
// replacing each "." touches only the decimal separator.
std::string Localize(std::string text) {
    const char local = DecimalSeparator();
    if (local != '.')
        for (char& c : text)
            if (c == '.') c = local;
    return text;
}

} // namespace

std::string FloatToText(double value) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double.
    // That fits easily into 64 characters, so the "0" below is only a fallback.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    return Localize(std::string(buffer, end));
}

std::string FormatFixed(double value, int decimals) {
    // The same digits as printf's "%.*f", without depending on the C locale's separator.
    if (decimals < 0) decimals = 0;
    // The 330 also covers the sign and the point, with some room to spare.
    std::string text(static_cast<std::size_t>(decimals) + 330, '\0'); // 309 integer digits at most
    auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    text.resize(static_cast<std::size_t>(end - text.data()));
    // A value that rounds to zero shows no sign: a box resting on the floor stands at "0,0", not
    // at the "-0,0" of a rounding error below it.
    if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
    return Localize(std::move(text));
}

// --- Paths ----------------------------------------------------------------------------------------

namespace {
bool IsSlash(char c) {
    return c == '/' || c == '\\';
}
} // namespace

std::string StripFileExt(std::string_view path) {
    // Searches from the end and stops at the first slash, so a dot in a folder name is no
    // extension: "a.b/c" stays whole, while "a/b.c.d" gives "a/b.c".
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsSlash(path[i])) break;
        if (path[i] == '.') return std::string(path.substr(0, i));
    }
    return std::string(path);
}

std::string IncludeTrailingBackslash(std::string_view path) {
    std::string out(path);
    // An empty path stays empty, since a lone backslash would name the root.
    if (!out.empty() && out.back() != '\\') out += '\\';
    return out;
}

std::string ExcludeTrailingSlash(std::string_view path) {
    // Takes off one slash of either kind, not a run of them: "a//" gives "a/".
    if (!path.empty() && IsSlash(path.back())) path.remove_suffix(1);
    return std::string(path);
}

std::string ToBackslashPath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string ToSlashPath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// --- Files ----------------------------------------------------------------------------------------

namespace {

// The same signature, structure version and size as in valtiro_version_note above; a change there
// must be made here too.
constexpr std::uint32_t fixedRecordSignature = 0xFEEF04BDu;
constexpr std::uint32_t fixedRecordVersion = 0x00010000u;
constexpr std::size_t fixedRecordSize = 52;

// Reads pieces of a file by offset; a piece past the end (or a failed read) is empty.
class TPieceReader {
public:
    explicit TPieceReader(const fs::path& file) : in_(file, std::ios::binary) {}
    explicit operator bool() const { return static_cast<bool>(in_); }
    std::string Read(std::uint64_t offset, std::uint64_t size) {
        constexpr std::uint64_t limit = 1 << 20; // no piece we read is larger
        // Sizes come from the file being read, so a damaged header could otherwise ask for a huge
        // buffer.
        if (size == 0 || size > limit) return {};
        // An earlier read past the end leaves the stream in a failed state, in which seeking and
        // reading would fail as well.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        std::string piece(static_cast<std::size_t>(size), '\0');
        if (!in_.read(piece.data(), static_cast<std::streamsize>(size))) return {};
        return piece;
    }

private:
    std::ifstream in_;
};

// A little-endian number of the piece; 0 past its end.
std::uint64_t NumberAt(const std::string& piece, std::uint64_t at, int bytes) {
    // Answering 0 lets the callers read fields from a short or empty piece without checking first;
    // the signature tests then fail on the 0.
    if (at + bytes > piece.size()) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(piece[at + i])) << (8 * i);
    return value;
}

// The product version of a fixed version record; 0 when the piece is none.
std::uint64_t ProductVersion(const std::string& record) {
    if (record.size() < 24 || NumberAt(record, 0, 4) != fixedRecordSignature ||
        NumberAt(record, 4, 4) != fixedRecordVersion)
        return 0;
    return NumberAt(record, 16, 4) << 32 | NumberAt(record, 20, 4);
}

// A program file of ours (ELF, little-endian): the record is the content of the note of the owner
// "Valtiro" in a note section.
std::uint64_t ElfFileVersion(TPieceReader& file, const std::string& header) {
    // Byte 4 tells the width (1 for 32 bits, 2 for 64) and byte 5 the byte order (1 for
    // little-endian). The caller passes a full 64-byte header, so both can be indexed directly.
    const bool wide = header[4] == 2;
    if ((header[4] != 1 && !wide) || header[5] != 1) return 0;
    const std::uint64_t sections = NumberAt(header, wide ? 0x28 : 0x20, wide ? 8 : 4);
    const std::uint64_t entrySize = NumberAt(header, wide ? 0x3A : 0x2E, 2);
    const std::uint64_t count = NumberAt(header, wide ? 0x3C : 0x30, 2);
    // Entries smaller than the standard section header would not contain the fields read below.
    if (sections == 0 || entrySize < (wide ? 64u : 40u)) return 0;
    const std::string table = file.Read(sections, entrySize * count);
    constexpr std::uint64_t noteSection = 7;
    for (std::uint64_t i = 0; i < count && !table.empty(); ++i) {
        const std::uint64_t entry = i * entrySize;
        if (NumberAt(table, entry + 4, 4) != noteSection) continue;
        const std::string notes = file.Read(NumberAt(table, entry + (wide ? 24 : 16), wide ? 8 : 4),
                                            NumberAt(table, entry + (wide ? 32 : 20), wide ? 8 : 4));
        // Names and contents are padded to 4 bytes, or to 8 when the section says so: at 4, a size
        // of 5 takes up 8.
        const std::uint64_t align = NumberAt(table, entry + (wide ? 48 : 32), wide ? 8 : 4) == 8 ? 8 : 4;
        auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
        for (std::uint64_t at = 0; at + 12 <= notes.size();) {
            const std::uint64_t nameSize = NumberAt(notes, at, 4);
            const std::uint64_t contentSize = NumberAt(notes, at + 4, 4);
            const std::uint64_t content = at + 12 + padded(nameSize);
            // The sizes are 32-bit numbers added in 64 bits, so the sum cannot wrap around; a note
            // that runs past the section ends the walk.
            if (content + contentSize > notes.size()) break;
            // The stored name includes its closing zero, which is why eight bytes are compared for
            // seven letters.
            if (nameSize == 8 && notes.compare(at + 12, 8, std::string("Valtiro", 8)) == 0 &&
                NumberAt(notes, at + 8, 4) == versionNoteType && contentSize >= fixedRecordSize)
                return ProductVersion(notes.substr(content, contentSize));
            // Moves on by at least the 12 header bytes, so notes with empty names and contents
            // cannot stall the loop.
            at = content + padded(contentSize);
        }
    }
    return 0;
}

// A Windows program file (PE): the record follows the key of the first version resource (type 16)
// in the resource section.
std::uint64_t PeFileVersion(TPieceReader& file, const std::string& dosHeader) {
    // The DOS header keeps the offset of the PE header at 0x3C. The 24 bytes read there are the
    // signature and the file header, with the section count at 6 and the optional header's size at
    // 20.
    const std::uint64_t pe = NumberAt(dosHeader, 0x3C, 4);
    const std::string headers = file.Read(pe, 24);
    if (NumberAt(headers, 0, 4) != 0x00004550u) return 0; // "PE\0\0"
    const std::uint64_t sectionCount = NumberAt(headers, 6, 2);
    const std::uint64_t optionalSize = NumberAt(headers, 20, 2);
    const std::string optional = file.Read(pe + 24, optionalSize);
    const std::uint64_t magic = NumberAt(optional, 0, 2);
    if (magic != 0x10B && magic != 0x20B) return 0;
    // The data directories start at 112 in the 64-bit format and at 96 in the 32-bit one, with
    // their number in the four bytes before. The resource directory is the third 8-byte entry,
    // hence at least 3 entries and the offset of 16.
    const std::uint64_t directories = magic == 0x20B ? 112 : 96;
    if (NumberAt(optional, directories - 4, 4) < 3) return 0; // no resource directory
    const std::uint64_t resourceRva = NumberAt(optional, directories + 16, 4);
    const std::string sections = file.Read(pe + 24 + optionalSize, 40 * sectionCount);
    // The file offset of a virtual address; 0 when no section holds it.
    auto offsetOf = [&](std::uint64_t rva) -> std::uint64_t {
        for (std::uint64_t at = 0; at + 40 <= sections.size(); at += 40) {
            const std::uint64_t start = NumberAt(sections, at + 12, 4);
            // A section can be larger in memory than in the file or the reverse, so the larger
            // size decides whether it holds the address. With a start of 0x3000 stored at 0x1200,
            // the address 0x3010 gives 0x1210.
            const std::uint64_t size =
                std::max(NumberAt(sections, at + 8, 4), NumberAt(sections, at + 16, 4));
            if (rva >= start && rva < start + size) return NumberAt(sections, at + 20, 4) + (rva - start);
        }
        return 0;
    };
    const std::uint64_t resources = offsetOf(resourceRva);
    if (resources == 0) return 0;
    // Down the three levels of the tree (type, name, language): the version type, then the first.
    std::uint64_t node = 0;
    // Offsets in the tree count from the start of the resources. The fixed three rounds also end
    // the descent in a damaged file whose nodes point back at each other.
    for (int level = 0; level < 3; ++level) {
        const std::string directory = file.Read(resources + node, 16);
        const std::uint64_t entries = NumberAt(directory, 12, 2) + NumberAt(directory, 14, 2);
        const std::string list = file.Read(resources + node + 16, 8 * entries);
        std::uint64_t next = 0;
        bool found = false;
        for (std::uint64_t e = 0; e < entries && !list.empty() && !found; ++e) {
            const std::uint64_t id = NumberAt(list, 8 * e, 4);
            if (level == 0 && id != 16) continue; // a named type, or not the version type
            next = NumberAt(list, 8 * e + 4, 4);
            found = true;
        }
        // The high bit marks a further directory: the first two levels must lead to one and the
        // third to a data entry, otherwise the tree is not the expected one.
        const bool subdirectory = (next & 0x80000000u) != 0;
        if (!found || subdirectory != (level < 2)) return 0;
        node = next & 0x7FFFFFFFu;
    }
    const std::string data = file.Read(resources + node, 8);
    // Unlike the offsets in the tree, the data entry holds a virtual address, so it has to go
    // through the section table again.
    const std::uint64_t info = offsetOf(NumberAt(data, 0, 4));
    if (info == 0) return 0;
    // VS_VERSIONINFO: its length, the record's length, its type, the key "VS_VERSION_INFO" in
    // UTF-16 with its zero, padding to four bytes, the record.
    const std::string block = file.Read(info, 40 + fixedRecordSize);
    if (NumberAt(block, 2, 2) < fixedRecordSize) return 0;
    const std::string key = "VS_VERSION_INFO";
    // Runs one step past the last letter so that the closing zero is compared too.
    for (std::size_t i = 0; i <= key.size(); ++i)
        if (NumberAt(block, 6 + 2 * i, 2) != (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u))
            return 0;
    return ProductVersion(block.substr(40));
}

} // namespace

std::uint64_t GetFileVersion(const fs::path& file) {
    TPieceReader reader(file);
    if (!reader) return 0;
    // The size of a 64-bit ELF header, which also covers the offset at 0x3C that PeFileVersion
    // needs. A shorter file gives an empty piece and so version 0.
    const std::string header = reader.Read(0, 64);
    // The literal is cut in two because E is a hexadecimal digit and would otherwise be taken into
    // the \x escape.
    if (header.compare(0, 4,
                       "\x7f"
                       "ELF") == 0)
        return ElfFileVersion(reader, header);
    if (header.compare(0, 2, "MZ") == 0) return PeFileVersion(reader, header);
    return 0;
}

std::string VersionToString(std::uint64_t version) {
    return std::to_string((version >> 48) & 0xFFFF) + "." + std::to_string((version >> 32) & 0xFFFF) + "." +
           std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

bool DeleteDirectoryTree(const fs::path& folder) {
    std::string text = folder.string();
    // With a closing slash the system would follow a link to its folder, and the link test below
    // would miss it. One character is kept, so "/" does not become empty.
    while (text.size() > 1 && IsSlash(text.back()))
        text.pop_back();
    const fs::path dir(text);
    bool ok = true;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(dir, ec))) // a link to a folder: the link goes, not what it names
        return fs::remove(dir, ec) && !ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    // The entries are gathered before anything is removed, because it is unspecified whether a
    // running iterator notices entries deleted under it.
    std::vector<fs::path> subfolders, files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        // is_directory follows links, so a link to a folder is sorted out here and removed like a
        // file, leaving its target alone.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError))
            subfolders.push_back(entry.path());
        else
            files.push_back(entry.path());
    }
    // A listing that broke off counts as a failure, but what was found so far is still deleted.
    if (ec) ok = false;
    for (const fs::path& f : files)
        if (!fs::remove(f, ec) || ec) ok = false;
    for (const fs::path& sub : subfolders)
        if (!DeleteDirectoryTree(sub)) ok = false;
    // Comes last, since remove takes only an empty folder. Earlier failures do not stop the work;
    // they leave the folder filled and the result false.
    if (!fs::remove(dir, ec) || ec) ok = false;
    return ok;
}

} // namespace foundation
