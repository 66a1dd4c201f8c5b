#pragma once
// Registration of the foundation's persistent classes with the class registry. The program calls
// it at start, before any file is read, through app::RegisterAllClasses (lowest layer first); a
// loader test calls the routines of its layer and of the layers below. Calling it again does
// nothing.
namespace foundation {

void RegisterFoundationClasses();

} // namespace foundation
