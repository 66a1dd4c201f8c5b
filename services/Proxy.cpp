/*
 * Finds the proxy for HTTP in two independent parts. The address comes from the environment and
 * goes through one text parser, which cuts away everything but host and port. The password comes
 * from the settings file or the keyring: a clear value is handed to the keyring first and deleted
 * from the file only after that succeeded.
 */
#include "services/Proxy.h"

#include "foundation/IniFile.h"
#include "services/FSHttp.h"

#include <libsecret/secret.h>

#include <charconv>
#include <cstdlib>

namespace services {

TSystemProxy ParseProxyText(std::string text) {
    TSystemProxy proxy;
    if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) text.erase(0, scheme + 3);
    if (const std::size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
    if (const std::size_t http = text.find("http="); http != std::string::npos) {
        text.erase(0, http + 5);
        if (const std::size_t end = text.find(';'); end != std::string::npos) text.erase(end);
    }
    if (const std::size_t path = text.find('/'); path != std::string::npos) text.erase(path);
    if (text.empty()) return proxy;
    proxy.Found = true;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        proxy.Host = text;
        return proxy;
    }
    proxy.Host = text.substr(0, colon);
    proxy.HasPort = true;
    const std::string port = text.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole rest must be a number from 1 to 65535: "80a", "0" and "70000" give Port 0 while
    // HasPort stays true.
    proxy.Port =
        error == std::errc() && end == port.data() + port.size() && value > 0 && value < 65536 ? value : 0;
    return proxy;
}

TSystemProxy GetSystemHttpProxy() {
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty text counts as unset, so the next name is tried.
        if (value && *value) return ParseProxyText(value);
    }
    return {};
}

namespace {

// Store and Lookup must pass the same schema and the same "setting" value, or a stored password is
// not found again.
const SecretSchema* ProxySchema() {
    static const SecretSchema schema = {
        "org.valtiro.ProxyPassword",
        SECRET_SCHEMA_NONE,
        {{"setting", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* proxyAttribute = "Proxy.Password";

// Takes over the GError and frees it; null gives the general text.
std::string TakeError(GError* error) {
    std::string text = error && error->message ? error->message : "the keyring cannot be reached";
    if (error) g_error_free(error);
    return text;
}

class TDesktopKeyring final : public IPasswordKeyring {
public:
    bool Store(const std::string& password, std::string& error) override {
        GError* failure = nullptr;
        const gboolean stored = secret_password_store_sync(
            ProxySchema(), SECRET_COLLECTION_DEFAULT, "Valtiro proxy password", password.c_str(), nullptr,
            &failure, "setting", proxyAttribute, nullptr);
        if (stored && !failure) return true;
        error = TakeError(failure);
        return false;
    }
    std::optional<std::string> Lookup(std::string& error) override {
        GError* failure = nullptr;
        gchar* found =
            secret_password_lookup_sync(ProxySchema(), nullptr, &failure, "setting", proxyAttribute, nullptr);
        if (failure) {
            error = TakeError(failure);
            return std::nullopt;
        }
        // No password stored is not a failure: error stays as it was, which is how
        // LoadProxyPassword tells the two apart.
        if (!found) return std::nullopt;
        std::string password(found);
        secret_password_free(found);
        return password;
    }
};

} // namespace

std::unique_ptr<IPasswordKeyring> MakeDesktopKeyring() {
    return std::make_unique<TDesktopKeyring>();
}

std::string LoadProxyPassword(foundation::TIniFile& settings, IPasswordKeyring& keyring) {
    std::string error;
    if (!settings.ValueExists("Proxy", "Password") || settings.ReadString("Proxy", "Password", "").empty()) {
        const std::optional<std::string> stored = keyring.Lookup(error);
        if (!error.empty()) LogUpdate("The proxy password cannot be read from the keyring: " + error);
        return stored.value_or(std::string());
    }
    const std::string clear = settings.ReadString("Proxy", "Password", "");
    // Storing comes before deleting, so a refusal leaves the file's value untouched.
    if (!keyring.Store(clear, error)) {
        LogUpdate("The proxy password stays in conf.ini for now: the keyring cannot take it (" + error + ")");
        return clear;
    }
    try {
        settings.DeleteKey("Proxy", "Password");
        LogUpdate("The proxy password has moved from conf.ini into the keyring");
    } catch (const std::exception& failure) {
        LogUpdate(std::string("The proxy password is in the keyring, but conf.ini cannot be rewritten: ") +
                  failure.what());
    }
    return clear;
}

} // namespace services
