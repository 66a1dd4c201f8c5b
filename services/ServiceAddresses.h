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

// The update service's base addresses ("https://host/path/", each ending in "/"): the primary one
// of the catalogue and program source (a stored [Update] Server is kept only when it begins with
// it), the fallback that source takes otherwise, and the base of the tutorials source. This build
// has none: its sources scan the program folder and ask no server.
inline constexpr std::string_view UpdateServiceAddress = "";
inline constexpr std::string_view UpdateFallbackAddress = "";
inline constexpr std::string_view TutorialServiceAddress = "";

struct TServiceAddresses {
    std::string LogService{LogServiceAddress};
    // A file of certificate authorities that replaces the system's for every request ("": the
    // system's).
    std::string CaFile;
    std::string UpdateService{UpdateServiceAddress};
    std::string UpdateFallback{UpdateFallbackAddress};
    std::string TutorialService{TutorialServiceAddress};
};

// The addresses in force (any thread).
TServiceAddresses ServiceAddresses();
// Replaces them (tests); `TServiceAddresses{}` restores the program's.
void SetServiceAddresses(const TServiceAddresses& addresses);

// The address of a script of the log service: the base address joined with the script's path;
// empty when the base address is.
std::string LogServiceScript(std::string_view script);

} // namespace services
