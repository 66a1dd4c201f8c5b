/*
 * Examines a project file's header without using up the stream, and picks the next number for a
 * numbered file name. The header check starts at the stream's current position, goes through the
 * fields until one fails, and then seeks back. The name search scans one folder and keeps the
 * largest number found. The two routines share no state.
 */
#include "app/project/ProjectFiles.h"

#include "catalogue/Price.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Cp1251.h"
#include "foundation/Streams.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace app {

int CheckProjectFileHeader(foundation::TStream& stream) {
    using namespace foundation;
    const std::int64_t start = stream.Position();
    int result = clrOK;
    try {
        const std::int64_t size = stream.Size();
        char magic[sizeof ClusterMagic];
        std::uint8_t bytes[ClusterHeaderSize];
        if (size - start < static_cast<std::int64_t>(sizeof magic)) {
            // The size is tested before each read, so a short stream is answered here instead of
            // by a failing read.
            result = clrDamaged;
        } else if (stream.ReadBuffer(magic, sizeof magic),
                   std::memcmp(magic, ClusterMagic, sizeof magic) != 0) {
            result = clrNotClusterFile;
        } else if (size - stream.Position() < ClusterHeaderSize) {
            result = clrDamaged;
        } else {
            stream.ReadBuffer(bytes, sizeof bytes);
            const TClusterHeader header = TClusterHeader::Decode(bytes);
            // The first failing test decides: a newer file that is also of another kind answers
            // clrNewerVersion. An EndPosition of 0 skips the end test, and BodySize is held
            // against the remaining bytes only for a stored body.
            if (header.Version > ClusterFileVersion)
                result = clrNewerVersion;
            else if (header.Kind != ProjectFileKind)
                result = clrWrongKind;
            else if (header.ContentType != ProjectContentType)
                result = clrWrongContentType;
            else if (header.Compression != ccStored && header.Compression != ccZlib)
                result = clrBadCompression;
            else if (header.BodySize < 0 || (header.EndPosition != 0 && header.EndPosition > size) ||
                     (header.Compression == ccStored && header.BodySize > size - stream.Position()))
                result = clrDamaged;
        }
    } catch (const std::exception&) {
        result = clrDamaged;
    }
    try {
        stream.SetPosition(start);
    } catch (const std::exception&) {
        // A failed seek overrides even clrOK, because the caller could not go on reading from the
        // start.
        result = clrDamaged;
    }
    return result;
}

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return {};
    const std::size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

} // namespace

std::filesystem::path NextSnapshotFileName(const std::filesystem::path& folder, const std::string& prefix,
                                           const std::string& extension) {
    const std::string lowerPrefix = foundation::LowerCaseText(prefix);
    const std::string lowerExtension = foundation::LowerCaseText(extension);
    long long largest = 0;
    std::error_code ec;
    // The error code replaces exceptions: with a missing folder the loop never runs and the number
    // stays 0.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const std::string name = foundation::LowerCaseText(it->path().filename().string());
        // Keeps the subtraction below from wrapping around, and keeps prefix and extension from
        // sharing characters in a short name.
        if (name.size() < lowerExtension.size() + lowerPrefix.size()) continue;
        if (name.compare(name.size() - lowerExtension.size(), lowerExtension.size(), lowerExtension) != 0)
            continue;
        const std::string stem = name.substr(0, name.size() - lowerExtension.size());
        if (stem.compare(0, lowerPrefix.size(), lowerPrefix) != 0) continue;
        int number = 0;
        // With prefix "Shot" and extension ".png", "shot 007.PNG" leaves "007" and counts as 7.
        // Names whose rest is not a number are ignored.
        if (catalogue::TryDecimalInt(Trimmed(stem.substr(lowerPrefix.size())), number) && number > largest)
            largest = number;
    }
    char digits[32];
    // Three digits are a minimum: 7 gives "008", 999 gives "1000".
    std::snprintf(digits, sizeof digits, "%.3lld", largest + 1);
    return folder / (prefix + digits + extension);
}

} // namespace app
