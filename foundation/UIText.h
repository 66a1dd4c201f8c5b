#pragma once
// The texts of the user interface in Russian and English. Code never holds such a text of its own:
// it names an entry of the table (0 to 483) or a named text (foundation::uitext::...), and takes the
// text in the current language at the moment it shows or builds it.
//
// The texts are UTF-8 (Windows-1251 on disk where they are stored, like every text). They may hold
// line breaks, backslashes of folder paths and printf placeholders, and are used as they stand.
// The data live in resources/uitext/uitexts.tsv; the build generates the table from it.
#include <string_view>

namespace foundation {

// One text in both languages: element 0 Russian, element 1 English.
struct TUITextPair {
    const char* Russian;
    const char* English;

    constexpr std::string_view Text(int language) const { return language == 1 ? English : Russian; }
};

constexpr int kUITextCount = 484;
extern const TUITextPair kUITexts[kUITextCount];

// The language index: 0 Russian (the initial value), 1 English. The program sets it once at start
// from [Common] Language of "conf.ini"; any value other than 1 selects Russian.
int LanguageIndex();
void SetLanguageIndex(int language);

// The text of an entry in the current language (or the given one); empty for an empty entry and for
// a number outside the table.
std::string_view UIText(int entry);
std::string_view UIText(int entry, int language);
// A named text in the current language.
std::string_view UIText(const TUITextPair& pair);

} // namespace foundation

#include "foundation/UITextNames.h"
