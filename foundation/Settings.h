#pragma once
// Typed access to one INI settings file, with a default for every read. Every read and write works
// while no file is open: reads answer their defaults, writes are dropped. A settings object also
// turns its values into one ";"-separated state text and back (each class appends its own fields,
// each followed by ";", after its ancestor's).
#include "foundation/BaseClass.h"
#include "foundation/IniFile.h"
#include "foundation/StrUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

class TSettings : public TBaseObject {
public:
    std::unique_ptr<TIniFile> IniFile; // the open settings file; absent while none is open
    std::string SettingsPath;          // its path; empty when none was opened

    // Nothing when path equals SettingsPath; otherwise drops the open file, takes the path, opens
    // the file when the path is not empty (a missing file reads as empty and is made by the first
    // write; an existing name differing only in case is used), then calls LoadValues - also when
    // no file could be named.
    void Open(const std::string& path);

    // --- virtual operations added to those of TBaseObject, in slot order
    // 10. Called after a file was opened, so that descendants read their keys.
    virtual void LoadValues() {}
    // 11. The settings as one text: the ancestor's text, then this class's fields each followed by
    //     ";". The base gives the empty text.
    virtual std::string GetStateText() { return {}; }
    // 12. Takes the settings back from such a text: calls the ancestor, which answers the index of
    //     the first field it did not consume, reads its own fields from there (StateFields) and
    //     answers the index after them. The base consumes nothing and answers 0.
    virtual int SetStateText(const std::string& text) {
        (void)text;
        return 0;
    }

    // The stored value, or def when the key is absent or no file is open.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def);
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
    bool ReadBool(std::string_view section, std::string_view key, bool def);
    // The stored text parsed with either decimal separator; def when no file is open, the key is
    // absent or the text does not parse.
    double ReadFloat(std::string_view section, std::string_view key, double def);
    // ReadString, then def when the value does not begin with prefix (exact comparison).
    std::string ReadStringWithPrefix(std::string_view section, std::string_view key, std::string_view prefix,
                                     std::string_view def);

    // Write the value when a file is open, nothing otherwise. A file that cannot be written raises
    // EIniFileException to the caller.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // In the local decimal notation, the shortest text that reads back as the same number.
    void WriteFloat(std::string_view section, std::string_view key, double value);

    void Destroy() override;

    // The fields of a state text (the text cut at ";").
    static TStringList StateFields(const std::string& text) { return SplitString(";", text); }
};

} // namespace foundation
