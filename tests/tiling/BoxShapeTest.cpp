// Plan shapes on their own: corner tables, the dimension rules of the L and skewed shapes, the
// skew solver, wall-drag snapping, the settings sections, the chooser icons and the checks a
// loaded parameter list must pass.
#include "tiling/BoxShape.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/Settings.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "tiling/PlanShapes.h"
#include "tiling/Registration.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace foundation;
using namespace tiling;

// Tolerance for lengths that come out of arithmetic. Values that are stored and read back
// unchanged are compared exactly instead.
constexpr double kEps = 1e-9;
const double kSqrt2 = std::sqrt(2.0);

// Called from every SetUp, so it runs many times in one process. The look-up of TRectBoxShape
// keeps the shape classes from being registered a second time.
void RegisterShapes() {
    RegisterTilingClasses();
    if (!BaseClassRegistry().TryFind("TRectBoxShape")) RegisterBoxShapeClasses();
}

// A tracked owner, so that shapes and parameters get IDs as they do under a box.
class THolder : public TBaseObject {};
// Made on the first call and shared by all tests of the process; nothing here frees it. Shapes
// made under it go away on their own through TOwned while the holder stays.
THolder* Holder() {
    static THolder* holder = TBaseObject::CreateWithID<THolder>(nullptr, 900);
    return holder;
}

// Language and modifier routine are process-wide state. The fixture saves the language before each
// test and puts it back afterwards, so a test may switch either without disturbing the next one.
class BoxShapes : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterShapes();
        language_ = LanguageIndex();
    }
    void TearDown() override {
        SetLanguageIndex(language_);
        // Keys() must not stay installed after the snapping test, or later tests would snap by
        // whatever gKeys last held.
        SetModifierStateRoutine(nullptr);
    }
    // The caller owns the shape. Captions are taken in the language current at this point, so a
    // test sets the language before it calls Make.
    template <class T>
    TOwned<T> Make() {
        return TOwned<T>(TBaseObject::New<T>(Holder()));
    }
    int language_ = 0;
};

