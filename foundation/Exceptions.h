#pragma once
// The program's exception classes. Every error the program raises on purpose carries a message
// text meant for the user or the log; the usage log records it when nobody catches it.
//   Exception          - the plain error; catch this to catch every error of ours
//   EInvalidOperation  - an operation that is not allowed in the object's state (the class registry)
//   EFatal             - the program cannot go on; the top-level handler ends the program after it
//   ENonStopException  - a failure the caller expects and recovers from (a render device that
//                        cannot be made: the next configuration is tried)
#include <stdexcept>
#include <string>

namespace foundation {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    // The message text (UTF-8).
    std::string Message() const { return what(); }
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

class EFatal : public Exception {
public:
    using Exception::Exception;
};

class ENonStopException : public Exception {
public:
    using Exception::Exception;
};

// Raised while a cluster file is read (by a record reader, a child factory or a fix-up) for data no
// valid file holds: the reader and the fix-ups pass it on, and the load ends as damaged (-1).
class EDamagedRecords : public Exception {
public:
    using Exception::Exception;
};

} // namespace foundation
