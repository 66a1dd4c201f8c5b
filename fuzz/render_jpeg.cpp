// Damaged JPEG bytes decoded straight into texels: never a crash, a leak or a read past the input;
// what decodes has the texels its size names.
#include "render/gl/GLResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> texels;
    int width = 0, height = 0;
    if (render::gl::DecodeJpegBGRA(data, size, texels, width, height)) {
        if (width <= 0 || height <= 0 ||
            texels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
            std::abort();
    } else if (width != 0 || height != 0 || !texels.empty()) {
        std::abort();
    }
    return 0;
}
