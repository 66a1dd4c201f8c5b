#pragma once
// The check of a program file's origin and integrity before it is installed: every update package
// (".qu3") comes with "<name>.qu3.sig", a detached Ed25519 signature over the package's bytes,
// which is checked with OpenSSL against the program's public key (the setting [Update]
// ProgramKey: base64 of the key's 32 raw bytes).
#include <string>
#include <string_view>

namespace services {

enum class TSignatureCheck {
    Valid,
    Invalid, // the signature is not the key's over these bytes (or not a signature at all)
    NoKey,   // no key is set
    BadKey,  // the key is not base64 of 32 bytes, or not an Ed25519 key
};

TSignatureCheck VerifyProgramSignature(std::string_view keyBase64, std::string_view data,
                                       std::string_view signature);

// Standard base64 (with padding; blanks around it allowed); false when the text is not base64.
bool DecodeBase64(std::string_view text, std::string& bytes);

} // namespace services
