/*
 * Keeps a pointer to the installed units and falls back to a fixed metre unit while that pointer
 * is null, so callers of Units() need no null check.
 */
#include "catalogue/UnitsService.h"

#include "foundation/StrUtils.h"
#include "foundation/UIText.h"

namespace catalogue {

namespace {

class TMetres final : public IUnits {
public:
    std::string FormatValue(double metres, bool withName) const override {
        std::string text = foundation::FormatFixed(metres, 2);
        if (withName) text += " " + LengthUnitName();
        return text;
    }
    // Language index 1 gets the Latin names, every other index the Cyrillic ones.
    std::string LengthUnitName() const override { return foundation::LanguageIndex() == 1 ? "m" : "м"; }
    double AreaFactor() const override { return 1.0; }
    std::string AreaUnitName() const override { return foundation::LanguageIndex() == 1 ? "sq/m" : "кв/м"; }
};

const TMetres kMetres;
const IUnits* gUnits = nullptr;

} // namespace

const IUnits& Units() {
    return gUnits ? *gUnits : kMetres;
}

void SetUnits(const IUnits* units) {
    gUnits = units;
}

} // namespace catalogue
