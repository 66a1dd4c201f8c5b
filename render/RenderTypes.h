#pragma once
// Plain records the render layer passes between the scene, the render context and a back end:
// rectangles, the viewport, the device material, a bitmap read back from the device and the
// device configuration the application controller asks a factory for.
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace render {

// A rectangle in pixels: left and top inclusive, right and bottom exclusive.
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TPoint {
    std::int32_t X = 0, Y = 0;
};

// The viewport as the device uses it.
struct TViewport {
    std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0.0f, MaxZ = 1.0f;
};

// The fixed-function material of the device: diffuse, ambient, specular, emissive, power.
struct TDeviceMaterial {
    foundation::TVec4s Diffuse{}, Ambient{}, Specular{}, Emissive{};
    float Power = 0.0f;
};

// The material of a new colour material (white diffuse and specular, power 128) as it reaches the
// fixed-function pipeline (specular scaled by 0.3). A mesh without a material of its own draws with
// it: the context starts with it and a colour material puts it back when it is unapplied.
inline constexpr TDeviceMaterial NeutralDeviceMaterial{
    {1, 1, 1, 1}, {0, 0, 0, 0}, {0.3f, 0.3f, 0.3f, 1}, {0, 0, 0, 0}, 128.0f};

// A picture read back from the device: Width x Height pixels, rows top to bottom, each pixel a
// 32-bit A8R8G8B8 value.
struct TBitmap {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;

    void SetSize(std::int32_t width, std::int32_t height) {
        Width = width > 0 ? width : 0;
        Height = height > 0 ? height : 0;
        Pixels.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0u);
    }
    std::uint32_t& At(std::int32_t x, std::int32_t y) {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
    std::uint32_t At(std::int32_t x, std::int32_t y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
};

// What the application controller asks one device for. Device types: 1 hardware, 2 reference,
// 3 software.
struct TDeviceConfig {
    void* Window = nullptr; // the view's native window (back-end specific)
    std::int32_t Width = 0, Height = 0;
    bool NoMultisampling = false;
    std::int32_t MultisampleCeiling = 16;
    bool HardwareVertexProcessing = false;
    std::int32_t DeviceType = 1;
};

// Matrix kinds of the render context.
inline constexpr int mtModelView = 2;
inline constexpr int mtProjection = 3;
inline constexpr int mtTexture0 = 16; // 16..23: texture stages 0..7

// Bits of the render flag word.
inline constexpr std::uint32_t rfShadowMap = 0x10;
inline constexpr std::uint32_t rfShadowsReceived = 0x20;
inline constexpr std::uint32_t rfReflections = 0x40;
inline constexpr std::uint32_t rfMaterialBatch = 0x80;
inline constexpr std::uint32_t rfDepthLayer = 0x100;

// Texture formats (the device's codes).
inline constexpr std::uint8_t fmtR8G8B8 = 20;
inline constexpr std::uint8_t fmtA8R8G8B8 = 21;
inline constexpr std::uint8_t fmtD32 = 71;
inline constexpr std::uint8_t fmtD24S8 = 75;
inline constexpr std::uint8_t fmtR32F = 114;
inline constexpr std::uint8_t fmtG32R32F = 115;
inline constexpr std::uint8_t fmtA32B32G32R32F = 116;

} // namespace render
