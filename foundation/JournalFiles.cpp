/*
 * Finds, creates and locks the ".dat" files that hold a journal, with the lock tied to the open
 * descriptor. Two small helpers wrap the system calls; the functions above them either pass a
 * locked descriptor on to a stream or close it again. The search for the newest file sorts by time
 * first and locks afterwards, so the lock attempt itself decides whether a file is free.
 */
#include "foundation/JournalFiles.h"

#include "foundation/Cp1251.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {
// LOCK_NB makes a lock held elsewhere fail at once instead of waiting for its holder. Only an
// interruption by a signal is retried; any other error also counts as not locked.
bool LockHandle(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which would
// hold the lock on after this process closed its own.
int OpenFile(const std::string& fileName, int flags) {
    for (;;) {
        int fd = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}
} // namespace

std::unique_ptr<TJournalFileStream> TJournalFileStream::OpenLocked(const std::string& fileName) {
    int fd = OpenFile(fileName, O_RDWR);
    if (fd < 0) return nullptr;
    struct stat info {};
    // The test looks at the opened descriptor, not the name, so the file examined is the one that
    // gets locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !LockHandle(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TJournalFileStream>(new TJournalFileStream(fd, fileName));
}

std::unique_ptr<TJournalFileStream> TJournalFileStream::CreateNew(const std::string& folder) {
    std::uint32_t number = platform::Clock().TickCount();
    int lastError = 0;
    // A taken number moves on to the next: if 5000.dat exists, 5001.dat is tried, for at most
    // 10000 names.
    for (int attempt = 0; attempt < 10000; ++attempt, ++number) {
        std::string name = folder + std::to_string(number) + ".dat";
        // O_EXCL makes the existence test and the creation one step, so two instances cannot both
        // get the same name.
        int fd = OpenFile(name, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0) {
            // Saved before another call can overwrite errno. Only a taken name is worth another
            // number; other errors end the search and give the exception its text.
            lastError = errno;
            if (lastError == EEXIST) continue;
            break;
        }
        // Nobody else knows the name yet, so the lock cannot be taken; keep the check anyway.
        if (!LockHandle(fd)) {
            lastError = errno;
            ::close(fd);
            ::unlink(name.c_str());
            continue;
        }
        return std::unique_ptr<TJournalFileStream>(new TJournalFileStream(fd, name));
    }
    throw EFOpenError("Cannot create a journal file in \"" + folder + "\". " + std::strerror(lastError));
}

bool TJournalFileStream::RenameTo(const std::string& newFileName) {
    // The descriptor and its lock stay with the file under its new name. An existing file of that
    // name is replaced, and FileName changes only after success.
    if (::rename(FileName.c_str(), newFileName.c_str()) != 0) return false;
    FileName = newFileName;
    return true;
}

// Probes by trying to take the lock; closing the descriptor gives it back. A lock held through
// another open in this same process also counts.
bool JournalFileLocked(const std::string& fileName) {
    int fd = OpenFile(fileName, O_RDONLY);
    if (fd < 0) return false;
    bool locked = !LockHandle(fd);
    ::close(fd);
    return locked;
}

std::unique_ptr<TJournalFileStream> OpenNewestFreeJournal(const std::string& folder) {
    struct Candidate {
        std::string name;
        struct timespec time;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    // With the error code, a folder that cannot be read ends the loop without an exception, and
    // the candidates gathered so far are still tried.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || !SameTextCI(std::string_view(name).substr(name.size() - 4), ".dat")) continue;
        struct stat info {};
        std::string full = folder + name;
        if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        candidates.push_back({full, info.st_mtim});
    }
    // Newest first; equal times in name order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec > b.time.tv_sec;
        if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec > b.time.tv_nsec;
        return a.name < b.name;
    });
    for (const Candidate& c : candidates)
        if (auto stream = TJournalFileStream::OpenLocked(c.name)) return stream;
    return nullptr;
}

} // namespace foundation
