#pragma once
// Registration of every persistent class of the program: each layer's routine, lowest layer
// first. The program start calls it before any file is read; calling it again does nothing.
namespace app {

void RegisterAllClasses();

} // namespace app
