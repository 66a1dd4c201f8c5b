#pragma once
// Atomic saves and whole writes to a file descriptor: the platform layer's, under foundation's names.
#include "platform/AtomicFile.h"

namespace foundation {

using platform::AtomicWriteFile;
using platform::TAtomicWriteTimes;
using platform::WriteAllBytes;

} // namespace foundation
