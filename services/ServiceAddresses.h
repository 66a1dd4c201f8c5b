#pragma once
// Where the online services live. The log service's base address is fixed in the program; this
// build has none, so it makes no connection at all. Tests point the services at a server of their
// own (and name the certificate authority that server's certificate comes from).
#include <string>
#include <string_view>

namespace services {

// The log service's base address ("https://host/"); its scripts are "valtiroweb/lup.php" (packs),
// "valtiroweb/gid.php" (installation identifiers) and "valtiroweb/echo.php" (the online check).
inline constexpr std::string_view LogServiceAddress = "";

struct TServiceAddresses {
    std::string LogService{LogServiceAddress};
    // A file of certificate authorities that replaces the system's for every request ("": the
    // system's).
    std::string CaFile;
};

// The addresses in force (any thread).
TServiceAddresses ServiceAddresses();
// Replaces them (tests); `TServiceAddresses{}` restores the program's.
void SetServiceAddresses(const TServiceAddresses& addresses);

// The address of a script of the log service: the base address joined with the script's path;
// empty when the base address is.
std::string LogServiceScript(std::string_view script);

} // namespace services
