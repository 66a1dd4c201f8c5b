/*
 * Checks the table of interface texts: which language a lookup answers in, which entries are
 * empty, and that chosen numbers carry the expected wording. A lookup with only a number follows
 * the process-wide language index, while one that also names a language ignores it. Tests that
 * change the index do so through a scope object, because the first test expects to find it at 0.
 */
#include "foundation/UIText.h"

#include "foundation/Cp1251.h"

#include <gtest/gtest.h>

#include <set>

using namespace foundation;

namespace {

// Switches the language for one block. The initializer of saved runs before the constructor body,
// so it holds the index from before the switch, and the destructor puts that back.
struct ScopedLanguage {
    int saved = LanguageIndex();
    explicit ScopedLanguage(int language) { SetLanguageIndex(language); }
    ~ScopedLanguage() { SetLanguageIndex(saved); }
};

// Numbers that must have no text in either language: 2 single ones, 16 from 424 to 439 and 14 from
// 467 to 480, 32 in all. The set is built on the first call and then shared.
const std::set<int>& EmptyEntries() {
    static const std::set<int> empty = [] {
        std::set<int> s{244, 408};
        for (int i = 424; i <= 439; ++i)
            s.insert(i);
        for (int i = 467; i <= 480; ++i)
            s.insert(i);
        return s;
    }();
    return empty;
}

} // namespace

TEST(UIText, LanguageIndexChoosesTheText) {
    EXPECT_EQ(LanguageIndex(), 0); // Russian until the settings say otherwise
    EXPECT_EQ(UIText(367),
              "Работа программы была завершена некорректно. Попытаться восстановить последний проект?");
    EXPECT_EQ(UIText(uitext::LanguageFolder), "rus/");
    {
        ScopedLanguage english(1);
        EXPECT_EQ(UIText(367), "The program was terminated. Try to restore last project ?");
        EXPECT_EQ(UIText(374), "%.2dh %.2dm %.2ds");
        EXPECT_EQ(UIText(206), "Save changes to \"");
        EXPECT_EQ(UIText(95), "Update mode: "); // trailing blank kept
        EXPECT_EQ(UIText(uitext::LanguageFolder), "eng/");
        EXPECT_EQ(UIText(uitext::Catalogue), "Catalogue");
        EXPECT_EQ(UIText(uitext::Cancel), "Cancel");
    }
    {
        ScopedLanguage other(7); // not a language of the table: Russian
        EXPECT_EQ(LanguageIndex(), 0);
        EXPECT_EQ(UIText(uitext::Catalogue), "Каталог");
    }
    // A family: entry 169 + view number.
    const char* views[] = {"top / bottom", "front", "right", "rear", "left"};
    // The index is back at Russian here, so English is asked for by argument; 169 gives the first
    // view and 173 the last.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(UIText(169 + i, 1), views[i]);
}

TEST(UIText, EmptyEntriesAndTheWholeTable) {
    int withText = 0;
    for (int entry = 0; entry < kUITextCount; ++entry) {
        for (int language : {0, 1}) {
            std::string_view text = UIText(entry, language);
            // Works one way only: a listed entry must be empty, but an unlisted one may be empty
            // too. The count of texts below bounds how many are.
            if (EmptyEntries().count(entry)) {
                EXPECT_EQ(text, "") << entry;
            }
            // Every text is representable in the code page of the files.
            EXPECT_EQ(Cp1251ToUtf8(Utf8ToCp1251(text)), text) << entry;
        }
        bool ru = !UIText(entry, 0).empty(), en = !UIText(entry, 1).empty();
        EXPECT_EQ(ru, en) << "entry " << entry << " has a text in one language only";
        withText += ru;
    }
    EXPECT_GT(withText, 70);
    EXPECT_LE(withText, 452);
    // Numbers just outside the table on both sides answer with an empty text.
    EXPECT_EQ(UIText(-1), "");
    EXPECT_EQ(UIText(kUITextCount), "");
    EXPECT_EQ(UIText(244, 1), "");
}

// The project toolbar's hints and the texts beside them stand at their numbers.
TEST(UIText, ProjectToolbarTextsAtTheirNumbers) {
    struct Entry {
        int number;
        const char* russian;
        const char* english;
    };
    const Entry entries[] = {
        {72, "План помещения", "Floor plan"},
        {75, "Просмотр", "View"},
        {76, "Новый проект", "New project"},
        {77, "Загрузить проект", "Open project"},
        {78, "Сохранить проект", "Save project"},
        {79, "Отмена", "Undo"},
        {80, "Возврат отмены", "Redo"},
        {81, "Расчет материалов", "Calculation of materials"},
        {87, "Обновление отключено", "Update is disabled"},
        {296, "Сделать снимок экрана", "Make snapshot"},
        {297, "Открыть папку со снимками", "Open snapshot folder"},
        {303, "Печать", "Print"},
    };
    for (const Entry& e : entries) {
        // Adds the entry number to a failure message, which the two comparisons would not show.
        SCOPED_TRACE(e.number);
        EXPECT_EQ(UIText(e.number, 0), e.russian);
        EXPECT_EQ(UIText(e.number, 1), e.english);
    }
}
