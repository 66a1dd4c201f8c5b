/*
 * Moves the shell's settings between conf.ini and memory, where they live partly in the settings
 * object and partly in process-wide variables, and settles the user's city. OpenPrivate narrows
 * the file's mode before it opens the file, LoadValues fills the values, and Destroy writes the
 * kept ones back while the ini file is still there. GetStateText and SetStateText carry six of the
 * values as one text and must agree on the order of the fields. A change of unit arrives through
 * the TUnits callback and leaves as a refresh command to the owner.
 */
#include "app/project/ProjectSettings.h"

#include "catalogue/CityFrame.h"
#include "foundation/Commands.h"
#include "foundation/OsPath.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "render/RenderServices.h"
#include "services/UserActionsLog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace app {

bool Autohide = true;
bool SmallCacheEnabled = false;
double DimensionOffset = 40;

namespace {

// TUnits takes a plain function with a data pointer; the pointer is the settings object that
// Create passed along.
void OnUnitsChanged(void* data) {
    static_cast<TProjectSettings*>(data)->UnitsChanged();
}

// The stored text when it parses, else the default text; the value of the text kept.
void ReadAttenuator(TProjectSettings& settings, const char* key, const char* def, std::string& text,
                    float& value) {
    std::string stored = settings.ReadString("Render", key, def);
    double number = 0;
    // A stored "abc" for LightAttenuatorFactor fails here, so the text becomes "0.3" and is parsed
    // in its place. As the text is what Destroy writes, the bad entry is then replaced in the file
    // too.
    if (!foundation::TryTextToFloat(stored, number)) {
        stored = def;
        foundation::TryTextToFloat(stored, number);
    }
    text = stored;
    value = static_cast<float>(number);
}

bool ParseInt(const std::string& text, int& value) {
    int parsed = 0;
    // Parsing goes into a local first, so the caller's value stays as it was when the text is no
    // number.
    if (!catalogue::TryDecimalInt(text, parsed)) return false;
    value = parsed;
    return true;
}

} // namespace

void TProjectSettings::Create(foundation::TObject* owner) {
    TSettings::Create(owner);
    Units = std::make_unique<TUnits>(&OnUnitsChanged, this);
}

void TProjectSettings::Destroy() {
    // The writing has to come before Units is freed below, because the unit index is read from it.
    // With no ini file open there is nothing to write to.
    if (IniFile) {
        try {
            WriteBool("Common", "InvertMouseX", InvertMouseX);
            WriteBool("Common", "InvertMouse", InvertMouse);
            WriteBool("Common", "InvertCameraX", InvertCameraX);
            WriteBool("Common", "InvertCameraY", InvertCameraY);
            WriteBool("Common", "DisableMirrors", render::DisableMirrors != 0);
            WriteBool("Common", "Autohide", Autohide);
            WriteInteger("Common", "Units", Units ? Units->LengthUnit() : 0);
            WriteBool("Common", "RecoverEnabled", RecoverEnabled);
            WriteBool("Common", "AntialiasEnabled", AntialiasEnabled);
            WriteFloat("Common", "DimensionOffset", DimensionOffset);
            WriteBool("Render", "LargeCacheEnabled", render::LargeCacheEnabled != 0);
            WriteBool("Render", "SmallCacheEnabled", SmallCacheEnabled);
            WriteInteger("Render", "MaxMirrorReflections", MaxMirrorReflections);
            WriteInteger("Render", "MaxVertexPerBuffer", MaxVertexPerBuffer);
            WriteString("Render", "LightAttenuatorMin", LightAttenuatorMinText);
            WriteString("Render", "LightAttenuatorOffset", LightAttenuatorOffsetText);
            WriteString("Render", "LightAttenuatorFactor", LightAttenuatorFactorText);
            WriteString("Render", "LightAttenuatorUnused", LightAttenuatorUnusedText);
            WriteInteger("Print", "PrintRasterizationDPI", PrintRasterizationDPI);
            WriteFloat("Build", "LastBoxHeight", LastBoxHeight);
        } catch (const foundation::EIniFileException& e) {
            // The settings of this run are lost, the file stays as it was; the exit goes on.
            services::LogError(std::string("conf.ini: ") + e.what());
        }
    }
    Units.reset();
    TSettings::Destroy();
}

