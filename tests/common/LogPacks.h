#pragma once
// The usage logs a program folder's "Log" holds, as tests read them: every ".log" file and the log
// inside every pack (".7z", through the 7zz tool), in Windows-1251 as written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testlogs {

// The bytes a shell command writes to its standard output, and its status when asked.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        const int rc = ::pclose(pipe);
        if (status) *status = rc;
    }
    return out;
}

// A path in single quotes for the shell.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A member of a pack (a pattern such as "*.log" gives every match, one after the other).
inline std::string PackedFile(const std::filesystem::path& pack, const std::string& member) {
    return CommandOutput("7zz e -so -bd " + ShellQuoted(pack.string()) + " " + ShellQuoted(member) +
                         " 2>/dev/null");
}

// The log members of a pack.
inline std::string PackedLog(const std::filesystem::path& pack) {
    return PackedFile(pack, "*.log");
}

// Every log of the folder: the plain ones and the packed ones, in the order of the listing.
inline std::vector<std::string> UsageLogs(const std::filesystem::path& folder) {
    std::vector<std::string> logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".log") {
            std::string text;
            if (FILE* file = std::fopen(entry.path().c_str(), "rb")) {
                char buffer[65536];
                for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                    text.append(buffer, got);
                std::fclose(file);
            }
            logs.push_back(text);
        } else if (extension == ".7z") {
            logs.push_back(PackedLog(entry.path()));
        }
    }
    return logs;
}

} // namespace testlogs
