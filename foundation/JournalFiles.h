#pragma once
// The files of the undo journal in the journal folder ("undo/" in the program folder).
//
// A running journal keeps its file open under an exclusive flock(2) lock, so that another instance
// of the program can tell a live journal from the journal of a run that crashed: recovery passes
// over every locked file, and never replays, renames or deletes one. The lock goes with the file's
// last handle, also when the process dies.
//
// Journal files are named by the millisecond tick counter in decimal + ".dat"; a name that is taken
// (two instances starting in the same millisecond) takes the next free number.
#include "foundation/FileStreams.h"

#include <filesystem>
#include <memory>
#include <string>

namespace foundation {

// A journal file stream that holds the file's lock.
class TJournalFileStream : public TNamedFileStream {
public:
    // Opens an existing file for reading and writing and locks it; nil when the file cannot be
    // opened or another handle (another instance) holds its lock.
    static std::unique_ptr<TJournalFileStream> OpenLocked(const std::string& fileName);
    // Creates a new journal file in folder (with a trailing separator), named by the tick counter,
    // locked. Raises EFOpenError when no file can be made.
    static std::unique_ptr<TJournalFileStream> CreateNew(const std::string& folder);

    // Renames the open file (in its folder) and remembers the new name; false when that fails.
    bool RenameTo(const std::string& newFileName);

private:
    TJournalFileStream(int fd, const std::string& fileName) : TNamedFileStream(fd, fileName) {}
};

// Whether another handle holds the lock of an existing file (false when the file cannot be opened).
bool JournalFileLocked(const std::string& fileName);

// The "*.dat" file of the folder with the latest modification time that no running journal holds,
// opened and locked; on equal times the one listed first. Nil when there is none.
std::unique_ptr<TJournalFileStream> OpenNewestFreeJournal(const std::string& folder);

} // namespace foundation
