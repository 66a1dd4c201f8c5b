/*
 * Checks an Ed25519 signature over a block of data against a public key given as Base64, using
 * OpenSSL. VerifyProgramSignature decodes the key through DecodeBase64 and reports a missing key,
 * an unusable key and a failed check as separate results; the signature itself is taken as raw
 * bytes.
 */
#include "services/ProgramSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace services {

namespace {

std::string_view Trimmed(std::string_view text) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed and being
    // trimmed as blanks.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

bool DecodeBase64(std::string_view text, std::string& bytes) {
    text = Trimmed(text);
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // EVP_DecodeBlock counts padding as zero bytes, so they are taken off below: "TWE=" decodes to
    // 3 bytes, less 1 for the "=", leaving "Ma".
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) < padding) return false;
    bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length) - padding);
    return true;
}

TSignatureCheck VerifyProgramSignature(std::string_view keyBase64, std::string_view data,
                                       std::string_view signature) {
    if (Trimmed(keyBase64).empty()) return TSignatureCheck::NoKey;
    std::string raw;
    // A 32-byte key is 44 characters of Base64 with one "=": 33 decoded bytes less 1.
    if (!DecodeBase64(keyBase64, raw) || raw.size() != 32) return TSignatureCheck::BadKey;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(raw.data()), raw.size()),
        &EVP_PKEY_free);
    if (!key) return TSignatureCheck::BadKey;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so that argument is null and the data is verified in one
    // call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return TSignatureCheck::Invalid;
    const int verified =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Only 1 means verified; 0 and negative error codes both become Invalid.
    return verified == 1 ? TSignatureCheck::Valid : TSignatureCheck::Invalid;
}

} // namespace services
