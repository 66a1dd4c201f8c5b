#pragma once
// Helpers shared by the material sources.
#include <string>

namespace render::materials_internal {

// ASCII letters made lower case, every other byte kept.
inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace render::materials_internal
