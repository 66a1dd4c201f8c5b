#pragma once
// Control hints show whether or not the program is the active application: one application event
// filter gives every top-level window the program shows Qt::WA_AlwaysShowToolTips. Installed once
// at start, before any window exists; later calls do nothing.
namespace ui {

void PatchForegroundTest();

} // namespace ui
