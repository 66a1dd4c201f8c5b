// Decoding of stored values from damaged or hostile files: never a crash, a read past the input or an
// allocation beyond what the input can inflate to; a good value round-trips.
#include "foundation/ValueCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        (void)foundation::DecodeValue(input);
        (void)foundation::DecodeDouble(input);
    } catch (const foundation::ECodecError&) {}
    if (foundation::DecodeValue(foundation::EncodeValue(input)) != input) std::abort();
    return 0;
}
