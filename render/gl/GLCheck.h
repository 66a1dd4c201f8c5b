#pragma once
// The check every GL call of the back end passes its result through: a GL error or framebuffer
// status other than 0 is logged as text + " (0x" + eight hexadecimal digits + ")" and answers false;
// a lost context or exhausted memory (the only results a new device can mend) marks the context for
// a reset at the next paint when the caller allows it. The reset never happens inside a call.
#include <cstdint>
#include <string>

namespace render::gl {

class TGLContext;

inline constexpr std::uint32_t glResultNotAvailable = 0x8876086A; // no device of the asked kind
inline constexpr std::uint32_t glResultInvalidCall = 0x8876086C;

// The name of a result: "DEVICELOST", "OUTOFVIDEOMEMORY", "INVALIDCALL", "NOTAVAILABLE", or the
// eight upper-case hexadecimal digits.
std::string ResultName(std::uint32_t result);
// The log form: text + " (0x" + eight digits + ")".
std::string ResultText(std::uint32_t result, const std::string& text);

bool CheckResult(TGLContext* context, std::uint32_t result, const std::string& text, bool mayReset);

} // namespace render::gl
