#pragma once
// Free routines on texts shared by the whole program: splitting and quoting of the ";"-separated
// texts of the usage log and the update service, escaping of log text, the Cyrillic-to-Latin
// transliteration that turns folder names into identifiers, path forms, a number parser that accepts
// either decimal separator, file versions, and recursive deletion of a folder.
//
// Texts are UTF-8. Positions are 1-based byte offsets (case folding keeps byte lengths, so a position
// found in a folded text is valid in the original). Character sets and transliteration work on whole
// characters, never on single bytes of a multi-byte character.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

using TStringList = std::vector<std::string>;

// The one copy of a text that many objects name (a class name, a caption), kept for the program's
// life: equal texts give the same string. Any thread.
const std::string& SharedText(const std::string& text);
// SharedText of the empty text.
inline const std::string& EmptySharedText() {
    static const std::string& empty = SharedText(std::string());
    return empty;
}

// --- Decimal separators ---------------------------------------------------------------------------
// The local separator is the locale's decimal separator, read once on first use (from the C
// locale's LC_NUMERIC: the program calls setlocale before that). The foreign separator is "." when
// the local one is "," and "," when it is "."; with any other local separator there is none.
char DecimalSeparator();
std::optional<char> ForeignDecimalSeparator();
// Replaces the local separator for the rest of the process (tests, or a start-up that knows better).
void SetDecimalSeparator(char separator);
// Sets the local separator for its lifetime and puts the previous one back (tests run code under
// either separator with it).
class ScopedDecimalSeparator {
public:
    explicit ScopedDecimalSeparator(char separator) : saved_(DecimalSeparator()) {
        SetDecimalSeparator(separator);
    }
    ~ScopedDecimalSeparator() { SetDecimalSeparator(saved_); }
    ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
    ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

private:
    char saved_;
};

// --- Splitting, quoting ---------------------------------------------------------------------------
// Cuts text at each occurrence of separator. Empty pieces between adjacent separators remain; a
// trailing separator adds no empty last piece; an empty text gives an empty list. An empty separator
// gives the whole text as one piece.
TStringList SplitString(std::string_view separator, std::string_view text);
// Cuts text at each character of chars. Empty pieces remain (a trailing separator gives an empty last
// piece: callers remove one first). An empty text gives one empty piece.
TStringList SplitByChars(std::string_view chars, std::string_view text);
// Splits quoted, escaped fields: a field may be wrapped (anywhere) in double quotes, inside which the
// separator is an ordinary character and "" stands for one quote; "$\n" stands for CR LF.
TStringList SplitQuoted(std::string_view text, char separator);
// One log field: quotes doubled, CR and LF each written as "$\n", the whole between double quotes.
std::string QuoteAndEscape(std::string_view text);

// --- Characters and case --------------------------------------------------------------------------
// Every character of chars is replaced by replacement.
std::string ReplaceChars(std::string_view text, std::string_view chars, std::string_view replacement);
// Non-overlapping occurrences of sub in text, counted left to right; 0 for an empty sub.
std::size_t CountOccurrences(std::string_view sub, std::string_view text);
// 1-based position of sub in text compared without regard to case; 0 when absent.
std::size_t PosNoCase(std::string_view sub, std::string_view text);
// First character upper case, the rest lower case.
std::string CapitalizeFirst(std::string_view text);
// Cyrillic letters to Latin by the program's table (Ъ TZ, Ь MZ, Й I, Щ SH, Ё YO ...), space to "_";
// other characters unchanged.
std::string Transliterate(std::string_view text);
// Transliterate, then every character that is not an ASCII letter, digit or "_" becomes "_".
std::string ToIdentifier(std::string_view text);

// --- Numbers --------------------------------------------------------------------------------------
// Parses a decimal number written with the local separator (every foreign separator is taken as the
// local one first). Leading and trailing blanks, a sign and an exponent are allowed; empty text,
// "-", infinities, NaN, thousand separators and out-of-range values fail.
bool TryTextToFloat(std::string_view text, double& value);
bool TryTextToFloatExt(std::string_view text, float& value);
// Parses text already in the local notation, with no foreign separator taken as local.
bool TryLocalTextToFloat(std::string_view text, double& value);
// The shortest text that reads back as the same double, with the local separator.
std::string FloatToText(double value);
// printf-style fixed notation ("%.*f") with the local separator.
std::string FormatFixed(double value, int decimals);

// --- Paths ----------------------------------------------------------------------------------------
// The path without the extension of its last element (from that element's last ".").
std::string StripFileExt(std::string_view path);
// Adds "\" unless the path is empty or already ends with "\".
std::string IncludeTrailingBackslash(std::string_view path);
// Removes one trailing "/" or "\".
std::string ExcludeTrailingSlash(std::string_view path);
// Every "/" and "\" becomes "\" (resp. "/").
std::string ToBackslashPath(std::string_view path);
std::string ToSlashPath(std::string_view path);

// --- Files ----------------------------------------------------------------------------------------
// The product version of a file from its fixed version record (the VS_FIXEDFILEINFO layout of version
// resources, signature 0xFEEF04BD) where the file's format keeps it: in an ELF program the content of
// the note of the owner "Valtiro" (programs linked with this library carry one with the project's
// version), in a Windows program the record of its version resource. High 32 bits the most
// significant part; 0 when the file has none or cannot be read.
std::uint64_t GetFileVersion(const std::filesystem::path& file);
// The four 16-bit parts from the most significant down, joined by ".".
std::string VersionToString(std::uint64_t version);
// Deletes every file of the folder and, recursively, every subfolder, then the folder itself. A link
// is deleted as a link, never followed (also when the folder itself is one). True only when every
// deletion succeeded; the walk goes on after a failure and leaves in place what it could not delete.
// A trailing separator is allowed.
bool DeleteDirectoryTree(const std::filesystem::path& folder);

} // namespace foundation
