#pragma once
// The registry of this program: a per-user key-value file in place of the system registry's values
// under the program's key ("Software\ValtiroWeb"). The file is
// $XDG_CONFIG_HOME/ValtiroWeb/registry.ini (~/.config/ValtiroWeb/registry.ini when the variable is
// unset or not absolute): one "[key]" line per key, then its "name=value" lines. Keys and names
// are compared without regard to case. Every write saves the whole file atomically with mode 0600
// in a folder of mode 0700.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// The registry file's path (empty when neither XDG_CONFIG_HOME nor HOME names a folder).
std::filesystem::path RegistryFile();

// Reads an integer value of a key without creating anything. False when the file, the key or the
// value is missing or the value is no decimal integer.
bool RegistryReadInteger(const std::string& key, const std::string& name, std::int64_t& value);

// Writes an integer value, making the key (and the file and its folder) when missing. False when
// the file cannot be written; the file on disk is then unchanged.
bool RegistryWriteInteger(const std::string& key, const std::string& name, std::int64_t value);

} // namespace platform
