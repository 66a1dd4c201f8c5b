/*
 * Turns lengths in metres into text in the chosen unit and supplies the matching area factor and
 * names. The stored index picks a row of kLengthUnits, and that row's Kind picks the row of
 * kUnitKinds, so one index settles both. A changed index is announced through the change routine.
 */
#include "app/shell/Units.h"

#include "foundation/StrUtils.h"
#include "foundation/UIText.h"

namespace app {

// The short Russian name of the inch is the full word: the abbreviation "дм" reads as decimetre.
const TLengthUnitRecord kLengthUnits[kLengthUnitCount] = {
    {0, 0.001, 0, 0, {"мм", "mm"}, {"Миллиметры", "Millimeters"}, {"миллиметрах", "millimeters"}},
    {1, 0.01, 1, 0, {"см", "cm"}, {"Сантиметры", "Centimeters"}, {"сантиметрах", "centimeters"}},
    {2, 1.0, 2, 0, {"м", "m"}, {"Метры", "Meters"}, {"метрах", "meters"}},
    {3, 0.000353, 0, 1, {"тчк", "pt"}, {"Точки", "Points"}, {"точках", "points"}},
    {4, 0.0254, 1, 1, {"дюйм", "in"}, {"Дюймы", "Inches"}, {"дюймах", "inches"}},
    {5, 0.3048, 2, 1, {"фут", "ft"}, {"Футы", "Feet"}, {"футах", "feet"}},
    {6, 0.9144, 3, 1, {"ярд", "yd"}, {"Ярды", "Yards"}, {"ярдах", "yards"}},
};

const TUnitKindRecord kUnitKinds[2] = {
    {{0.01, 0.001, 0.1, 1.0}, 1.0, {"кв/м", "sq/m"}},
    {{0.01, 0.001, 0.1, 1.0}, 0.09290304, {"кв/фут", "sq/ft"}},
};

std::string TUnits::FormatValue(double metres, bool withName) const {
    const TLengthUnitRecord& unit = LengthUnitRecord();
    std::string text = foundation::FormatFixed(metres / unit.Factor, unit.Decimals);
    if (withName) text += " " + LengthUnitName();
    return text;
}

std::string TUnits::LengthUnitName() const {
    return LengthUnitRecord().ShortName.Text(foundation::LanguageIndex());
}

double TUnits::AreaFactor() const {
    return kUnitKinds[LengthUnitRecord().Kind].AreaFactor;
}

std::string TUnits::AreaUnitName() const {
    return kUnitKinds[LengthUnitRecord().Kind].AreaName.Text(foundation::LanguageIndex());
}

void TUnits::SetLengthUnit(int index) {
    // Corrected before the comparison: 9 becomes 0, and nothing is announced when millimetres are
    // already current.
    index = ValidIndex(index);
    if (index == index_) return;
    // Stored before Changed, so the routine already reads the new unit.
    index_ = static_cast<std::uint8_t>(index);
    Changed();
}

void TUnits::Changed() {
    if (onChange_) onChange_(data_);
}

} // namespace app
