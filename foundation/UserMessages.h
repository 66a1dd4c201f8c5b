#pragma once
// The message boxes that foundation code shows: the failure report after loading and the reader's
// "NOT FOUND" message. Foundation lies below the usage log and the application controller, so those
// install the routines that really show (and log) the boxes; until they do, the boxes go straight to
// the platform message box (tests answer it with a scripted answerer).
#include <string>

namespace foundation {

// A message box recorded by the usage log: (text, caption, Win32 flags) -> the button pressed.
using TMessageBoxRoutine = int (*)(const std::string& text, const std::string& caption, unsigned flags);
// The controller's message box over its view window: (text, Win32 flags) -> the button pressed.
using TControllerMessageRoutine = int (*)(const std::string& text, unsigned flags);

// Installs a routine (nullptr restores the default).
void SetLoggedMessageBoxRoutine(TMessageBoxRoutine routine);
void SetControllerMessageRoutine(TControllerMessageRoutine routine);

// A box without an owner window, shown through the usage log's routine.
int ShowLoggedMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// The controller's box; by default a logged box titled "Valtiro WEB".
int ShowControllerMessage(const std::string& text, unsigned flags);

} // namespace foundation
