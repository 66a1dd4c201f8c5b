// The unit of measure: lengths and areas as the user sees them.
#include "app/shell/Units.h"

#include "foundation/StrUtils.h"
#include "foundation/UIText.h"

#include <gtest/gtest.h>

namespace {

// Sets the interface language for one scope. The member initialiser reads the old index before the
// constructor's body changes it, and the destructor puts it back even when an assertion leaves the
// test early.
struct LanguageGuard {
    int saved = foundation::LanguageIndex();
    explicit LanguageGuard(int language) { foundation::SetLanguageIndex(language); }
    ~LanguageGuard() { foundation::SetLanguageIndex(saved); }
};

TEST(Units, FormatsLengthsWithEachUnitsDecimalsAndTheProcessSeparator) {
    foundation::ScopedDecimalSeparator comma(',');
    LanguageGuard english(1);
    // Each row is the same length, 1.2344 m, in another unit. In centimetres it is 123.44, cut to
    // one decimal as "123,4"; in inches 48.598, rounded to "48,6".
    struct Case {
        int unit;
        const char* bare;
        const char* named;
    } cases[] = {
        {0, "1234", "1234 mm"}, {1, "123,4", "123,4 cm"}, {2, "1,23", "1,23 m"},    {3, "3497", "3497 pt"},
        {4, "48,6", "48,6 in"}, {5, "4,05", "4,05 ft"},   {6, "1,350", "1,350 yd"},
    };
    app::TUnits units;
    for (const Case& c : cases) {
        units.SetLengthUnit(c.unit);
        EXPECT_EQ(units.FormatValue(1.2344, false), c.bare) << c.unit;
        EXPECT_EQ(units.FormatValue(1.2344, true), c.named) << c.unit;
    }
    // The inner separator takes over from the comma for the rest of the scope, and the existing
    // object follows it, so it is read at formatting time.
    foundation::ScopedDecimalSeparator point('.');
    units.SetLengthUnit(1);
    EXPECT_EQ(units.FormatValue(1.2344, false), "123.4");
}

TEST(Units, NamesFollowTheLanguage) {
    app::TUnits units;
    units.SetLengthUnit(4);
    {
        LanguageGuard russian(0);
        EXPECT_EQ(units.LengthUnitName(), "дюйм"); // "дм" would read as decimetre
        // Inches have no area unit of their own and use the square foot.
        EXPECT_EQ(units.AreaUnitName(), "кв/фут");
    }
    LanguageGuard english(1);
    EXPECT_EQ(units.LengthUnitName(), "in");
    EXPECT_EQ(units.AreaUnitName(), "sq/ft");
    EXPECT_STREQ(app::kLengthUnits[0].LocativeName.English, "millimeters");
    units.SetLengthUnit(2);
    EXPECT_EQ(units.AreaUnitName(), "sq/m");
    EXPECT_EQ(units.AreaFactor(), 1.0);
}

TEST(Units, OneSquareMetreInSquareFeet) {
    foundation::ScopedDecimalSeparator point('.');
    app::TUnits units;
    units.SetLengthUnit(5);
    // AreaFactor is the number of square metres in one area unit, so its inverse is the number of
    // units in a square metre: 1 / 0.09290304 = 10.7639.
    EXPECT_EQ(foundation::FormatFixed(1.0 / units.AreaFactor(), 4), "10.7639");
    units.SetLengthUnit(6);
    // Yards measure areas in square feet too, with the same factor.
    EXPECT_EQ(units.AreaFactor(), 0.09290304);
    EXPECT_EQ(units.LengthUnitRecord().Decimals, 3);
    EXPECT_EQ(app::kUnitKinds[units.LengthUnitRecord().Kind].EditorSteps[1], 0.001);
}

TEST(Units, AChangeIsAnnouncedOnceAndAnIndexOutsideTheTableReadsAsMillimetres) {
    int calls = 0;
    app::TUnits units([](void* data) { ++*static_cast<int*>(data); }, &calls);
    units.SetLengthUnit(0);
    EXPECT_EQ(calls, 0); // already millimetres
    units.SetLengthUnit(5);
    units.SetLengthUnit(5);
    EXPECT_EQ(calls, 1);
    for (int bad : {7, -1, 255, 1000}) {
        // Starting from 2 makes each fall back to 0 a real change; if the unit stayed 0 after the
        // first bad index, the next one would announce nothing.
        units.SetLengthUnit(2);
        const int before = calls;
        units.SetLengthUnit(bad);
        EXPECT_EQ(units.LengthUnit(), 0) << bad;
        EXPECT_EQ(calls, before + 1) << bad;
    }
    app::TUnits silent; // no callback: nothing to call
    silent.SetLengthUnit(3);
    EXPECT_EQ(silent.LengthUnit(), 3);
}

} // namespace
