#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace platform;

TEST(MessageBox, DefaultAnswersFollowFlags) {
    struct Case {
        unsigned flags;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first one
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowMessageBox("q", "t", c.flags), c.answer) << c.flags;
}

TEST(MessageBox, ScriptedAnswererRecordsQuestionsAndFallsBackToDefault) {
    TScriptedAnswerer answerer{IDNO};
    {
        ScopedMessageBoxAnswerer scope(answerer);
        EXPECT_EQ(ShowMessageBox("Restore?", "Valtiro WEB", 36), IDNO);
        // The one scripted answer, IDNO, went to the first question, so this one gets the default
        // of its flags; it is recorded all the same.
        EXPECT_EQ(ShowMessageBox("Again?", "Valtiro WEB", 36), IDYES);
    }
    EXPECT_EQ(MessageBoxAnswerer(), nullptr);
    auto questions = answerer.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text, "Restore?");
    EXPECT_EQ(questions[0].flags, 36u);
}

TEST(Clock, ManualClockReplacesSystemClock) {
    TManualClock manual;
    // The sum is 2^32 + 4, so the 32-bit count reads 4 while the 64-bit count keeps the whole
    // value.
    manual.ticks = 0xFFFFFFFFull + 5; // the 32-bit counter wraps like the system's
    {
        ScopedClock scope(manual);
        EXPECT_EQ(Clock().TickCount(), 4u);
        manual.Advance(100);
        EXPECT_EQ(Clock().TickCount64(), 0xFFFFFFFFull + 105);
    }
    std::uint64_t a = Clock().TickCount64();
    std::uint64_t b = Clock().TickCount64();
    // Both calls may fall in the same tick, so equal values pass.
    EXPECT_LE(a, b);
}

TEST(ProgramFolder, OverrideAndEnvironment) {
    fs::path temp = fs::temp_directory_path() / "valtiro-pf-test";
    fs::remove_all(temp);
    ::setenv("VALTIRO_PROGRAM_DIR", (temp / "env").c_str(), 1);
    EXPECT_EQ(ProgramFolder(), temp / "env");
    EXPECT_TRUE(fs::is_directory(temp / "env"));
    // The variable is still set, so this shows that the override wins over it.
    OverrideProgramFolder(temp / "over");
    EXPECT_EQ(ProgramSubFolder("undo"), temp / "over" / "undo");
    EXPECT_TRUE(fs::is_directory(temp / "over" / "undo"));
    EXPECT_EQ(ProgramFolderText(), (temp / "over").string() + "/");
    // An empty path drops the override.
    OverrideProgramFolder({});
    ::unsetenv("VALTIRO_PROGRAM_DIR");
    // The build tree is writable, so the executable's folder serves.
    EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    fs::remove_all(temp);
}
