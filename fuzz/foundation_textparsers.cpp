// The parsers that read text from outside (server listings, log lines, shader macro texts, numbers
// typed or stored, paths from update files): never a crash, and the round-trip properties hold.
#include "foundation/ConfinedPath.h"
#include "foundation/Cp1251.h"
#include "foundation/KeyValueList.h"
#include "foundation/StrUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto check = [](bool ok) {
        if (!ok) std::abort();
    };

    // A field written for a log line reads back whole (line breaks come back as CR LF).
    foundation::TStringList fields = foundation::SplitQuoted(foundation::QuoteAndEscape(text), ';');
    check(fields.size() == 1);
    (void)foundation::SplitQuoted(text, ';');
    (void)foundation::SplitString(";", text);
    (void)foundation::SplitByChars(";,", text);

    // The canonical text of a key-value list is a fixed point.
    const std::string canonical = foundation::ParseKeyValueList(text).ToText();
    check(foundation::ParseKeyValueList(canonical).ToText() == canonical);

    // Windows-1251 bytes survive a trip through UTF-8.
    check(foundation::Utf8ToCp1251(foundation::Cp1251ToUtf8(text)) == text);
    (void)foundation::Utf8ToCp1251(text);
    check(foundation::UpperCaseText(text).size() == text.size());
    check(foundation::SameTextCI(foundation::LowerCaseText(text), foundation::UpperCaseText(text)));

    double value = 0;
    (void)foundation::TryTextToFloat(text, value);
    (void)foundation::ToIdentifier(text);
    (void)foundation::IsConfinedRelativePath(text);
    return 0;
}