void TProjectSettings::OpenPrivate(const std::filesystem::path& name) {
    // The file the settings will open: an existing one whose name differs only in case is used.
    const std::filesystem::path path = foundation::ResolvePathCI({}, name.string());
    // The mode 0600 counts only when the file is created, so a new file is private from the start.
    // Without O_TRUNC an existing file keeps its contents. O_NOFOLLOW makes the open fail on a
    // symbolic link, which leads to the else branch.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st {};
        // The mask 077 covers the bits of group and others: 0644 & 077 is 044, so the mode is
        // narrowed, while 0600 & 077 is 0 and nothing is changed.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        ::close(fd);
    } else {
        // A link is followed as the settings themselves follow it; only its target's mode narrows.
        struct stat st {};
        // This keeps the owner's bits and drops the rest, so 0644 becomes 0600 and 0444 becomes
        // 0400. A file that its owner may not write also ends up here, since opening it for
        // writing fails.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(path.c_str(), st.st_mode & 0700);
    }
    Open(name.string());
}

void TProjectSettings::LoadValues() {
    InvertMouseX = ReadBool("Common", "InvertMouseX", false);
    InvertMouse = ReadBool("Common", "InvertMouse", false);
    InvertCameraX = ReadBool("Common", "InvertCameraX", false);
    InvertCameraY = ReadBool("Common", "InvertCameraY", false);
    render::DisableMirrors = ReadBool("Common", "DisableMirrors", true) ? 1 : 0;
    Autohide = ReadBool("Common", "Autohide", true);
    if (Units) Units->SetLengthUnit(ReadInteger("Common", "Units", 0));
    RecoverEnabled = ReadBool("Common", "RecoverEnabled", true);
    AntialiasEnabled = ReadBool("Common", "AntialiasEnabled", true);
    DimensionOffset = ReadFloat("Common", "DimensionOffset", 40);
    render::LargeCacheEnabled = ReadBool("Render", "LargeCacheEnabled", true) ? 1 : 0;
    SmallCacheEnabled = false;
    MaxMirrorReflections = ReadInteger("Render", "MaxMirrorReflections", 1);
    MaxVertexPerBuffer = ReadInteger("Render", "MaxVertexPerBuffer", 0);
    ReadAttenuator(*this, "LightAttenuatorMin", "1.0", LightAttenuatorMinText, LightAttenuatorMin);
    ReadAttenuator(*this, "LightAttenuatorOffset", "0.0", LightAttenuatorOffsetText, LightAttenuatorOffset);
    ReadAttenuator(*this, "LightAttenuatorFactor", "0.3", LightAttenuatorFactorText, LightAttenuatorFactor);
    ReadAttenuator(*this, "LightAttenuatorUnused", "0.0", LightAttenuatorUnusedText, LightAttenuatorUnused);
    PrintRasterizationDPI = ReadInteger("Print", "PrintRasterizationDPI", 300);
    NoLightingInPrintProject = ReadBool("Print", "NoLightingInPrintProject", false);
    LastBoxHeight = ReadFloat("Build", "LastBoxHeight", 0.1);
    Proxy.Server = ReadString("Proxy", "Server", "");
    Proxy.Port = ReadInteger("Proxy", "Port", 80);
    Proxy.Username = ReadString("Proxy", "Username", "");
    Proxy.Password = ReadString("Proxy", "Password", "");
    Proxy.Auth = ReadBool("Proxy", "Auth", false);
}

double TProjectSettings::RefLevel() {
    double value = 0.2;
    // The default is needed twice: as the text for a missing key, and as the number when a stored
    // text does not parse, whatever the parser left in value.
    return foundation::TryTextToFloat(ReadString("Render", "RefLevel", "0.2"), value) ? value : 0.2;
}

std::string TProjectSettings::GetStateText() {
    char offset[64];
    std::snprintf(offset, sizeof offset, "%g", DimensionOffset);
    std::string offsetText = offset;
    // With a comma as the separator 40.5 is written as "40,5"; a whole 40 has no point and stays
    // "40".
    for (char& c : offsetText)
        if (c == '.') c = foundation::DecimalSeparator();
    char text[160];
    std::snprintf(text, sizeof text, "%d;%d;%d;%d;%d;", InvertMouseX ? 1 : 0, InvertMouse ? 1 : 0,
                  render::DisableMirrors != 0 ? 1 : 0, Units ? Units->LengthUnit() : 0,
                  RecoverEnabled ? 1 : 0);
    // With only the horizontal mouse inverted, mirrors disabled, unit 0, recovery on and an offset
    // of 40, the part after the base's text is "1;0;1;0;1;40;".
    return TSettings::GetStateText() + text + offsetText + ";";
}

