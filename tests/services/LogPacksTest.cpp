// Log packs checked with the 7zz tool: the members a log names, the paths refused, the settings
// copy without the proxy credentials, flat names, volumes, and the start clean-up of the folder.
#include "common/LogPacks.h"
#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "foundation/TempFolder.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "services/LogPacks.h"
#include "services/UserActionsLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <unistd.h>

using namespace services;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;
namespace fs = std::filesystem;

namespace {

using testlogs::CommandOutput;
using testlogs::ShellQuoted;

// The member names `7zz l -slt` lists.
std::vector<std::string> Listed(const fs::path& archive) {
    // Runs the tool's technical listing and collects the member paths. The listing first describes
    // the archive itself, with a Path line of its own, and then the entries below a line of ten
    // dashes.
    std::vector<std::string> names;
    std::istringstream lines(CommandOutput("7zz l -slt -bd " + ShellQuoted(archive.string())));
    bool inEntries = false;
    for (std::string line; std::getline(lines, line);) {
        // Without this gate the archive's own "Path = " line would be counted as a member.
        if (line == "----------") inEntries = true;
        // "Path = " has seven characters, so substr(7) leaves the bare member name.
        if (inEntries && line.rfind("Path = ", 0) == 0) names.push_back(line.substr(7));
    }
    return names;
}

// An archive passes when the tool both exits with 0 and prints its success sentence. The status
// starts at -1, so a command that sets no status counts as a failure, and 2>&1 brings error text
// into the same output.
bool Tested(const fs::path& archive) {
    int status = -1;
    const std::string out = CommandOutput("7zz t -bd " + ShellQuoted(archive.string()) + " 2>&1", &status);
    return status == 0 && out.find("Everything is Ok") != std::string::npos;
}

// Fills the string from a seeded generator, so the bytes are the same on each run while LZMA finds
// nothing to shrink. The volume test relies on that: the pack is about as large as its input.
std::string Incompressible(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class LogPacks : public ::testing::Test {
protected:
    // Declared first because folder and program are built from temp.path, and members are
    // initialised in the order of their declaration.
    TempFolder temp;
    fs::path folder = temp.path / "Log";
    fs::path program = temp.path / "program";
    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(program);
        // PackLog is given no settings path. It finds conf.ini through the overridden program
        // folder, which is why the member appears in packs whose logs do not name it.
        WriteWholeFile(program / "conf.ini", "[Common]\r\nLanguage=1\r\n");
        platform::OverrideProgramFolder(program);
    }
    // The override is set outside the fixture object and would outlast the test, so it is cleared
    // here.
    void TearDown() override { platform::OverrideProgramFolder({}); }
};

TEST(LogMembers, TheSecondFieldOfVfsAndProjectLinesByNumberOrName) {
    // The expected names must come back in exactly this order, since ElementsAre compares position
    // by position.
    const std::string log = ReadWholeFile(fs::path(VALTIRO_TEST_DATA) / "members.log");
    EXPECT_THAT(LogMemberPaths(log),
                ElementsAre("vfs20261217092600.nfo", "vfs20261217092700.nfo", "proj_20261217093000.qp3",
                            "proj_20261217093100.qp3", "proj_by_number.qp3", "proj_\"quoted\".qp3"));
    // Windows-1251 paths come back in UTF-8.
    EXPECT_THAT(LogMemberPaths(foundation::Utf8ToCp1251("LOG_VFS;\"vfsПапка.nfo\"\r\n")),
                ElementsAre("vfsПапка.nfo"));
}

TEST_F(LogPacks, OnlyFilesOfOursInTheLogFolderReachedWithoutALinkArePacked) {
    WriteWholeFile(folder / "vfs1.nfo", "dump");
    WriteWholeFile(folder / "proj_1.qp3", "project");
    // The folder is a sibling of Log, so "../elsewhere/proj_2.qp3" leads to a file that exists.
    // Its refusal is therefore due to the path and not to a missing file.
    fs::create_directories(temp.path / "elsewhere");
    WriteWholeFile(temp.path / "elsewhere" / "proj_2.qp3", "not ours to take");
    fs::create_symlink(temp.path / "elsewhere" / "proj_2.qp3", folder / "proj_link.qp3");
    // Through this link vfs1.nfo is the very file the first case accepts. What differs is the
    // route to it, and that alone must get it refused.
    fs::create_symlink(folder, temp.path / "linked-log");
    WriteWholeFile(folder / "notes.txt", "a name not ours");
    // A directory whose name fits the pattern, so that its type is the one thing left to refuse.
    fs::create_directories(folder / "vfs_dir.nfo");
    // The table is used twice: each name goes straight to ConfinedLogMember, and then all of them
    // go into one log that PackLog has to sort out by the same rules.
    struct Case {
        std::string named;
        bool packed;
    } cases[] = {
        {"vfs1.nfo", true},
        {(folder / "proj_1.qp3").string(), true},
        {"proj_link.qp3", false},                                   // a link
        {"../elsewhere/proj_2.qp3", false},                         // ".."
        {(temp.path / "elsewhere" / "proj_2.qp3").string(), false}, // an absolute path outside
        {(temp.path / "linked-log" / "vfs1.nfo").string(), false},  // through a link to the folder
        {"notes.txt", false},                                       // a name not ours
        {"vfs_dir.nfo", false},                                     // not a regular file
        {"vfs_missing.nfo", false},                                 // no such file
        {"", false},
    };
    // ConfinedLogMember answers a refused name with an empty path, so "not empty" means packed.
    for (const Case& c : cases)
        EXPECT_EQ(!ConfinedLogMember(c.named, folder).empty(), c.packed) << c.named;

    std::string log;
    for (const Case& c : cases)
        log += "LOG_VFS;" + foundation::QuoteAndEscape(c.named) + "\r\n";
    WriteWholeFile(folder / "2026-12-17 0926.log", log);
    std::vector<fs::path> packs;
    // The second argument asks for the packed files to be deleted afterwards; the settings test
    // passes false and keeps its log. Refused names do not make the call fail.
    ASSERT_TRUE(PackLog(folder / "2026-12-17 0926.log", true, &packs));
    // An ASSERT, because packs[0] is read below and an empty list would be indexed out of range.
    ASSERT_THAT(packs, ElementsAre(folder / "2026-12-17 0926.7z"));
    EXPECT_THAT(Listed(packs[0]),
                UnorderedElementsAreArray({"2026-12-17 0926.log", "conf.ini", "vfs1.nfo", "proj_1.qp3"}));
    EXPECT_TRUE(Tested(packs[0]));
    // The packed files are gone; the settings and every refused file stay.
    EXPECT_FALSE(fs::exists(folder / "2026-12-17 0926.log"));
    EXPECT_FALSE(fs::exists(folder / "vfs1.nfo"));
    EXPECT_FALSE(fs::exists(folder / "proj_1.qp3"));
    EXPECT_TRUE(fs::exists(program / "conf.ini"));
    // Deletion must not reach through proj_link.qp3 or through the refused paths to the file
    // outside.
    EXPECT_EQ(ReadWholeFile(temp.path / "elsewhere" / "proj_2.qp3"), "not ours to take");
    EXPECT_TRUE(fs::is_symlink(folder / "proj_link.qp3"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(LogPacks, TheSettingsCopyHasEveryKeyButTheProxyCredentials) {
    // The credentials are written in awkward forms: indented, with blanks around the equals sign,
    // in capitals, and in a second section spelled [proxy]. A Password key under [Common] has the
    // same name but must survive, so the filter has to follow sections and ignore case.
    const std::string ini = "[Common]\r\nLanguage=1\r\nPassword=kept outside Proxy\r\n; a comment\r\n"
                            "[Proxy]\r\nServer=proxy.example\r\nPort=3128\r\nUsername=alice\r\n  password = "
                            "secret\r\nBasicAuth=1\r\n"
                            "[Project]\r\nUpdateMode=2\r\n[proxy]\r\nUSERNAME=again\r\n";
    WriteWholeFile(program / "conf.ini", ini);
    WriteWholeFile(folder / "a.log", "LOG_INFO;\"x\"\r\n");
    ASSERT_TRUE(PackLog(folder / "a.log", false, nullptr));
    const std::string copy = testlogs::PackedFile(folder / "a.7z", "conf.ini");
    // Whole lines are dropped and the rest stays byte for byte, including the comment, the CRLF
    // ends, BasicAuth and the [proxy] heading that is left without keys.
    EXPECT_EQ(copy, "[Common]\r\nLanguage=1\r\nPassword=kept outside Proxy\r\n; a comment\r\n"
                    "[Proxy]\r\nServer=proxy.example\r\nPort=3128\r\nBasicAuth=1\r\n"
                    "[Project]\r\nUpdateMode=2\r\n[proxy]\r\n");
    EXPECT_EQ(ReadWholeFile(program / "conf.ini"), ini) << "the settings file itself is untouched";
    EXPECT_TRUE(fs::exists(folder / "a.log")) << "kept without deletion";
}

TEST_F(LogPacks, NamesAreFlatAndTheArchivePassesTheTest) {
    fs::create_directories(folder / "sub");
    WriteWholeFile(folder / "vfs20261217.nfo", "dump");
    // The log names its member by an absolute path, the form most likely to carry folders into the
    // archive. The stored name must still be the bare file name.
    WriteWholeFile(folder / "2026-12-17 0926-err.log",
                   "LOG_VFS;\"" + (folder / "vfs20261217.nfo").string() + "\"\r\n");
    ASSERT_TRUE(PackLog(folder / "2026-12-17 0926-err.log", true, nullptr));
    const fs::path pack = folder / "2026-12-17 0926-err.7z";
    EXPECT_TRUE(Tested(pack));
    const auto names = Listed(pack);
    // Three members: the log, conf.ini and the dump.
    EXPECT_EQ(names.size(), 3u);
    for (const std::string& name : names)
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(CommandOutput("7zz l -slt " + ShellQuoted(pack.string())).find("LZMA2"), std::string::npos);
}

TEST_F(LogPacks, ALargePackIsWrittenInVolumesThatAreAllListedAndKeepTheirNames) {
    WriteWholeFile(folder / "big.log", "LOG_VFS;\"vfs_big.nfo\"\r\n");
    // 3 * 1048576 + 1000 = 3146728 bytes that do not shrink. Cut at 1048576 bytes, they fill three
    // volumes and leave a remainder for a fourth, hence .001 to .004 below.
    WriteWholeFile(folder / "vfs_big.nfo", Incompressible(3 * 1024 * 1024 + 1000, 5));
    std::vector<fs::path> packs;
    TPackOptions options;
    options.VolumeSize = 1024 * 1024;
    ASSERT_TRUE(PackLog(folder / "big.log", true, &packs, options));
    EXPECT_THAT(packs, ElementsAre(folder / "big.7z.001", folder / "big.7z.002", folder / "big.7z.003",
                                   folder / "big.7z.004"));
    // The size is an upper limit: the last volume holds the remainder and is smaller.
    for (const fs::path& volume : packs)
        EXPECT_LE(fs::file_size(volume), options.VolumeSize);
    EXPECT_FALSE(fs::exists(folder / "big.7z")) << "no volume is renamed";
    // The tool is given the first volume and finds the others by their numbers, so this tests the
    // complete set.
    EXPECT_TRUE(Tested(folder / "big.7z.001"));
    EXPECT_THAT(Listed(folder / "big.7z.001"),
                UnorderedElementsAreArray({"big.log", "conf.ini", "vfs_big.nfo"}));
}

TEST_F(LogPacks, APackReplacesNoFileAndAFailureDeletesNothing) {
    WriteWholeFile(folder / "x.log", "LOG_VFS;\"vfs_x.nfo\"\r\n");
    WriteWholeFile(folder / "vfs_x.nfo", "dump");
    // The name the pack of x.log would take. PackLog must give up with false instead of
    // overwriting it, and must keep its inputs although deletion was asked for.
    WriteWholeFile(folder / "x.7z", "an earlier pack");
    std::vector<fs::path> packs;
    EXPECT_FALSE(PackLog(folder / "x.log", true, &packs));
    EXPECT_TRUE(packs.empty());
    EXPECT_EQ(ReadWholeFile(folder / "x.7z"), "an earlier pack");
    EXPECT_TRUE(fs::exists(folder / "x.log"));
    EXPECT_TRUE(fs::exists(folder / "vfs_x.nfo"));
    // A volume name that is taken fails the pack too, and leaves no volume behind.
    fs::remove(folder / "x.7z");
    // With x.7z removed, the taken volume name is the one obstacle left. This pack is far too
    // small to need several volumes, yet the name still blocks it.
    WriteWholeFile(folder / "x.7z.001", "someone else's");
    EXPECT_FALSE(PackLog(folder / "x.log", true, &packs));
    EXPECT_EQ(ReadWholeFile(folder / "x.7z.001"), "someone else's");
    EXPECT_TRUE(fs::exists(folder / "x.log"));
    // A log that cannot be read raises.
    EXPECT_THROW(PackLog(folder / "missing.log", true, nullptr), ELogFileError);
}

// Sets a file's last change to local noon the given number of days before the clock's day.
void SetAge(const fs::path& file, int days, std::chrono::system_clock::time_point now) {
    // The age is worked out on the local calendar and not as days times 86400 seconds, so a change
    // to or from summer time in between cannot move the file to a neighbouring day.
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The day may become zero or negative; mktime normalises it. 5 March less 31 days gives day
    // -26 of March, which comes out as 2 February in a year without a leap day.
    local.tm_mday -= days;
    // Noon lies far from both midnights, so an hour's shift does not change the date.
    local.tm_hour = 12;
    local.tm_min = local.tm_sec = 0;
    // -1 lets mktime decide whether summer time holds on the target date. The flag copied from
    // today could be wrong there and move the result by an hour.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // File times count on a clock of their own in C++20, so the system time is converted before it
    // is stored.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

TEST_F(LogPacks, TheCleanUpKeepsAFileOf31DaysDeletesOneOf32AndPacksTheRemainingLogs) {
    // The clean-up and SetAge must agree on what today is. A fixed clock keeps the 31 and 32 day
    // cases apart even when the test runs across midnight.
    platform::TManualClock clock;
    clock.wall = std::chrono::system_clock::now();
    platform::ScopedClock scoped(clock);
    // The limit lies between 31 and 32 days. The table also shows that volumes such as old.7z.002
    // age like packs, that OLD.LOG matches despite its capitals, and that notes.txt stays at 90
    // days because its name is not one the clean-up handles.
    struct Case {
        std::string name;
        int days;
        bool kept;
    } cases[] = {
        {"vfs31.nfo", 31, true},    {"vfs32.nfo", 32, false}, {"proj_31.qp3", 31, true},
        {"proj_40.qp3", 40, false}, {"old.7z", 32, false},    {"old.7z.002", 33, false},
        {"recent.7z", 0, true},     {"OLD.LOG", 32, false},   {"notes.txt", 90, true},
    };
    for (const Case& c : cases) {
        WriteWholeFile(folder / c.name, "x");
        SetAge(folder / c.name, c.days, clock.wall);
    }
    WriteWholeFile(folder / "left over.log", "LOG_INFO;\"an earlier run\"\r\n");
    // At 31 days the log is still inside the limit, so it is packed and not thrown away: the .log
    // goes and a .7z takes its place.
    SetAge(folder / "left over.log", 31, clock.wall);
    CleanUpLogFolder(folder);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;
    EXPECT_FALSE(fs::exists(folder / "left over.log"));
    EXPECT_TRUE(Tested(folder / "left over.7z")) << "a log of 31 days is packed";
}

// A hard link in the log folder is a regular file of it, but its content is the linked file's; a
// file another user owns is not the program's. Neither goes into a pack, as a named member nor as
// a left-over log, and none of them is deleted.
TEST_F(LogPacks, HardLinksSymlinksAndOtherUsersFilesStayOutOfThePack) {
    const fs::path elsewhere = temp.path / "elsewhere";
    fs::create_directories(elsewhere);
    // Both outside files contain "not ours", the phrase searched for in the unpacked content
    // further down.
    WriteWholeFile(elsewhere / "secret.txt", "not ours to take");
    WriteWholeFile(elsewhere / "secret.log", "LOG_INFO;\"not ours either\"\r\n");
    fs::create_hard_link(elsewhere / "secret.txt", folder / "vfs_hard.nfo");
    fs::create_symlink(elsewhere / "secret.txt", folder / "proj_sym.qp3");
    WriteWholeFile(folder / "vfs_other.nfo", "another user's dump");
    // The file is given to a user id other than the one running the test. Linux allows that to a
    // privileged process, so without such rights the ASSERT ends the test here.
    ASSERT_EQ(::chown((folder / "vfs_other.nfo").c_str(), ::geteuid() + 4321, ::getegid()), 0);
    // The one member that passes, which shows that the refusals beside it do not stop the pack.
    WriteWholeFile(folder / "vfs_own.nfo", "dump");
    for (const char* named : {"vfs_hard.nfo", "proj_sym.qp3", "vfs_other.nfo"})
        EXPECT_TRUE(ConfinedLogMember(named, folder).empty()) << named;

    const fs::path log = folder / "2026-12-17 0930.log";
    // The fields stand without quotes here, unlike in the other tests, and LOG_PROJECT lines name
    // members just as LOG_VFS lines do.
    WriteWholeFile(log, "LOG_VFS;vfs_hard.nfo\r\nLOG_PROJECT;proj_sym.qp3\r\nLOG_VFS;vfs_other.nfo\r\n"
                        "LOG_VFS;vfs_own.nfo\r\n");
    std::vector<fs::path> packs;
    ASSERT_TRUE(PackLog(log, true, &packs));
    ASSERT_THAT(packs, ElementsAre(folder / "2026-12-17 0930.7z"));
    EXPECT_THAT(Listed(packs[0]),
                UnorderedElementsAreArray({"2026-12-17 0930.log", "conf.ini", "vfs_own.nfo"}));
    // Looks into the content of the members, not their names, so a linked file stored under
    // another name would be caught too.
    EXPECT_EQ(testlogs::PackedFile(packs[0], "*").find("not ours"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(elsewhere / "secret.txt"), "not ours to take");
    EXPECT_TRUE(fs::exists(folder / "vfs_hard.nfo"));
    EXPECT_TRUE(fs::is_symlink(folder / "proj_sym.qp3"));
    EXPECT_TRUE(fs::exists(folder / "vfs_other.nfo"));

    // A left-over "log" that is a hard link to an outside file is not packed at the start.
    fs::create_hard_link(elsewhere / "secret.log", folder / "linked.log");
    CleanUpLogFolder(folder);
    EXPECT_FALSE(fs::exists(folder / "linked.7z"));
    EXPECT_EQ(ReadWholeFile(elsewhere / "secret.log"), "LOG_INFO;\"not ours either\"\r\n");
}

} // namespace
