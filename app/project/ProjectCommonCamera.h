#pragma once
// The camera of a work module, and its view text: 22 numbers joined by "|" (the 16 values of the
// local matrix row by row, then the six frustum values), written with the process's decimal
// separator and read with either separator.
#include "scene/Cameras.h"

#include <string>

namespace app {

// Module cameras are written under this tag by their modules.
inline constexpr std::uint32_t tagModuleCamera = 0x102171;

class TProjectCommonCamera : public scene::TCommonCamera {
public:
    std::string ViewAsText();
    // A text of another shape changes nothing; the matrix and the frustum are applied each only
    // when all of its numbers parse.
    void RestoreViewFromText(const std::string& text);
};

// The general format of a number (up to 15 significant digits) with the process's separator.
std::string ViewNumberText(double value);

void RegisterAppClasses();

} // namespace app
