// The reader of the message a later start sends to the running program: any bytes give a clean
// answer, and a message it takes is exactly the encoding of the path it read.
#include "app/shell/InstanceServer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string path;
    app::TInstanceRead read = app::ReadInstanceMessage(bytes, path);
    if (read == app::TInstanceRead::Complete) {
        if (path.empty() || path.size() > app::kMaxHandedPathBytes) std::abort();
        if (app::EncodeInstanceMessage(path) != bytes) std::abort();
    }
    // Every prefix of a message the reader takes asks for more.
    if (read == app::TInstanceRead::Complete && size > 0) {
        std::string more;
        if (app::ReadInstanceMessage(bytes.substr(0, size - 1), more) != app::TInstanceRead::NeedMore)
            std::abort();
    }
    return 0;
}
