#pragma once
// Foundation lies below the usage log: foundation code that must write a line to the log goes
// through this routine, which the usage log installs when it starts (and removes when it stops).
// While none is installed there is no usage log and nothing is written.
#include <string>

namespace foundation {

// The usage log's categories that foundation writes under (the same numbers as the log's own).
inline constexpr int LogCategoryVFS = 3;
inline constexpr int LogCategoryError = 8;
inline constexpr int LogCategoryInfo = 10;

using TLogLineRoutine = void (*)(int category, const std::string& text, bool quote);

void SetFoundationLogRoutine(TLogLineRoutine routine);
// Whether a usage log is there to write to.
bool FoundationLogInstalled();
// Writes one line through the installed routine; nothing without one.
void FoundationLog(int category, const std::string& text, bool quote = false);

} // namespace foundation
