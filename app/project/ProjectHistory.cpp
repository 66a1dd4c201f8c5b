/*
 * Keeps the record of a project's saves and carries it through the project file. A whole-file
 * write first appends an event for the save in progress, then logs the list and writes it, so the
 * file includes its own save. On reading, the count record empties the list and the event children
 * then refill it, which is why the count is written first. Times stay packed in 32 bits and are
 * spelled out only for the event text.
 */
#include "app/project/ProjectHistory.h"

#include "foundation/Clusters.h"
#include "foundation/StrUtils.h"
#include "platform/Clock.h"
#include "services/UserActionsLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace app {

bool ReplayingRecordedRun = false;

std::uint32_t PackFileDateTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // A failed conversion gives 0, which no real date packs to, since month and day start at 1; it
    // prints as 1980.00.00 00:00:00.
    if (!localtime_r(&t, &local)) return 0;
    int year = local.tm_year + 1900;
    if (year < 1980) return (1u << 5 | 1u) << 16; // 1980-01-01 00:00:00
    // Only the year is clamped; month, day and time stay. 2107 is 127 years after 1980, the most
    // that seven bits hold.
    if (year > 2107) year = 2107;
    // 5 March 2024 gives 44 << 9 | 3 << 5 | 5 = 0x5865.
    const std::uint32_t date =
        static_cast<std::uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    // Seconds are halved to fit five bits, so 13:45:31 packs to 0x6DAF and prints as 13:45:30. The
    // limit of 59 keeps a leap second from printing as 60.
    const std::uint32_t tod =
        static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    return date << 16 | tod;
}

std::string FormatPackedDateTime(std::uint32_t packed) {
    const unsigned date = packed >> 16, tod = packed & 0xFFFF;
    char text[32];
    std::snprintf(text, sizeof text, "%04u.%02u.%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
                  date & 31, tod >> 11, (tod >> 5) & 63, (tod & 31) * 2);
    return text;
}

std::filesystem::path ProgramFile() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path stands for failure; the program's time and version are then both recorded as
    // 0.
    return ec ? std::filesystem::path() : exe;
}

namespace {

std::uint32_t PackedModificationTime(const std::filesystem::path& file) {
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return 0;
    return PackFileDateTime(std::chrono::system_clock::from_time_t(st.st_mtime));
}

} // namespace

// --- TProjectHistoryEvent

std::string TProjectHistoryEvent::EventText() const {
    return foundation::QuoteAndEscape(FormatPackedDateTime(SaveTime) + ", " +
                                      foundation::VersionToString(ProgramVersion) + ", " +
                                      FormatPackedDateTime(ProgramTime));
}

void TProjectHistoryEvent::Write(foundation::TClusterWriteContext& context) {
    if (!context.WriteAll) return;
    context.Writer->WriteCardinal(tagEventSaveTime, SaveTime);
    // The version goes out as its eight raw bytes, so the reader must take it into a variable of
    // the same size and byte order.
    context.Writer->WriteBuffer(tagEventVersion, &ProgramVersion, sizeof ProgramVersion);
    context.Writer->WriteCardinal(tagEventProgramTime, ProgramTime);
}

int TProjectHistoryEvent::ReadRecord(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagEventSaveTime: SaveTime = context.Reader->GetCardinal(); return foundation::rrHandled;
    case tagEventVersion:
        // Cleared first, so that any bytes the read does not fill are zero and not left over from
        // an earlier value.
        ProgramVersion = 0;
        context.Reader->ReadBuffer(&ProgramVersion, sizeof ProgramVersion);
        return foundation::rrHandled;
    case tagEventProgramTime: ProgramTime = context.Reader->GetCardinal(); return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

foundation::TChildAnswer TProjectHistoryEvent::CreateChild(foundation::TClusterReadContext&, std::uint32_t,
                                                           const std::string&, const std::string&,
                                                           std::uint32_t) {
    // An event consists of plain records only, so no role gets a child object.
    return nullptr;
}

// --- TProjectHistory

std::string TProjectHistory::HistoryText() const {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += Event(i)->EventText() + ";";
    return text;
}

TProjectHistoryEvent* TProjectHistory::AppendSaveEvent() {
    // The program file is not replaced while it runs (updates of it wait for the next start): its
    // version and time are read once, not at every save.
    struct TProgramStamp {
        std::uint32_t time = 0;
        std::uint64_t version = 0;
    };
    // Set up by the first save in the process and shared by the histories of all projects opened
    // in it.
    static const TProgramStamp stamp = [] {
        const std::filesystem::path program = ProgramFile();
        return TProgramStamp{PackedModificationTime(program),
                             program.empty() ? 0 : foundation::GetFileVersion(program)};
    }();
    // The constructor takes program time, version, save time; the two times are both 32-bit
    // numbers, so swapping them would compile unnoticed.
    auto* event = TBaseObject::New<TProjectHistoryEvent>(this, stamp.time, stamp.version,
                                                         PackFileDateTime(platform::Clock().Now()));
    Add(event);
    return event;
}

void TProjectHistory::Write(foundation::TClusterWriteContext& context) {
    if (!context.WriteAll) return;
    // Must come before the log line and the count: after three earlier saves the file gets a count
    // of 4. Two whole-file writes in a row add two events.
    AppendSaveEvent();
    // A replay suppresses only the log line; the event is still appended and written.
    if (services::UserActionsLog() && !ReplayingRecordedRun)
        services::Log(services::LOG_PHIST, HistoryText(), false);
    context.Writer->WriteInteger(tagHistoryCount, Count);
    for (int i = 0; i < Count; ++i)
        context.Writer->WriteObject(context, Event(i), tagHistoryEvent);
}

int TProjectHistory::ReadRecord(foundation::TClusterReadContext& context) {
    if (context.Reader->Tag() == tagHistoryCount) {
        // The stored number itself is not used; the length follows from the children that arrive.
        // Clearing keeps a second read from doubling the list.
        Clear();
        return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

foundation::TChildAnswer TProjectHistory::CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                                      const std::string&, const std::string&, std::uint32_t) {
    if (role != tagHistoryEvent) return nullptr;
    auto* event = TBaseObject::New<TProjectHistoryEvent>(this);
    // The event joins the list with zero fields, in order of arrival; its own ReadRecord fills
    // them from the records.
    Add(event);
    return event;
}

} // namespace app
