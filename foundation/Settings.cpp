/*
 * Gives typed access to one INI file that may be missing altogether. Open creates the file object
 * and ends by calling LoadValues, so descendants refill their fields each time the path changes.
 * Reads go through IniFile and fall back to the caller's default; writes do nothing while it is
 * null. Floating-point values are kept as text, through FloatToText and TryTextToFloat.
 */
#include "foundation/Settings.h"

#include "foundation/OsPath.h"

namespace foundation {

void TSettings::Open(const std::string& path) {
    // Opening the same path again neither rereads the file nor calls LoadValues. On a new object
    // the empty path already counts as the same one.
    if (path == SettingsPath) return;
    IniFile.reset();
    SettingsPath = path;
    if (!path.empty()) IniFile = std::make_unique<TIniFile>(ResolvePathCI({}, path));
    LoadValues();
}

std::string TSettings::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    return IniFile ? IniFile->ReadString(section, key, def) : std::string(def);
}

std::int32_t TSettings::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) {
    return IniFile ? IniFile->ReadInteger(section, key, def) : def;
}

bool TSettings::ReadBool(std::string_view section, std::string_view key, bool def) {
    return IniFile ? IniFile->ReadBool(section, key, def) : def;
}

double TSettings::ReadFloat(std::string_view section, std::string_view key, double def) {
    if (!IniFile) return def;
    double value = 0;
    // An absent key answers the text of def, which parses back to def. Text that does not parse
    // must not yield the 0 above, hence the second branch.
    return TryTextToFloat(IniFile->ReadString(section, key, FloatToText(def)), value) ? value : def;
}

std::string TSettings::ReadStringWithPrefix(std::string_view section, std::string_view key,
                                            std::string_view prefix, std::string_view def) {
    std::string value = ReadString(section, key, def);
    if (value.compare(0, prefix.size(), prefix) != 0) return std::string(def);
    return value;
}

void TSettings::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (IniFile) IniFile->WriteString(section, key, value);
}

void TSettings::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    if (IniFile) IniFile->WriteInteger(section, key, value);
}

void TSettings::WriteBool(std::string_view section, std::string_view key, bool value) {
    if (IniFile) IniFile->WriteBool(section, key, value);
}

void TSettings::WriteFloat(std::string_view section, std::string_view key, double value) {
    if (IniFile) IniFile->WriteString(section, key, FloatToText(value));
}

void TSettings::Destroy() {
    IniFile.reset();
    TBaseObject::Destroy();
}

} // namespace foundation
