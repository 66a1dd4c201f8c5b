#pragma once
// What the tests of the update installation share: the usage log read back, program files that
// carry a version, update packages, and Ed25519 keys and signatures made by OpenSSL.
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/TempFolder.h"
#include "foundation/UpdatePackages.h"
#include "services/UserActionsLog.h"

#include <openssl/evp.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace updatefixtures {

namespace fs = std::filesystem;

// The usage log in a folder of its own while the scope lasts; Text() is what it holds by now.
class TLogCapture {
public:
    explicit TLogCapture(const fs::path& folder) { services::StartUserActionsLog(folder, ""); }
    ~TLogCapture() { services::StopUserActionsLog(); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;
    std::string Text() const {
        services::UserActionsLog()->Flush();
        return ReadWholeFile(services::UserActionsLog()->FileName());
    }
};

inline void Put(std::string& image, std::size_t at, std::uint64_t value, int bytes) {
    if (image.size() < at + bytes) image.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A small 64-bit ELF file whose one note section holds the program version note (product
// version major.minor.0.0), followed by the filler bytes.
inline std::string ProgramFile(unsigned major, unsigned minor, const std::string& filler = "program bytes") {
    std::string image = "\x7f"
                        "ELF";
    Put(image, 4, 2, 1); // 64-bit
    Put(image, 5, 1, 1); // little-endian
    const std::size_t notes = 64, noteSize = 12 + 8 + 52, sections = notes + noteSize;
    Put(image, 0x28, sections, 8);
    Put(image, 0x3A, 64, 2); // section header size
    Put(image, 0x3C, 1, 2);  // one section
    Put(image, notes, 8, 4);
    Put(image, notes + 4, 52, 4);
    Put(image, notes + 8, 1, 4);
    image.replace(notes + 12, 8, std::string("Valtiro\0", 8));
    const std::uint32_t record[13] = {0xFEEF04BDu,
                                      0x00010000u,
                                      (major << 16) | minor,
                                      0,
                                      (major << 16) | minor,
                                      0,
                                      0x3Fu,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      0};
    for (int i = 0; i < 13; ++i)
        Put(image, notes + 20 + 4 * i, record[i], 4);
    Put(image, sections + 4, 7, 4);         // a note section
    Put(image, sections + 24, notes, 8);    // its offset
    Put(image, sections + 32, noteSize, 8); // its size
    Put(image, sections + 48, 4, 8);        // its alignment
    image.resize(sections + 64, '\0');
    return image + filler;
}

// An update package at path carrying a file of that name and content.
inline void WritePackage(const fs::path& path, const std::string& fileName, const std::string& content,
                         const fs::path& scratch) {
    fs::create_directories(scratch);
    WriteWholeFile(scratch / fileName, content);
    foundation::TQU3Manager packer((scratch / fileName).string());
    fs::create_directories(path.parent_path());
    foundation::TFileStream out(path, foundation::TFileMode::Create);
    foundation::SaveClusterFile(out, &packer, foundation::ckProgramData, foundation::ctUpdatePackage,
                                foundation::ccZlib, true);
}

// An Ed25519 key pair made by OpenSSL.
class TSigningKey {
public:
    TSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
    // Base64 of the 32 raw bytes of the public key (the form of [Update] ProgramKey).
    std::string PublicBase64() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        unsigned char text[64] = {};
        const int written = EVP_EncodeBlock(text, raw, static_cast<int>(length));
        return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(written));
    }
    std::string Sign(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        std::size_t length = 0;
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
        std::string signature(length, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        signature.resize(length);
        return signature;
    }
    bool Valid() const { return key_ != nullptr; }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline void SetTime(const fs::path& file, std::int64_t unixTime) {
    const timespec times[2] = {{static_cast<time_t>(unixTime), 0}, {static_cast<time_t>(unixTime), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

inline std::int64_t TimeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : -1;
}

} // namespace updatefixtures
