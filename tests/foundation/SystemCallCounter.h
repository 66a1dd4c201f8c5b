#pragma once
// Counts the system calls that stretches of code make, the way strace sees them: the code runs in
// a child process that this process traces (ptrace), and every system call the child enters
// between two marks is counted, whatever makes it (our file streams, the C library, the
// allocator, the sanitizers).
//
// The child calls Begin() and End() around each stretch to be counted; every stretch gives one
// entry of Stretches with the numbers of the calls it made.
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace syscallcount {

// The marks are calls that fail at once and that no other code makes: close() of a handle that
// cannot exist.
inline constexpr long BeginMark = -7001;
inline constexpr long EndMark = -7002;

inline void Begin() {
    ::syscall(SYS_close, BeginMark);
}
inline void End() {
    ::syscall(SYS_close, EndMark);
}

struct TCount {
    // False when the child could not be traced (Error says why).
    bool Traced = false;
    std::string Error;
    int ExitCode = -1;
    // The system call numbers of each stretch, in order.
    std::vector<std::vector<long>> Stretches;
};

// Runs body in a traced child process and counts the system calls of its stretches. The child
// ends with body's answer as its exit code (0: it went as it should).
inline TCount CountInChild(const std::function<int()>& body) {
    TCount result;
    pid_t pid = ::fork();
    if (pid < 0) {
        result.Error = "fork failed";
        return result;
    }
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(90);
        ::raise(SIGSTOP);
        int code = body();
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        result.Error = "the child did not stop for the tracer";
        if (!WIFEXITED(status)) ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return result;
    }
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        result.Error = "PTRACE_SETOPTIONS failed";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return result;
    }
    result.Traced = true;
    bool inside = false;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0)
            break;
        signal = 0;
        if (::waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status)) {
            result.ExitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            result.Error = "the child died of signal " + std::to_string(WTERMSIG(status));
            break;
        }
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // a signal of the child's own: handed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0)
            continue;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const long nr = static_cast<long>(info.entry.nr);
        const long arg = static_cast<long>(info.entry.args[0]);
        if (nr == SYS_close && arg == BeginMark) {
            inside = true;
            result.Stretches.emplace_back();
        } else if (nr == SYS_close && arg == EndMark) {
            inside = false;
        } else if (inside) {
            result.Stretches.back().push_back(nr);
        }
    }
    return result;
}

// "lseek, write" for a stretch's calls.
inline std::string Names(const std::vector<long>& calls) {
    std::string text;
    for (long nr : calls) {
        if (!text.empty()) text += ", ";
        switch (nr) {
        case SYS_read: text += "read"; break;
        case SYS_write: text += "write"; break;
        case SYS_pread64: text += "pread64"; break;
        case SYS_pwrite64: text += "pwrite64"; break;
        case SYS_lseek: text += "lseek"; break;
        case SYS_ftruncate: text += "ftruncate"; break;
        case SYS_fstat: text += "fstat"; break;
        case SYS_fsync: text += "fsync"; break;
        case SYS_fdatasync: text += "fdatasync"; break;
        case SYS_openat: text += "openat"; break;
        case SYS_close: text += "close"; break;
        case SYS_unlink: text += "unlink"; break;
        case SYS_mmap: text += "mmap"; break;
        case SYS_munmap: text += "munmap"; break;
        case SYS_brk: text += "brk"; break;
        case SYS_madvise: text += "madvise"; break;
        default: text += "#" + std::to_string(nr);
        }
    }
    return text;
}

} // namespace syscallcount
