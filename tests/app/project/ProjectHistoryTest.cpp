// The history of a project's saves: packed times, the text of an event, whole-file writes read back,
// and the history line of the usage log.
#include "app/project/ProjectHistory.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "platform/Clock.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

namespace {

using app::TProjectHistory;
using app::TProjectHistoryEvent;
using foundation::TBaseObject;
using foundation::TOwned;

// Builds the moment from local calendar fields, so the packed values expected below hold in
// whatever time zone the test runs. The C structure counts years from 1900 and months from 0,
// hence the two subtractions.
std::chrono::system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime find out whether daylight saving time applies; 0 would claim
    // that it does not and could shift summer times by an hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TOwned<TProjectHistory> NewHistory() {
    return TOwned<TProjectHistory>(TBaseObject::New<TProjectHistory>(nullptr));
}

// Not a plain read of the history: with wholeFile set, the save also adds an event to it, which is
// why the parameter is not const.
std::string Save(TProjectHistory& history, bool wholeFile = true) {
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, &history, foundation::ckProgramData, foundation::ctProject, 1,
                                wholeFile);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Bytes().size());
}

// Returns the loader's answer, 0 for success. The kind and content type must be the ones Save
// writes, or the loader turns the file down.
int Load(TProjectHistory& history, const std::string& bytes) {
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    stream.SetPosition(0);
    return foundation::LoadClusterFile(stream, &history, foundation::ckProgramData, foundation::ctProject);
}

TEST(ProjectHistory, PacksDatesAndTimesTheFileSystemWay) {
    const std::uint32_t packed = app::PackFileDateTime(LocalTime(2010, 3, 5, 14, 22, 9));
    // The date half: years since 1980 from bit 9, the month from bit 5, the day below. 2010 gives
    // 30, so the value is 15360 + 96 + 5 = 15461.
    EXPECT_EQ(packed >> 16, (30u << 9) | (3u << 5) | 5u);
    // The time half: hours from bit 11, minutes from bit 5, then seconds halved. 9 / 2 gives 4,
    // which reads back as 8 in the text below.
    EXPECT_EQ(packed & 0xFFFF, (14u << 11) | (22u << 5) | 4u); // two-second resolution
    EXPECT_EQ(app::FormatPackedDateTime(packed), "2010.03.05 14:22:08");
    // The year field cannot go below 1980, so an earlier time becomes the first moment of that
    // year.
    EXPECT_EQ(app::FormatPackedDateTime(app::PackFileDateTime(LocalTime(1975, 6, 1, 0, 0, 0))),
              "1980.01.01 00:00:00");
}

TEST(ProjectHistory, EventAndHistoryTexts) {
    auto history = NewHistory();
    EXPECT_EQ(history->HistoryText(), "");
    // Four 16-bit parts, the major number highest; the text shows them as 3.1.0.250.
    const std::uint64_t version = 3ull << 48 | 1ull << 32 | 0ull << 16 | 250ull;
    // The arguments run the other way round from the text: the program's time is given first and
    // printed last, the save's time is given last and printed first.
    history->Add(TBaseObject::New<TProjectHistoryEvent>(
        history.get(), app::PackFileDateTime(LocalTime(2010, 2, 28, 10, 0, 0)), version,
        app::PackFileDateTime(LocalTime(2010, 3, 5, 14, 22, 8))));
    const std::string first = "\"2010.03.05 14:22:08, 3.1.0.250, 2010.02.28 10:00:00\"";
    EXPECT_EQ(history->Event(0)->EventText(), first);
    history->Add(TBaseObject::New<TProjectHistoryEvent>(history.get(), 0u, 0ull, 0u));
    // Every event in the history text is closed by a semicolon, the last one too. Zero times are
    // printed as they stand, with month and day 0.
    EXPECT_EQ(history->HistoryText(), first + ";\"1980.00.00 00:00:00, 0.0.0.0, 1980.00.00 00:00:00\";");
}

TEST(ProjectHistory, EverySaveAddsItsEventAndTheEventsReadBack) {
    platform::TManualClock clock;
    clock.wall = LocalTime(2026, 12, 19, 9, 30, 0);
    platform::ScopedClock useClock(clock);
    const std::filesystem::path program = app::ProgramFile();
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The expected value comes from the running program file's own modification time, packed in
    // the same way as an event's.
    const std::uint32_t programTime =
        app::PackFileDateTime(std::chrono::system_clock::from_time_t(st.st_mtime));
    const std::uint64_t version = foundation::GetFileVersion(program);

    auto history = NewHistory();
    std::string file;
    for (int save = 0; save < 3; ++save) {
        // The clock moves on by a minute before each save, so the events fall at 9:31, 9:32 and
        // 9:33.
        clock.Advance(60'000);
        // Only the last file is kept. It holds all three events, its own included, so a save has
        // to add its event before the history is written.
        file = Save(*history);
    }
    ASSERT_EQ(history->Count, 3);
    auto reread = NewHistory();
    reread->Add(TBaseObject::New<TProjectHistoryEvent>(reread.get(), 1u, 1ull, 1u)); // emptied by the count
    ASSERT_EQ(Load(*reread, file), 0);
    ASSERT_EQ(reread->Count, 3);
    EXPECT_EQ(reread->HistoryText(), history->HistoryText());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reread->Event(i)->SaveTime, app::PackFileDateTime(LocalTime(2026, 12, 19, 9, 31 + i, 0)))
            << i;
        EXPECT_EQ(reread->Event(i)->ProgramVersion, version);
        EXPECT_EQ(reread->Event(i)->ProgramTime, programTime);
    }
    // Were the version 0, the comparisons in the loop could pass without any version having been
    // read.
    EXPECT_NE(version, 0u); // the test program carries the project's version record
}

TEST(ProjectHistory, OnlyWholeFileWritesCarryTheHistory) {
    auto history = NewHistory();
    const std::string step = Save(*history, false);
    EXPECT_EQ(history->Count, 0); // no event for a write that is no save
    Save(*history);
    auto reread = NewHistory();
    // The history holds an event by now, yet a write that is not of the whole file leaves it out.
    ASSERT_EQ(Load(*reread, Save(*history, false)), 0);
    EXPECT_EQ(reread->Count, 0);
    // Still the one event of the whole-file save: the later partial write added none.
    EXPECT_EQ(history->Count, 1);
    ASSERT_EQ(Load(*reread, step), 0);
    EXPECT_EQ(reread->Count, 0); // a file without history records: an empty history
}

TEST(ProjectHistory, ASaveWritesTheHistoryLineUnlessARecordedRunIsReplayed) {
    TempFolder temp;
    services::StartUserActionsLog(temp.path / "Log", "Software\\ValtiroWeb");
    auto history = NewHistory();
    Save(*history);
    // The flag is global, so it is put back right after the save; left on, it would keep later
    // saves out of the log as well.
    app::ReplayingRecordedRun = true;
    Save(*history);
    app::ReplayingRecordedRun = false;
    // The expected text is taken from the first save's event, so the test does not depend on the
    // time at which it runs.
    const std::string expected = "LOG_PHIST;" + history->Event(0)->EventText() + ";\r\n";
    // Lines may still be waiting in memory, so they are written out before the file is read.
    services::UserActionsLog()->Flush();
    const std::string log = ReadWholeFile(services::UserActionsLog()->FileName());
    services::StopUserActionsLog();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // One line for two saves: the one made during the replay wrote none.
    EXPECT_EQ(foundation::CountOccurrences("LOG_PHIST;", log), 1u);
}

} // namespace
