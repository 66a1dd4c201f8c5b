// The chapter file of the tutorial window and the chapter list following the playback.
#include "app/shell/windows/Tutorials.h"

#include "foundation/StrUtils.h"

#include <gtest/gtest.h>

namespace {

// The first field of a line is the start, the second the title, and further fields are dropped. A
// line that gives no chapter does not stop the ones after it.
TEST(ParseChapters, TheChapterFile) {
    struct Case {
        const char* name;
        std::string bytes; // Windows-1251
        std::vector<app::TChapter> chapters;
    } cases[] = {
        {"a comma as the decimal separator", "12,5;Intro\r\n", {{12.5, "Intro"}}},
        {"a point as well, the title as it stands", "  7.25 ; Walls \n", {{7.25, " Walls"}}},
        {"one field is skipped", "12\n3;Floor\n", {{3, "Floor"}}},
        {"a quoted separator is kept", "4;\"Boxes; niches\";more\n", {{4, "Boxes; niches"}}},
        {"a tab becomes four blanks", "5;a\tb\n", {{5, "a    b"}}},
        {"a bad number is skipped", "x1;Bad\n1e;Bad\n6;Good\n", {{6, "Good"}}},
        {"a Windows-1251 title", "8;\xCD\xE0\xF7\xE0\xEB\xEE\n", {{8, "Начало"}}},
        {"empty lines and blanks", "\n   \r\n\t\n", {}},
        {"the file's order", "30;b\n0;a\n", {{30, "b"}, {0, "a"}}},
    };
    for (const Case& c : cases) {
        // The file may use either decimal mark whatever the local separator is, so "12,5" has to
        // give 12.5 and "7.25" has to give 7.25 in both rounds.
        for (char separator : {',', '.'}) {
            foundation::ScopedDecimalSeparator local(separator);
            const std::vector<app::TChapter> chapters = app::ParseChapters(c.bytes);
            ASSERT_EQ(chapters.size(), c.chapters.size()) << c.name;
            for (std::size_t i = 0; i < chapters.size(); ++i) {
                EXPECT_DOUBLE_EQ(chapters[i].Start, c.chapters[i].Start) << c.name;
                EXPECT_EQ(chapters[i].Title, c.chapters[i].Title) << c.name;
            }
        }
    }
}

TEST(TChapters, ThePlaybackSelectsTheChapterItIsIn) {
    QWidget owner;
    app::TChapters list(&owner, nullptr);
    for (const char* title : {"a", "b", "c"})
        list.addItem(title);
    // Row i of the list begins at Starts[i], so both need the same length. Position 45 lies
    // between 30 and 60 and selects row 1; 60 itself already belongs to row 2, and 1000 stays in
    // the last chapter.
    list.Starts = {0, 30, 60};
    struct Case {
        double position;
        int row;
    } cases[] = {{45, 1}, {0, 0}, {60, 2}, {1000, 2}, {29.9, 0}};
    for (const Case& c : cases) {
        list.Follow(c.position);
        EXPECT_EQ(list.currentRow(), c.row) << c.position;
    }
    // Before the first chapter the selection stays.
    list.Starts = {10, 30, 60};
    // Row 2 is chosen first so that a jump to row 0 or a cleared selection would show.
    list.setCurrentRow(2);
    list.Follow(5);
    EXPECT_EQ(list.currentRow(), 2);
}

} // namespace
