#pragma once
// The proxy of the update sources: the system's proxy for HTTP when the settings name none, and
// the proxy password, which lives in the desktop keyring (libsecret) and never in "conf.ini".
#include <memory>
#include <optional>
#include <string>

namespace foundation {
class TIniFile;
}

namespace services {

struct TSystemProxy {
    bool Found = false;
    std::string Host;
    int Port = 0;         // 0 when the text's port is not a number
    bool HasPort = false; // the text names a port
};

// The proxy of the environment: http_proxy, else HTTP_PROXY. A scheme ("http://"), credentials
// ("user:password@") and a path are dropped; then, when the text holds "http=", what follows it up
// to the next ";"; then host and port at the first ":".
TSystemProxy GetSystemHttpProxy();
// The rules above over one text (no environment).
TSystemProxy ParseProxyText(std::string text);

// Where the proxy password is kept.
class IPasswordKeyring {
public:
    virtual ~IPasswordKeyring() = default;
    // False, with the reason, when the keyring cannot be reached or refuses.
    virtual bool Store(const std::string& password, std::string& error) = 0;
    // The stored password; nothing when none is stored or the keyring cannot be reached (error).
    virtual std::optional<std::string> Lookup(std::string& error) = 0;
};

// The desktop keyring through libsecret (the Secret Service on the session bus).
std::unique_ptr<IPasswordKeyring> MakeDesktopKeyring();

// The [Proxy] password for this run. A clear value in the settings file is moved into the keyring
// and removed from the file; when the keyring cannot take it, the value serves this run as it
// stands, the program writes it nowhere, and a log line (without the value) says so. Without a
// clear value the keyring's is taken. The password is never logged.
std::string LoadProxyPassword(foundation::TIniFile& settings, IPasswordKeyring& keyring);

} // namespace services