void ExpectCorners(const std::vector<TVec3d>& got, const std::vector<TVec3d>& want, const std::string& what) {
    // A failed ASSERT leaves only this helper, not the calling test. It is needed here because the
    // loop indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, kEps) << what << " corner " << i;
        EXPECT_NEAR(got[i].y, want[i].y, kEps) << what << " corner " << i;
        EXPECT_EQ(got[i].z, 0.0) << what << " corner " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Corners

TEST_F(BoxShapes, CornerTablesAtAnOffCentreCentre) {
    // The centre is off the origin in x only, so a table that ignores it or mixes up the axes
    // shows. With width 2, x runs from 0.5 - 1 = -0.5 to 0.5 + 1 = 1.5.
    const TVec3d c{0.5, 0, 0};
    // Rectangle 2 wide (x) and 4 long (y).
    ExpectCorners(TRectBoxShape::CornerPoints(c, 2, 4, false),
                  {{-0.5, -2, 0}, {1.5, -2, 0}, {1.5, 2, 0}, {-0.5, 2, 0}}, "rectangle outside");
    // Inside and outside share the first corner and differ in the direction of the walk: the
    // remaining corners come in reverse order.
    ExpectCorners(TRectBoxShape::CornerPoints(c, 2, 4, true),
                  {{-0.5, -2, 0}, {-0.5, 2, 0}, {1.5, 2, 0}, {1.5, -2, 0}}, "rectangle inside");

    // The default notch sits at large x and small y. Both pairs add up to the full side: BC + DE =
    // 1 + 1 = AF and CD + EF = 1 + 1 = AB.
    TGBoxShape::TDimensions l; // AF 2, AB 2, BC 1, DE 1, CD 1, EF 1
    const std::vector<TVec3d> p{{-0.5, -1, 0}, {0.5, -1, 0}, {0.5, 0, 0},
                                {1.5, 0, 0},   {1.5, 1, 0},  {-0.5, 1, 0}};
    ExpectCorners(TGBoxShape::CornerPoints(c, l, false), p, "L outside");
    ExpectCorners(TGBoxShape::CornerPoints(c, l, true), {p[0], p[5], p[4], p[3], p[2], p[1]}, "L inside");

    // The cut corner takes a leg of AE - BC = 1 in x and AB - DE = 1 in y, so CD, the side between
    // (0.5, -1) and (1.5, 0), is sqrt 2.
    TSkewBoxShape::TDimensions s; // AE 2, AB 2, BC 1, CD sqrt 2, DE 1
    const std::vector<TVec3d> q{{-0.5, -1, 0}, {0.5, -1, 0}, {1.5, 0, 0}, {1.5, 1, 0}, {-0.5, 1, 0}};
    ExpectCorners(TSkewBoxShape::CornerPoints(c, s, false), q, "skew outside");
    ExpectCorners(TSkewBoxShape::CornerPoints(c, s, true), {q[0], q[4], q[3], q[2], q[1]}, "skew inside");
}

// The room sides the corner tables promise, walked in plane order of an inside box.
TEST_F(BoxShapes, InsideCornersGiveTheNamedSides) {
    auto dist = [](const TVec3d& a, const TVec3d& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // The values must obey the L rules, or the outline would not close with these sides: BC + DE =
    // 1.2 + 1.8 = 3 = AF and CD + EF = 0.7 + 1.8 = 2.5 = AB. Mostly different lengths make a
    // swapped side visible.
    TGBoxShape::TDimensions l{3, 2.5, 1.2, 1.8, 0.7, 1.8};
    const auto pl = TGBoxShape::CornerPoints({0, 0, 0}, l, true);
    const double lSides[6] = {l.AB, l.AF, l.EF, l.DE, l.CD, l.BC}; // B-A, A-F, F-E, E-D, D-C, C-B
    // The modulo closes the outline: for i = 5 the side runs from the last corner, C, back to the
    // first, B.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(dist(pl[i], pl[(i + 1) % 6]), lSides[i], kEps) << "L side " << i;

    TSkewBoxShape::TDimensions s;
    // Consistent with the skew rule: the legs are AE - BC = 3 - 2 = 1 and AB - DE = 2 - 1 = 1,
    // which gives CD = sqrt 2. Another CD would not match the distance between its corners.
    s.AE = 3, s.AB = 2, s.BC = 2, s.DE = 1, s.CD = kSqrt2;
    const auto ps = TSkewBoxShape::CornerPoints({0, 0, 0}, s, true);
    const double sSides[5] = {s.AB, s.AE, s.DE, s.CD, s.BC}; // B-A, A-E, E-D, D-C, C-B
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(dist(ps[i], ps[(i + 1) % 5]), sSides[i], kEps) << "skew side " << i;
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(BoxShapes, DefaultParametersCaptionsHintsAndClasses) {
    SetLanguageIndex(1);
    auto rect = Make<TRectBoxShape>();
    ASSERT_EQ(rect->Parameters->Count, 2);
    EXPECT_EQ(rect->Parameter(0)->Caption, "Width");
    EXPECT_EQ(rect->Parameter(1)->Caption, "Length");
    EXPECT_EQ(rect->Parameter(0)->Hint, "Parameter \"Width\"");
    EXPECT_EQ(rect->Parameter(0)->Minimum, 0.0);
    // NaN is unequal to everything, itself included, so this needs isnan and not a comparison.
    EXPECT_TRUE(std::isnan(rect->Parameter(0)->Maximum));
    EXPECT_EQ(rect->Value(0), 2.0);
    EXPECT_TRUE(rect->ParametersFit());

    auto skew = Make<TSkewBoxShape>();
    const char* names[5] = {"AE", "AB", "BC", "CD", "DE"};
    const double values[5] = {2, 2, 1, kSqrt2, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(skew->Parameter(i)->Caption, names[i]);
        // Exact comparison: the default CD must be the very double that std::sqrt(2.0) returns,
        // not a shortened constant.
        EXPECT_EQ(skew->Value(i), values[i]) << names[i];
        // Only BC, CD and DE carry a lock; AE and AB are plain parameters. A loaded list must have
        // the same class at each place, see ParameterListsThatDoNotFitFailTheLoad.
        EXPECT_EQ(dynamic_cast<TBoxShapeLockedParameter*>(skew->Parameter(i)) != nullptr, i >= 2) << names[i];
    }
    EXPECT_EQ(skew->Parameter(3)->PropertyClass(), "TDoubleLockedProperty");
    EXPECT_EQ(skew->Parameter(0)->PropertyClass(), foundation::pcDoubleProperty);

    SetLanguageIndex(0);
    // A new shape is made for the second language, because the captions of the first were set
    // while index 1 was current.
    auto ru = Make<TRectBoxShape>();
    EXPECT_EQ(ru->Parameter(0)->Caption, "Ширина");
    EXPECT_EQ(ru->Parameter(1)->Caption, "Длина");
    EXPECT_EQ(ru->Parameter(1)->Hint, "Параметр \"Длина\"");
}

// The edits build on each other. AF and AB stay 2 throughout; each edited part of a side makes its
// partner take the rest, here DE = 2 - 1.5 = 0.5.
TEST_F(BoxShapes, LShapeKeepsItsNotchInsideTheRectangle) {
    auto l = Make<TGBoxShape>();
    l->Parameter(TGBoxShape::pBC)->SetValueByUser(1.5);
    EXPECT_NEAR(l->Value(TGBoxShape::pDE), 0.5, kEps);
    EXPECT_NEAR(l->Value(TGBoxShape::pBC), 1.5, kEps);

    // 3 is longer than the whole side AF = 2, so DE is cut to 2 and BC is left with 0 rather than
    // a negative length.
    l->Parameter(TGBoxShape::pDE)->SetValueByUser(3);
    EXPECT_NEAR(l->Value(TGBoxShape::pDE), 2, kEps);
    EXPECT_NEAR(l->Value(TGBoxShape::pBC), 0, kEps);

    // The other pair follows the same rule: CD = AB - EF = 2 - 0.25 = 1.75.
    l->Parameter(TGBoxShape::pEF)->SetValueByUser(0.25);
    EXPECT_NEAR(l->Value(TGBoxShape::pCD), 1.75, kEps);
    EXPECT_NEAR(l->Value(TGBoxShape::pEF), 0.25, kEps);

    // DependentParameters appends to the list, so one vector collects the answers of five calls.
    // The wanted list has four pairs, each naming the partner of the edited part; AF adds none.
    std::vector<std::pair<std::int32_t, std::int32_t>> deps;
    for (int p : {TGBoxShape::pBC, TGBoxShape::pDE, TGBoxShape::pCD, TGBoxShape::pEF, TGBoxShape::pAF})
        l->DependentParameters(l->Parameter(p), deps);
    const std::vector<std::pair<std::int32_t, std::int32_t>> want{
        {37, TGBoxShape::pDE}, {37, TGBoxShape::pBC}, {37, TGBoxShape::pEF}, {37, TGBoxShape::pCD}};
    EXPECT_EQ(deps, want);
}

TEST_F(BoxShapes, LockedParameterTakesTheLockOfAnEdit) {
    auto skew = Make<TSkewBoxShape>();
    auto* cd = dynamic_cast<TBoxShapeLockedParameter*>(skew->Parameter(TSkewBoxShape::pCD));
    ASSERT_NE(cd, nullptr);
    EXPECT_FALSE(cd->GetLocked());

    // The edit sends the value CD already has, so the lock is the only thing that can change.
    TSetDoubleLockedPropertyParams edit;
    const double v = kSqrt2;
    edit.SetNewValue(&v, sizeof v);
    edit.Status = 2;
    edit.Locked = true;
    edit.LockedState = 0; // the lock is not sent: nothing changes
    cd->ApplyEdit(&edit);
    EXPECT_FALSE(cd->GetLocked());
    edit.LockedState = 1;
    cd->ApplyEdit(&edit);
    EXPECT_TRUE(cd->GetLocked());
    // Goes through TObject on purpose: the cast from there to the interface is resolved at run
    // time, as for a caller that knows only the base class.
    EXPECT_TRUE(dynamic_cast<IBoxShapeLock*>(static_cast<TObject*>(cd))->GetLocked());

    // With CD locked an AE edit moves BC, not the skewed side.
    skew->Parameter(TSkewBoxShape::pAE)->SetValueByUser(2.2);
    // With CD and DE kept, the leg in x stays sqrt(2 - 1) = 1, so BC = 2.2 - 1 = 1.2.
    EXPECT_NEAR(skew->Value(TSkewBoxShape::pBC), 1.2, kEps);
    EXPECT_NEAR(skew->Value(TSkewBoxShape::pCD), kSqrt2, kEps);

    // A plain edit (no lock-row parameters) leaves the lock.
    foundation::TSetPropertyParams plain;
    plain.SetNewValue(&v, sizeof v);
    plain.Status = 2;
    cd->ApplyEdit(&plain);
    EXPECT_TRUE(cd->GetLocked());
}

// ---------------------------------------------------------------------------------------------
// The skew solver

struct TSolveRow {
    const char* What;
    // Index of the edited parameter, which decides what gives way; -1 stands for no edited
    // parameter.
    int Changed;
    // The state handed to the solver, with the edited value already written into it.
    TSkewBoxShape::TDimensions In;
    double AE, AB, BC, CD, DE;
    // False for the three rows where the solver stops at a limit. For AE 0.5 with BC cut to 0.5,
    // the legs are 0 and 1, while CD stays sqrt 2, so 0 + 1 is not 2.
    bool KeepsSkew; // (AE - BC)^2 + (AB - DE)^2 = CD^2 afterwards
};

// Arguments run AE, AB, BC, CD, DE, the same order as the wanted values of a row; the locks follow
// as BC, CD, DE and are free unless given.
TSkewBoxShape::TDimensions Dims(double ae, double ab, double bc, double cd, double de, bool bcL = false,
                                bool cdL = false, bool deL = false) {
    TSkewBoxShape::TDimensions d;
    d.AE = ae, d.AB = ab, d.BC = bc, d.CD = cd, d.DE = de;
    d.BCLocked = bcL, d.CDLocked = cdL, d.DELocked = deL;
    return d;
}

TEST_F(BoxShapes, SkewSolverTable) {
    const double r2 = kSqrt2;
    // The longest CD a 2 by 2 room can hold: both legs take the full side, sqrt(4 + 4).
    const double diag = std::sqrt(8.0);
    // Some rows worked out. CD 2 from legs of 1: each leg grows by 2 / sqrt 2 to sqrt 2, so BC =
    // DE = 2 - sqrt 2. AE 2.5 with BC and CD 1.7 locked: the x leg is 1.5, the other sqrt(2.89 -
    // 2.25) = 0.8, so DE = 1.2. CD doubled with BC and DE locked: legs go from 1 to 2, so AE = AB
    // = 1 + 2 = 3. In the last row DE would need sqrt(1 - 4), which is NaN, and must end as 0.
    const TSolveRow rows[] = {
        {"CD 2, nothing locked: both legs scaled", TSkewBoxShape::pCD, Dims(2, 2, 1, 2, 1), 2, 2, 2 - r2, 2,
         2 - r2, true},
        {"CD locked, AE 2.2: BC follows", TSkewBoxShape::pAE, Dims(2.2, 2, 1, r2, 1, false, true), 2.2, 2,
         1.2, r2, 1, true},
        {"CD locked, AE 3 beyond BC + CD: BC 2, CD kept", TSkewBoxShape::pAE,
         Dims(3, 2, 1, r2, 1, false, true), 3, 2, 2, r2, 1, true},
        {"CD locked, AB 3 beyond DE + CD: DE 2, CD kept", TSkewBoxShape::pAB,
         Dims(2, 3, 1, r2, 1, false, true), 2, 3, 1, r2, 2, true},
        {"CD above the diagonal lowered", TSkewBoxShape::pCD, Dims(2, 2, 1, 5, 1), 2, 2, 0, diag, 0, true},
        {"AE edit, CD free: CD follows", TSkewBoxShape::pAE, Dims(2.5, 2, 1, r2, 1), 2.5, 2, 1,
         std::hypot(1.5, 1), 1, true},
        {"AE below BC, BC free: BC cut", TSkewBoxShape::pAE, Dims(0.5, 2, 1, r2, 1), 0.5, 2, 0.5, r2, 1,
         false},
        {"AE below BC, BC locked: AE raised", TSkewBoxShape::pAE, Dims(0.5, 2, 1, r2, 1, true), 1, 2, 1, r2,
         1, false},
        {"AE, CD and BC locked, DE free: DE follows", TSkewBoxShape::pAE, Dims(2.5, 2, 1, 1.7, 1, true, true),
         2.5, 2, 1, 1.7, 2 - std::sqrt(1.7 * 1.7 - 1.5 * 1.5), true},
        {"AE, all locked: AE from the skew", TSkewBoxShape::pAE, Dims(2.5, 2, 1, r2, 1, true, true, true), 2,
         2, 1, r2, 1, true},
        {"BC beyond AE cut, CD free follows", TSkewBoxShape::pBC, Dims(2, 2, 3, r2, 1), 2, 2, 2, 1, 1, true},
        {"BC with CD locked: DE follows", TSkewBoxShape::pBC, Dims(2, 2, 1.5, r2, 1, false, true), 2, 2, 1.5,
         r2, 2 - std::sqrt(2 - 0.25), true},
        {"DE beyond AB cut, CD free follows", TSkewBoxShape::pDE, Dims(2, 2, 1, r2, 3), 2, 2, 1, 1, 2, true},
        {"DE with CD locked: BC follows", TSkewBoxShape::pDE, Dims(2, 2, 1, r2, 1.5, false, true), 2, 2,
         2 - std::sqrt(2 - 0.25), r2, 1.5, true},
        {"CD with BC and DE locked: AE and AB scaled", TSkewBoxShape::pCD,
         Dims(2, 2, 1, 2 * r2, 1, true, false, true), 3, 3, 1, 2 * r2, 1, true},
        {"negative lengths are raised to 0", -1, Dims(-1, -2, -3, -4, -5), 0, 0, 0, 0, 0, true},
        {"no root: the NaN rule ends in 0", TSkewBoxShape::pBC, Dims(2, 2, 0, 1, 0, false, true), 2, 2, 0, 1,
         0, false},
    };
    for (const TSolveRow& row : rows) {
        // Solve changes its argument in place, so it works on a copy and the table stays as
        // written.
        TSkewBoxShape::TDimensions d = row.In;
        TSkewBoxShape::Solve(row.Changed, d);
        EXPECT_NEAR(d.AE, row.AE, 1e-9) << row.What;
        EXPECT_NEAR(d.AB, row.AB, 1e-9) << row.What;
        EXPECT_NEAR(d.BC, row.BC, 1e-9) << row.What;
        EXPECT_NEAR(d.CD, row.CD, 1e-9) << row.What;
        EXPECT_NEAR(d.DE, row.DE, 1e-9) << row.What;
        // Holds for every row, limits included: the solver must not hand on NaN, infinity or a
        // negative length, since corners are computed from these values.
        for (double v : {d.AE, d.AB, d.BC, d.CD, d.DE})
            EXPECT_TRUE(std::isfinite(v) && v >= 0) << row.What;
        // Checks the rule on the solver's own results, independent of the wanted numbers in the
        // table.
        if (row.KeepsSkew) {
            EXPECT_NEAR((d.AE - d.BC) * (d.AE - d.BC) + (d.AB - d.DE) * (d.AB - d.DE), d.CD * d.CD, 1e-9)
                << row.What;
        }
    }
}

TEST_F(BoxShapes, SkewEditsThroughTheParameters) {
    // Repeats two cases of the table through SetValueByUser, which shows that an edit of a
    // parameter reaches the solver and that the other parameters receive its result.
    auto skew = Make<TSkewBoxShape>();
    skew->Parameter(TSkewBoxShape::pCD)->SetValueByUser(2);
    EXPECT_NEAR(skew->Value(TSkewBoxShape::pBC), 2 - kSqrt2, kEps);
    EXPECT_NEAR(skew->Value(TSkewBoxShape::pDE), 2 - kSqrt2, kEps);
    // After the first edit both legs are sqrt 2. AE and AB are still 2, so the limit is the
    // diagonal sqrt 8 and the edited parameter itself is lowered from 10.
    skew->Parameter(TSkewBoxShape::pCD)->SetValueByUser(10);
    EXPECT_NEAR(skew->Value(TSkewBoxShape::pCD), std::sqrt(8.0), kEps);
}

// ---------------------------------------------------------------------------------------------
// Snapping

TModifierState gKeys;
// Installed as the modifier routine. It reads gKeys at the moment of the call, so the test changes
// the held keys just by assigning to gKeys.
TModifierState Keys() {
    return gKeys;
}

TEST_F(BoxShapes, SnapTakesTheStepOfTheKeysHeld) {
    SetModifierStateRoutine(&Keys);
    auto rect = Make<TRectBoxShape>();
    struct {
        // 2.237 separates the outcomes: 2.24 without keys, 2.2 with Shift, 2.0 with both. Ctrl
        // alone gives the same result as no key.
        bool Shift, Ctrl;
        double Want;
    } rows[] = {{false, false, 2.24}, {true, false, 2.2}, {false, true, 2.24}, {true, true, 2.0}};
    for (const auto& row : rows) {
        gKeys = {row.Shift, row.Ctrl};
        double length = 2.237;
        TVec3d v{2.237, 0, 0};
        // Snap changes both arguments. The vector lies along x, so after the call its x must equal
        // the snapped length.
        rect->Snap(length, v);
        EXPECT_NEAR(length, row.Want, 1e-9) << row.Shift << row.Ctrl;
        EXPECT_NEAR(v.x, row.Want, 1e-9) << row.Shift << row.Ctrl;
    }
    gKeys = {};
    // A zero length gives no ratio by which to scale the vector: 0 / 0 would be NaN. Both must
    // stay exactly 0.
    double zero = 0;
    TVec3d v{0, 0, 0};
    rect->Snap(zero, v);
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(v.x, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Settings

struct TTempDir {
    std::filesystem::path Path;
    // Process number plus object address keep apart test processes running side by side and
    // several directories alive in one process.
    TTempDir() {
        Path =
            std::filesystem::temp_directory_path() / ("boxshape-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

std::string ReadText(const std::filesystem::path& p) {
    // Binary mode keeps the line ends as they are in the file, which the comparison with "\r\n"
    // text needs. A file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(BoxShapes, LShapeSettingsSectionRoundTrip) {
    // Declared before the settings, hence destroyed after them: the directory is removed only when
    // no settings object uses the file any more.
    TTempDir dir;
    const std::string ini = (dir.Path / "conf.ini").string();
    {
        TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
        settings->Open(ini);
        auto l = Make<TGBoxShape>();
        // AF goes first because BC = 2.5 would be cut at the default AF of 2. DE and EF are never
        // set here; they follow as 4 - 2.5 = 1.5 and 3 - 1.25 = 1.75.
        l->Parameter(TGBoxShape::pAF)->SetValueByUser(4);
        l->Parameter(TGBoxShape::pAB)->SetValueByUser(3);
        l->Parameter(TGBoxShape::pBC)->SetValueByUser(2.5);
        l->Parameter(TGBoxShape::pCD)->SetValueByUser(1.25);
        l->SaveSettings(settings.get());
    }
    // Read only after the block has ended and the first settings object is gone.
    const std::string text = ReadText(ini);
    EXPECT_NE(text.find("[TGBoxShape]"), std::string::npos) << text;
    for (const char* key : {"AF=", "AB=", "BC=", "DE=", "CD=", "EF="})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;

    // A fresh settings object and a fresh shape with default sizes, so the values below can only
    // come from the file.
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(ini);
    auto back = Make<TGBoxShape>();
    back->LoadSettings(settings.get());
    EXPECT_NEAR(back->Value(TGBoxShape::pAF), 4, kEps);
    EXPECT_NEAR(back->Value(TGBoxShape::pAB), 3, kEps);
    EXPECT_NEAR(back->Value(TGBoxShape::pBC), 2.5, kEps);
    EXPECT_NEAR(back->Value(TGBoxShape::pDE), 1.5, kEps);
    EXPECT_NEAR(back->Value(TGBoxShape::pCD), 1.25, kEps);
    EXPECT_NEAR(back->Value(TGBoxShape::pEF), 1.75, kEps);
}

// The keys of a rectangle are its captions in the current language, so sizes stored under one
// language are not found under the other, and the defaults stay.
TEST_F(BoxShapes, RectangleKeysFollowTheLanguage) {
    TTempDir dir;
    const std::string ini = (dir.Path / "conf.ini").string();
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[TRectBoxShape]\r\nШирина=3\r\nДлина=5\r\n";
    }
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(ini);
    SetLanguageIndex(1);
    auto en = Make<TRectBoxShape>();
    en->LoadSettings(settings.get());
    EXPECT_EQ(en->Value(0), 2.0); // "Width" is not there
    EXPECT_EQ(en->Value(1), 2.0);
    SetLanguageIndex(0);
    auto ru = Make<TRectBoxShape>();
    ru->LoadSettings(settings.get());
    EXPECT_EQ(ru->Value(0), 3.0);
    EXPECT_EQ(ru->Value(1), 5.0);
}

// The captions hold line ends and brackets. Written as keys they would open a second [Common]
// section or set Language anew, so the keys must come from the shape class, not from the Caption
// of the parameter.
TEST_F(BoxShapes, CraftedCaptionsNeverNameASettingsKey) {
    TTempDir dir;
    const std::string ini = (dir.Path / "conf.ini").string();
    const std::string common = "[Common]\r\nLanguage=1\r\nDimensionOffset=40\r\n";
    {
        std::ofstream out(ini, std::ios::binary);
        out << common;
    }
    SetLanguageIndex(1);
    for (int kind = 0; kind < 3; ++kind) {
        TOwned<TBoxShape> shape(kind == 0 ? static_cast<TBoxShape*>(TBaseObject::New<TRectBoxShape>(nullptr))
                                : kind == 1
                                    ? static_cast<TBoxShape*>(TBaseObject::New<TGBoxShape>(nullptr))
                                    : static_cast<TBoxShape*>(TBaseObject::New<TSkewBoxShape>(nullptr)));
        // Captions as a crafted project could bring them.
        for (int i = 0; i < shape->Parameters->Count; ++i)
            shape->Parameter(i)->Caption = i == 0 ? "x]\r\n[Common]\r\nLanguage" : "Language=0\r\n[Common";
        // The file is opened anew for each kind, so every save must also keep the sections written
        // by the kinds before it.
        TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
        settings->Open(ini);
        shape->SaveSettings(settings.get());
    }
    const std::string text = ReadText(ini);
    // rfind with position 0 matches only at the start of the text, so this asks whether the file
    // still begins with the original section, byte for byte.
    EXPECT_EQ(text.rfind(common, 0), 0u) << text;
    // Neither this string nor the next one is in the original section; only the captions could
    // bring them in.
    EXPECT_EQ(text.find("Language=0"), std::string::npos) << text;
    EXPECT_EQ(text.find("x]"), std::string::npos) << text;
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(ini);
    EXPECT_EQ(settings->ReadInteger("Common", "Language", -1), 1);
    // The fallback 0 differs from each wanted size, so a missing key fails. The exact comparison
    // of CD also demands that a double survives the way through text without loss.
    EXPECT_EQ(settings->ReadFloat("TRectBoxShape", "Width", 0), 2.0);
    EXPECT_EQ(settings->ReadFloat("TSkewBoxShape", "CD", 0), kSqrt2);
    EXPECT_EQ(settings->ReadFloat("TGBoxShape", "EF", 0), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Chooser

TEST_F(BoxShapes, PlanShapeListAndIcons) {
    // The list is shared by the whole process and may already have been made, so the test first
    // brings it to the empty state.
    ReleasePlanShapeList();
    EXPECT_TRUE(PlanShapeList().empty());
    MakePlanShapeList();
    const auto& list = PlanShapeList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Class, &ClassOf<TRectBoxShape>());
    EXPECT_EQ(list[1].Class, &ClassOf<TGBoxShape>());
    EXPECT_EQ(list[2].Class, &ClassOf<TSkewBoxShape>());
    // Unlike the captions of shape parameters, those of the list are asked for by a call, so the
    // same entries answer in the new language at once.
    SetLanguageIndex(1);
    EXPECT_EQ(list[0].Caption(), "Rectangular room");
    EXPECT_EQ(list[1].Caption(), "L-shaped room");
    EXPECT_EQ(list[2].Caption(), "Room with skewed corner");
    SetLanguageIndex(0);
    EXPECT_EQ(list[2].Caption(), "Комната со скошенным углом");
    // Compares addresses: the result must point at the entry in the list itself, not at a copy.
    EXPECT_EQ(FindPlanShapeClass(&ClassOf<TGBoxShape>()), &list[1]);
    EXPECT_EQ(FindPlanShapeClass(&ClassOf<TBoxShapeParameter>()), nullptr);

    // 60 x 60 pixels: centre (30, 30), e = 20. The dark line colour 0x574133 (BGR) is RGB 51, 65, 87.
    const QColor line(51, 65, 87);
    // Draws one icon on a fresh white image, through either of the two drawing routines. The
    // painter has to end before the image is returned, since it must not outlive its hold on the
    // image.
    auto render = [&](const TPlanShapeClass& entry, bool canvas) {
        QImage image(60, 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (canvas)
            entry.DrawIcon(&painter, QRect(0, 0, 60, 60));
        else
            entry.DrawIconGP(&painter, QRectF(0, 0, 60, 60));
        painter.end();
        return image;
    };
    auto dark = [&](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        // The margin of 40 per channel lets slightly blended edge pixels pass, while white stays
        // far off: its red differs by 255 - 51 = 204.
        return std::abs(c.red() - line.red()) < 40 && std::abs(c.green() - line.green()) < 40 &&
               std::abs(c.blue() - line.blue()) < 40;
    };
    // Both routines must show the same outline. With centre 30 and e = 20 it spans pixels 10 to 50
    // in both directions.
    for (bool canvas : {true, false}) {
        const QImage rect = render(list[0], canvas);
        EXPECT_TRUE(dark(rect, 30, 10)) << canvas;  // top edge
        EXPECT_TRUE(dark(rect, 50, 45)) << canvas;  // right edge, lower half
        EXPECT_FALSE(dark(rect, 30, 30)) << canvas; // inside
        const QImage l = render(list[1], canvas);
        EXPECT_TRUE(dark(l, 40, 30)) << canvas;  // the notch's top (c.y)
        EXPECT_FALSE(dark(l, 50, 45)) << canvas; // the notch is cut away
        EXPECT_TRUE(dark(l, 30, 45)) << canvas;  // the notch's left side (c.x)
        const QImage s = render(list[2], canvas);
        // The skewed side is the line x + y = 80. (40, 40) lies on it; (47, 47) has the sum 94 and
        // so lies in the corner that was cut off.
        EXPECT_TRUE(dark(s, 40, 40)) << canvas;  // on the skewed side from (50, 30) to (30, 50)
        EXPECT_FALSE(dark(s, 47, 47)) << canvas; // the cut corner
    }
}

// ---------------------------------------------------------------------------------------------
// Loading a parameter list

// The records of a rectangle written by hand, with the class name of its parameters chosen.
class TCraftedShape : public TBaseObject, public IClusteredIO {
public:
    std::string ParameterClass = "TBoxShapeParameter";
    // Holds IDs as written by Write, 5001 for Width and 5002 for Length, or IDs that match no
    // parameter.
    std::vector<std::uint32_t> Order; // the list's order record, when not empty
    // Must follow the record layout that a rectangle expects: the object ID, then one parameter
    // list holding the optional order record and two parameters. Begin and end calls have to pair
    // up.
    void Write(TClusterWriteContext& c) override {
        WriteObjectIDRecord(c, this);
        c.Writer->BeginObject(roleShapeParameters, "", "", 0);
        // The size is in bytes, four for each 32-bit ID.
        if (!Order.empty()) c.Writer->WriteBuffer(tagParameterOrder, Order.data(), Order.size() * 4);
        const char* names[2] = {"Width", "Length"};
        for (int i = 0; i < 2; ++i) {
            c.Writer->BeginObject(roleShapeParameter, ParameterClass, names[i], 0);
            c.Writer->WriteCardinal(0x101201, 5001 + static_cast<std::uint32_t>(i));
            // Width gets 3 and Length 4, both different from the default 2, so a value that was
            // not loaded shows.
            c.Writer->WriteDouble(scene::tagDoubleValue, 3.0 + i);
            c.Writer->EndObject();
        }
        c.Writer->EndObject();
    }
    // This class is only ever written. The records are read back into a real shape, so reading
    // takes nothing and makes no children.
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// Writes a shape as the root of a cluster part and reads it back into a shape made for loading.
int SaveAndLoad(TBoxShape* shape, const TBaseClass& cls, TOwned<TBoxShape>& back) {
    // Returns the result code of the load. The shape made for loading is left in back even when
    // the load fails, and cls may differ from the class that was saved.
    TMemoryStream s;
    SaveClusterFile(s, shape, 99, ctProject, 1, true);
    // Saving leaves the stream at its end; without the rewind the load would find nothing to read.
    s.Seek(0, TSeekOrigin::Beginning);
    back.reset(TBoxShape::CreateForLoading(cls, Holder()));
    return LoadClusterFile(s, back.get(), 99, ctProject);
}

TEST_F(BoxShapes, ParameterListRoundTripKeepsOrderValuesAndLocks) {
    auto skew = Make<TSkewBoxShape>();
    skew->Center = {0.25, -0.5, 0};
    // The lock is set before the AE edit so that the edit moves BC: AE 3 gives BC = 3 - 1 = 2, and
    // CD stays sqrt 2. The loaded values thus differ from the defaults in two places.
    dynamic_cast<TBoxShapeLockedParameter*>(skew->Parameter(TSkewBoxShape::pCD))->Locked = 1;
    skew->Parameter(TSkewBoxShape::pAE)->SetValueByUser(3);
    TOwned<TBoxShape> back;
    ASSERT_EQ(SaveAndLoad(skew.get(), ClassOf<TSkewBoxShape>(), back), clrOK);
    EXPECT_EQ(back->ForLoading, 1);
    ASSERT_TRUE(back->ParametersFit());
    // 0.25 and -0.5 are exact in binary, and doubles are stored as such, so equality is the right
    // test.
    EXPECT_EQ(back->Center.x, 0.25);
    EXPECT_EQ(back->Center.y, -0.5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back->Parameter(i)->Caption, skew->Parameter(i)->Caption);
        EXPECT_EQ(back->Value(i), skew->Value(i)) << i;
        EXPECT_NE(back->Parameter(i)->ID, skew->Parameter(i)->ID); // a file load gives new IDs
    }
    EXPECT_EQ(dynamic_cast<TBoxShapeLockedParameter*>(back->Parameter(TSkewBoxShape::pCD))->Locked, 1);
    // One lock set and one clear shows that the state is kept for each parameter and not for the
    // shape as a whole.
    EXPECT_EQ(dynamic_cast<TBoxShapeLockedParameter*>(back->Parameter(TSkewBoxShape::pBC))->Locked, 0);
}

TEST_F(BoxShapes, StoredOrderPutsTheItemsBack) {
    struct {
        // Put into the crafted shape, whose groups always come as Width, then Length. In the third
        // row 7777 is skipped, 5002 puts Length first and Width, not named, follows.
        std::vector<std::uint32_t> Order;
        const char* First;
    } rows[] = {
        {{5002, 5001}, "Length"}, // the order record wins over the order of the groups
        {{5001, 5002}, "Width"},
        {{7777, 5002}, "Length"}, // an ID not found: the others keep their place behind
        {{5002}, "Width"},        // shorter than two IDs: no order record
    };
    for (const auto& row : rows) {
        TOwned<TCraftedShape> crafted(TBaseObject::New<TCraftedShape>(nullptr));
        crafted->Order = row.Order;
        TMemoryStream s;
        SaveClusterFile(s, crafted.get(), 99, ctProject, 1, true);
        s.Seek(0, TSeekOrigin::Beginning);
        TOwned<TBoxShape> back(TBoxShape::CreateForLoading(ClassOf<TRectBoxShape>(), Holder()));
        ASSERT_EQ(LoadClusterFile(s, back.get(), 99, ctProject), clrOK);
        ASSERT_EQ(back->Parameters->Count, 2);
        EXPECT_EQ(back->Parameter(0)->Caption, row.First) << row.Order.size();
        // Reordering must move the items; it must not put one of them in both places.
        EXPECT_NE(back->Parameter(0), back->Parameter(1));
    }
}

TEST_F(BoxShapes, ParameterListsThatDoNotFitFailTheLoad) {
    // Too many: a rectangle written with a third parameter.
    {
        auto rect = Make<TRectBoxShape>();
        rect->Parameters->AddParameter("Extra");
        TOwned<TBoxShape> back;
        EXPECT_EQ(SaveAndLoad(rect.get(), ClassOf<TRectBoxShape>(), back), clrDamaged);
    }
    // Too few.
    {
        auto rect = Make<TRectBoxShape>();
        // Leaves Width alone, one parameter where two are due.
        rect->Parameters->Delete(1);
        TOwned<TBoxShape> back;
        EXPECT_EQ(SaveAndLoad(rect.get(), ClassOf<TRectBoxShape>(), back), clrDamaged);
    }
    // A skew shape whose lockable CD was written as a plain parameter.
    {
        auto skewLike = Make<TSkewBoxShape>();
        skewLike->Parameters->Delete(3);
        // AddParameter appends at the end, so the plain CD is taken out and put back at index 3.
        // Number, order and captions are then right, and only the class at that place can make the
        // load fail.
        TBoxShapeParameter* plain = skewLike->Parameters->AddParameter("CD");
        skewLike->Parameters->Extract(plain);
        skewLike->Parameters->Insert(3, plain);
        TOwned<TBoxShape> back;
        EXPECT_EQ(SaveAndLoad(skewLike.get(), ClassOf<TSkewBoxShape>(), back), clrDamaged);
    }
    // A rectangle read as a skew shape (two plain parameters where five are due).
    {
        auto rect = Make<TRectBoxShape>();
        TOwned<TBoxShape> back;
        EXPECT_EQ(SaveAndLoad(rect.get(), ClassOf<TSkewBoxShape>(), back), clrDamaged);
    }
    // Parameter classes that are unknown, no shape parameter, or not the class of that place.
    for (const char* cls : {"TNoSuchParameter", "TSkewBoxShape", "TBoxShapeLockedParameter"}) {
        TOwned<TCraftedShape> crafted(TBaseObject::New<TCraftedShape>(nullptr));
        // The last of the three names is a real shape parameter class, but a rectangle has plain
        // parameters in both places, so even that one must be refused.
        crafted->ParameterClass = cls;
        TMemoryStream s;
        SaveClusterFile(s, crafted.get(), 99, ctProject, 1, true);
        s.Seek(0, TSeekOrigin::Beginning);
        TOwned<TBoxShape> back(TBoxShape::CreateForLoading(ClassOf<TRectBoxShape>(), Holder()));
        EXPECT_EQ(LoadClusterFile(s, back.get(), 99, ctProject), clrDamaged) << cls;
    }
    // The same records with the right class load.
    {
        // The counterpart to the loop above: with only the class name changed the load succeeds,
        // so the failures there come from the name and not from the handwritten records.
        TOwned<TCraftedShape> crafted(TBaseObject::New<TCraftedShape>(nullptr));
        crafted->ParameterClass = "TBoxShapeParameter";
        TMemoryStream s;
        SaveClusterFile(s, crafted.get(), 99, ctProject, 1, true);
        s.Seek(0, TSeekOrigin::Beginning);
        TOwned<TBoxShape> back(TBoxShape::CreateForLoading(ClassOf<TRectBoxShape>(), Holder()));
        ASSERT_EQ(LoadClusterFile(s, back.get(), 99, ctProject), clrOK);
        EXPECT_EQ(back->Value(0), 3.0);
        EXPECT_EQ(back->Value(1), 4.0);
    }
    // And a class that is no plan shape is never made for loading.
    EXPECT_THROW(TBoxShape::CreateForLoading(ClassOf<TBoxShapeParameter>(), nullptr), EDamagedRecords);
}

} // namespace