int TProjectSettings::SetStateText(const std::string& text) {
    // The base takes its own fields first and answers the index at which the six fields of this
    // class begin.
    const int start = TSettings::SetStateText(text);
    const foundation::TStringList fields = StateFields(text);
    const int available = static_cast<int>(fields.size()) - start;
    // Held within 0 to 6. With start 3 and 7 fields in all, 4 are available: fields 0 to 3 are
    // read, the last two settings keep their values and the answer is 7. With 12 fields only 6 of
    // the 9 left are used and the answer is 9.
    const int used = available < 0 ? 0 : (available < 6 ? available : 6);
    auto field = [&](int k) -> const std::string* {
        return k < used ? &fields[static_cast<std::size_t>(start + k)] : nullptr;
    };
    int value = 0;
    // Each field stands alone: one that is missing or does not parse leaves its setting unchanged,
    // and the following ones are still read. A field that is there but unreadable still counts in
    // the answer.
    if (const std::string* f = field(0); f && ParseInt(*f, value)) InvertMouseX = value != 0;
    if (const std::string* f = field(1); f && ParseInt(*f, value)) InvertMouse = value != 0;
    if (const std::string* f = field(2); f && ParseInt(*f, value))
        render::DisableMirrors = value != 0 ? 1 : 0;
    if (const std::string* f = field(3); f && ParseInt(*f, value) && Units) Units->SetLengthUnit(value);
    if (const std::string* f = field(4); f && ParseInt(*f, value)) RecoverEnabled = value != 0;
    double number = 0;
    if (const std::string* f = field(5); f && foundation::TryTextToFloat(*f, number))
        DimensionOffset = number;
    return start + used;
}

void TProjectSettings::UnitsChanged() {
    // The projects list creates the settings with itself as owner, and its ExecuteCommand hands
    // cmRefresh on to the projects.
    foundation::TBaseObject* owner = BaseOwner();
    if (!owner) return;
    foundation::TCommandParamsPtr params = foundation::CreateCommandParams(foundation::cmRefresh);
    owner->ExecuteCommand(foundation::cmRefresh, params.get());
}

bool AskCity(const catalogue::TCityList& cities, const std::string& stored, std::string& chosen, int& zone) {
    QDialog dialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(QStringLiteral("Dolvane"));
    dialog.setFixedSize(300, 120);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new catalogue::TCityFrame(&dialog);
    layout->addWidget(frame);
    frame->Cities = cities;
    frame->SelectCity(stored);
    // The position is that of the top left corner, so half of the 300 x 120 window, 150 and 60, is
    // taken off the centre of the usable screen area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - QPoint(150, 60));
    // When the dialog is closed without confirming, chosen and zone keep what the caller put in
    // them.
    if (dialog.exec() != QDialog::Accepted) return false;
    chosen = frame->SelectedCity();
    zone = frame->SelectedZone();
    return true;
}

bool TProjectSettings::ChooseCity(const std::filesystem::path& folder, bool force) {
    foundation::TVirtualFile* file = nullptr;
    if (!foundation::VirtualFS()->FindFileDeep("Cities", file) || !file) return false;
    foundation::TOwned<catalogue::TCities> cities(TBaseObject::New<catalogue::TCities>(nullptr));
    {
        foundation::TMemoryStream bytes;
        try {
            file->SaveToStream(bytes);
        } catch (const std::exception&) {
            // A failed read may leave part of the table behind. Emptying the stream means the load
            // below sees no data instead of half a table, and the city files of the folder are
            // still added.
            bytes.Clear();
        }
        // Saving leaves the position behind the written bytes, so the load has to start from 0
        // again.
        bytes.SetPosition(0);
        cities->LoadFromStream(bytes, false);
    }
    cities->LoadFolder(folder);
    const int language = foundation::LanguageIndex();
    const std::string city = City();
    if (force || city.empty()) {
        // The list starts with an extra entry, text 462, whose zone lies one above the highest in
        // the table: with a highest zone of 5 it gets 6. TProjectsList stores the same text as the
        // city when it falls back to the first price column.
        catalogue::TCityList list{{std::string(foundation::UIText(462)), cities->MaxZone() + 1}};
        cities->ListCities(list, language);
        std::string chosen;
        int zone = 0;
        // Cancelling leaves both the stored city and CityZone as they were.
        if (!AskCity(list, city, chosen, zone)) return false;
        WriteString("Common", "City", chosen);
        CityZone = zone;
        return true;
    }
    // The zone is looked up again from the name in the current language, since only the name is
    // stored. The false that follows also ends the loop in TProjectsList::ChooseCityUntilPriced.
    CityZone = cities->ZoneOfCity(city, language);
    return false;
}

} // namespace app
