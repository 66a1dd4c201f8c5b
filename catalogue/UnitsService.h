#pragma once
// The unit of measure as the catalogue and the room model see it: every length and area shown to
// the user goes through it. The shell installs its settings' units; until then (and in tests that
// install nothing) lengths are shown in metres.
#include <string>

namespace catalogue {

class IUnits {
public:
    // The value (metres) in the current unit with the unit's decimals and the process's decimal
    // separator; with withName followed by " " and the unit's short name in the current language.
    virtual std::string FormatValue(double metres, bool withName) const = 0;
    virtual std::string LengthUnitName() const = 0;
    // Square metres per area unit of the current unit, and that area unit's name.
    virtual double AreaFactor() const = 0;
    virtual std::string AreaUnitName() const = 0;

protected:
    ~IUnits() = default;
};

// The installed units, or metres when none is installed. Never null.
const IUnits& Units();
// Installs the units the shell keeps (nullptr goes back to metres); the object must outlive its
// installation.
void SetUnits(const IUnits* units);

} // namespace catalogue
