#include "render/gl/GLCheck.h"

#include "render/gl/GLContext.h"

#include "foundation/LogSink.h"

#include <cstdio>

namespace render::gl {

namespace {
constexpr std::uint32_t glInvalidEnum = 0x0500, glInvalidValue = 0x0501, glInvalidOperation = 0x0502,
                        glOutOfMemory = 0x0505, glInvalidFramebufferOperation = 0x0506,
                        glContextLost = 0x0507;

std::string Hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.8X", value);
    return buf;
}
} // namespace

std::string ResultName(std::uint32_t result) {
    switch (result) {
    case glContextLost:
    case 0x88760868: return "DEVICELOST";
    case glOutOfMemory:
    case 0x8876017C: return "OUTOFVIDEOMEMORY";
    case glInvalidEnum:
    case glInvalidValue:
    case glInvalidOperation:
    case glInvalidFramebufferOperation:
    case glResultInvalidCall: return "INVALIDCALL";
    case glResultNotAvailable: return "NOTAVAILABLE";
    case 0x8007000E: return "Out of memory";
    case 0x88760827: return "Driver internal error";
    case 0x8876086D: return "Driver invalid call";
    }
    return Hex(result);
}

std::string ResultText(std::uint32_t result, const std::string& text) {
    return text + " (0x" + Hex(result) + ")";
}

bool CheckResult(TGLContext* context, std::uint32_t result, const std::string& text, bool mayReset) {
    if (result == 0) return true;
    foundation::FoundationLog(foundation::LogCategoryError, ResultText(result, text));
    // Only a lost context or exhausted memory is mended by a new device. The reset itself waits for
    // the next paint: the handler frees this context, which the failing call is still running in.
    if (mayReset && context && (result == glContextLost || result == glOutOfMemory))
        context->ResetNeeded = true;
    return false;
}

} // namespace render::gl
