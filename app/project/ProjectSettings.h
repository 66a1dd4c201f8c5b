#pragma once
// The keys of "conf.ini" that the shell reads when the file is opened and writes back when the
// settings are freed at exit, the unit of measure, and the user's city with its price zone.
//
// The file may hold the proxy's password ([Proxy] Password, read only): it is kept private to the
// user (mode 0600) and no value of the [Proxy] section is ever written to a log.
#include "app/shell/Units.h"
#include "catalogue/Price.h"
#include "foundation/Settings.h"
#include "render/RenderServices.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace app {

// Process-wide values of the settings (read when the file is opened, written at exit). The mirror
// switch, the mirrors' depth and the large cache are the render layer's (render::DisableMirrors,
// render::MaxMirrorReflections, render::LargeCacheEnabled).
extern bool Autohide;               // [Common] Autohide, default on
extern bool SmallCacheEnabled;      // [Render] SmallCacheEnabled, off whenever the file is opened
using render::MaxMirrorReflections; // [Render] MaxMirrorReflections, default 1
extern double DimensionOffset;      // [Common] DimensionOffset, default 40

// The proxy of the update sources ([Proxy], read only).
struct TProxySettings {
    std::string Server;
    std::int32_t Port = 80;
    std::string Username;
    std::string Password;
    bool Auth = false;
};

class TProjectSettings : public foundation::TSettings {
public:
    std::unique_ptr<TUnits> Units; // made in Create; announces changes through UnitsChanged
    bool InvertMouseX = false;
    bool InvertMouse = false;
    bool InvertCameraX = false;
    bool InvertCameraY = false;
    bool RecoverEnabled = true;
    std::int32_t MaxVertexPerBuffer = 0;
    std::int32_t PrintRasterizationDPI = 300;
    bool AntialiasEnabled = true;
    float LightAttenuatorMin = 1.0f;
    float LightAttenuatorOffset = 0.0f;
    float LightAttenuatorFactor = 0.3f;
    float LightAttenuatorUnused = 0.0f;
    double LastBoxHeight = 0.1; // metres
    std::int32_t CityZone = 0;  // derived from the city name, never stored
    bool NoLightingInPrintProject = false;
    TProxySettings Proxy;

    // The four light-attenuator values are kept as the texts the file holds (a text that does not
    // parse is replaced by the default text) and written back as such.
    std::string LightAttenuatorMinText = "1.0";
    std::string LightAttenuatorOffsetText = "0.0";
    std::string LightAttenuatorFactorText = "0.3";
    std::string LightAttenuatorUnusedText = "0.0";

    void Create(foundation::TObject* owner) override;
    // Writes every key the shell keeps, then frees the units.
    void Destroy() override;

    // Makes the file private to the user (creating it empty when missing, else narrowing its mode
    // to 0600), then opens it.
    void OpenPrivate(const std::filesystem::path& path);

    void LoadValues() override;
    // The base's text, then "%d;%d;%d;%d;%d;%g;": InvertMouseX, InvertMouse, DisableMirrors, the unit
    // index, RecoverEnabled, DimensionOffset (with the process's decimal separator).
    std::string GetStateText() override;
    // Takes back each of those six fields that parses; answers the index after them.
    int SetStateText(const std::string& text) override;

    // Sends the refresh command to the owner, so that every module shows its values anew.
    void UnitsChanged();

    // Looks for "Cities" in the virtual file system, loads it and the city files of the folder;
    // with force, or while no city is stored, asks the user ("Dolvane"). True when the user
    // confirmed a city (stored with its zone); otherwise the stored city's zone is taken (-1 for an
    // unknown name) and the answer is false. A missing "Cities" file changes nothing.
    bool ChooseCity(const std::filesystem::path& folder, bool force);

    // Keys that others read when they need them.
    std::string City() { return ReadString("Common", "City", ""); }
    double RefLevel();
    std::int32_t UpdateMode() { return ReadInteger("Project", "UpdateMode", 1); }
    void SetUpdateMode(std::int32_t mode) { WriteInteger("Project", "UpdateMode", mode); }
};

// The modal city window: caption "Dolvane", a tool window of 300 x 120 pixels centred on the
// screen with a city frame of the cities and the stored city selected. True when the user
// confirmed, with the chosen name and zone.
bool AskCity(const catalogue::TCityList& cities, const std::string& stored, std::string& chosen, int& zone);

} // namespace app
