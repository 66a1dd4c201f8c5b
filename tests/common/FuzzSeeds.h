#pragma once
// The seed files of the fuzz targets, kept in fuzz/corpus/ and read back by the tests as a project
// would be: with VALTIRO_WRITE_FUZZ_SEEDS set, a test first writes its seeds anew.
#include "foundation/Streams.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline bool WriteFuzzSeeds() {
    return std::getenv("VALTIRO_WRITE_FUZZ_SEEDS") != nullptr;
}

inline void WriteSeedFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fills stream with the seed file's bytes; false when the file cannot be read or is empty.
inline bool ReadSeedFile(const std::string& path, foundation::TMemoryStream& stream) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) return false;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stream.Assign(bytes);
    return !bytes.empty();
}

} // namespace testsupport
