#pragma once
// The smallest drawing surface: a pen that moves to a point and draws a line from where it stands
// to another. Geometry draws outlines on it (contour rings and sets); the UI's painter canvas
// implements it. Coordinates are whole device pixels.
#include <cstdint>

namespace foundation {

class ICanvas {
public:
    virtual ~ICanvas() = default;
    // Moves the pen without drawing.
    virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
    // Draws a line from the pen's position to (x, y), which becomes the pen's position.
    virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
};

} // namespace foundation
