#pragma once
// The list of a project's saves: when each save happened, with which version of the program and
// with which build of the program file. A save appends one event and writes the whole list into the
// file it makes; the list is written into the usage log as well, so that the provenance of a
// project can be read from the logs. The list is never journalled and never part of an undo step.
//
// Records:  history 0x102651 the number of events (reading it empties the list), 0x102650 one child
//           per event in list order;  event 0x102660 save time, 0x102661 program version (8 bytes),
//           0x102662 program file time.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace app {

inline constexpr std::uint32_t tagHistoryEvent = 0x102650;
inline constexpr std::uint32_t tagHistoryCount = 0x102651;
inline constexpr std::uint32_t tagEventSaveTime = 0x102660;
inline constexpr std::uint32_t tagEventVersion = 0x102661;
inline constexpr std::uint32_t tagEventProgramTime = 0x102662;

// File date and time packed the way file systems of the DOS family store them: the date in the
// high word (years since 1980 << 9 | month << 5 | day), the time in the low word (hour << 11 |
// minute << 5 | seconds / 2). Local time. Years outside 1980 to 2107 are clamped to that range.
std::uint32_t PackFileDateTime(std::chrono::system_clock::time_point time);
// "YYYY.MM.DD hh:nn:ss" of a packed date and time.
std::string FormatPackedDateTime(std::uint32_t packed);

// The running program's file.
std::filesystem::path ProgramFile();

// The replay of a recorded run of the user's actions does not exist in this program; while this
// flag is set (never, outside tests) saves write no history line into the usage log.
extern bool ReplayingRecordedRun;

class TProjectHistoryEvent : public foundation::TSimpleObject, public foundation::IClusteredIO {
public:
    std::uint32_t SaveTime = 0;       // packed date and time of the save
    std::uint64_t ProgramVersion = 0; // the program file's version, major in the highest 16 bits
    std::uint32_t ProgramTime = 0;    // packed modification time of the program file

    TProjectHistoryEvent() = default;
    TProjectHistoryEvent(std::uint32_t programTime, std::uint64_t version, std::uint32_t saveTime)
        : SaveTime(saveTime), ProgramVersion(version), ProgramTime(programTime) {}

    // "save time, version, program time", escaped as one log field.
    std::string EventText() const;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

class TProjectHistory : public foundation::TSimpleOwnList, public foundation::IClusteredIO {
public:
    TProjectHistoryEvent* Event(int index) const { return static_cast<TProjectHistoryEvent*>(Items[index]); }

    // Every event's text followed by ";", oldest first.
    std::string HistoryText() const;
    // Appends the event of a save made now by the running program.
    TProjectHistoryEvent* AppendSaveEvent();

    // Whole-file writes only: appends the event of this save, logs the history, then writes the
    // count and every event. Other writes write nothing.
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

} // namespace app
