#pragma once
// Registration of the print classes: the classes of every layer below first
// (app::RegisterAllClasses), then the print items under the names print objects are saved by.
// Calling it again does nothing.
namespace print {

void RegisterPrintClasses();

} // namespace print
