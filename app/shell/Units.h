#pragma once
// The unit of measure through which every length and area shown to the user or typed by the user
// passes. Lengths in the model are metres; the settings choose one of seven length units (three
// metric, four imperial), and the unit's kind chooses the area unit and the editor steps.
#include "catalogue/UnitsService.h"

#include <cstdint>
#include <string>

namespace app {

// A (Russian, English) pair of names.
struct TUnitNames {
    const char* Russian;
    const char* English;
    std::string Text(int language) const { return language == 1 ? English : Russian; }
};

struct TLengthUnitRecord {
    std::int64_t Index;
    double Factor;         // metres per unit
    std::int32_t Decimals; // shown after the decimal separator
    std::uint8_t Kind;     // 0 metric, 1 imperial
    TUnitNames ShortName;
    TUnitNames LongName;
    TUnitNames LocativeName; // "in millimetres" and the like
};

struct TUnitKindRecord {
    double EditorSteps[4]; // normal, Ctrl, Shift, Shift+Ctrl
    double AreaFactor;     // square metres per area unit
    TUnitNames AreaName;
};

inline constexpr int kLengthUnitCount = 7;
extern const TLengthUnitRecord kLengthUnits[kLengthUnitCount];
extern const TUnitKindRecord kUnitKinds[2];

class TUnits final : public catalogue::IUnits {
public:
    using TChangeRoutine = void (*)(void* data);

    TUnits() = default;
    TUnits(TChangeRoutine onChange, void* data) : onChange_(onChange), data_(data) {}

    // The current length unit's row.
    const TLengthUnitRecord& LengthUnitRecord() const { return kLengthUnits[index_]; }
    int LengthUnit() const { return index_; }

    // The value (metres) in the current unit with the unit's decimals and the process's decimal
    // separator; with withName followed by " " and the unit's short name in the current language.
    std::string FormatValue(double metres, bool withName) const override;
    std::string LengthUnitName() const override;
    // Square metres per area unit of the current unit's kind, and that area unit's name.
    double AreaFactor() const override;
    std::string AreaUnitName() const override;

    // Stores a new unit index and announces it; the same index does nothing. An index outside the
    // table is taken as 0 (millimetres).
    void SetLengthUnit(int index);
    // Calls the change routine when one is set.
    void Changed();

    // An index of the table for any stored number: outside 0 to 6 it reads as 0.
    static int ValidIndex(int index) { return index >= 0 && index < kLengthUnitCount ? index : 0; }

private:
    TChangeRoutine onChange_ = nullptr;
    void* data_ = nullptr;
    std::uint8_t index_ = 0;
};

} // namespace app
