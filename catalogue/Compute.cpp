/*
 * Turns the tile pieces of a scene into rows with counts, boxes, areas and costs. Compute clears
 * the list and sends a command with it to the scene's root; rows come from ComputeInfoForTile and
 * gather area through AddVisiblePiece, then Finish joins groupable rows and may append a total.
 * Figures and texts are derived later from PieceAreaSum, on demand, behind the TextsValid flag.
 * Code that changes an input of a row must therefore clear that flag.
 */
#include "catalogue/Compute.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/ItemInfoTable.h"
#include "catalogue/Price.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "foundation/ClassRegistry.h"
#include "foundation/JournalHooks.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "geometry/Contours.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace catalogue {

using foundation::ClassOf;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

constexpr std::int32_t MaxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MinInt32 = std::numeric_limits<std::int32_t>::min();

// Converts with saturation, because casting a double outside the integer range is undefined. NaN,
// the one value unequal to itself, gives 0.
std::int32_t Clamp32(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(MaxInt32)) return MaxInt32;
    if (value <= static_cast<double>(MinInt32)) return MinInt32;
    return static_cast<std::int32_t>(value);
}

std::string DBText(TDBRecord* record, std::string_view key) {
    return ValueToText(GetDBFieldValue(record, key));
}

bool HasField(TDBRecord* record, std::string_view key) {
    return record && record->FindField(key) != nullptr;
}

bool Bit(std::uint32_t flags, int bit) {
    return bit >= 0 && bit < 32 && ((flags >> bit) & 1u) != 0;
}

// The name the log lines give a tile.
std::string TileLabel(const TTileInfo* tile) {
    return tile->Code.empty() ? tile->TileName : tile->Code + " " + tile->TileName;
}

// The row of the tile in the list, made when missing. The area of the new row's tile is rounded
// to three decimals; a tile too small for that (a mosaic piece) keeps its exact area, so that
// its pieces are still counted, and the first row of such a tile says so in the log.
TComputeInfo* RowForTile(TComputeList* list, TTileInfo* tile, bool logOddities) {
    for (int i = list->Count - 1; i >= 0; --i)
        if (TComputeInfo* row = list->Item(i); row && row->IsSameTile(tile)) return row;
    auto* row = static_cast<TComputeInfo*>(list->CreateItem(ClassOf<TComputeInfo>()));
    row->Assign(tile);
    // The source may itself be a row with sums, as in AddMember, and Assign copies them. Without
    // the reset its area would be counted twice.
    row->ResetCounts();
    const geometry::TContours* outline = tile->TileContours();
    const double exact = outline ? outline->ContoursTotalArea() : 0.0;
    // A piece of 0.02 by 0.02 m has 0.0004 m2, which rounds to 0.000; PieceCount would then return
    // 0, so the exact area is restored below.
    row->TileArea = RoundHalfEven(exact, 3);
    if (row->TileArea == 0.0) {
        row->TileArea = exact;
        if (logOddities)
            services::LogInfo("Calculation: the area of tile " + TileLabel(tile) +
                              " rounds to 0 m2; its exact area " + foundation::FloatToText(exact) +
                              " m2 is used");
    }
    list->SortRows();
    return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

double RoundHalfEven(double value, int decimals) {
    // nearbyint follows the current rounding mode, so the mode is set to nearest and put back
    // afterwards. Ties go to the even digit: with two decimals 0.125 becomes 0.12 and 0.375
    // becomes 0.38.
    if (!std::isfinite(value)) return value;
    const double scale = std::pow(10.0, decimals);
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value * scale) / scale;
    std::fesetround(saved);
    return rounded;
}

std::string FormatGeneral(double value) {
    if (value == 0.0) value = 0.0; // no "-0"
    char buffer[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text(buffer);
    const char separator = foundation::DecimalSeparator();
    for (char& c : text)
        if (c == '.') c = separator;
    return text;
}

// Passing through float lifts a quotient a hair below a whole number: 2.99999999 becomes 3, where
// truncating the double would give 2. 2147483520 is the largest float below 2^31; anything that
// would round up past it is limited before the cast.
std::int32_t TruncSingle(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= 2147483520.0) return MaxInt32;
    if (value <= -2147483648.0) return MinInt32;
    const float single = static_cast<float>(value);
    return static_cast<std::int32_t>(std::trunc(single));
}

// Rounds up to whole tiles but forgives tiny leftovers. An area of 0.5 with tiles of 0.09 gives
// 5.56, so 6 tiles; a leftover of at most 0.00001 m2 adds none. The test on 0.99999 comes first,
// since for a very small tile even an almost whole leftover lies within that tolerance. Areas that
// are zero, negative or NaN give 0.
std::int32_t PieceCount(double area, double tileArea) {
    if (!(tileArea > 0.0) || !(area > 0.0)) return 0;
    const double q = area / tileArea;
    if (!std::isfinite(q) || q >= static_cast<double>(MaxInt32)) return MaxInt32;
    const double k = std::trunc(q);
    const double f = q - k;
    if (f > 0.99999) return Clamp32(k + 1);
    return Clamp32(k + (f * tileArea > 0.00001 ? 1 : 0));
}

// ---------------------------------------------------------------------------------------------
// The list

TComputeInfo* TComputeList::Item(int index) const {
    // Null for an entry that is no compute row, so callers test the result.
    return dynamic_cast<TComputeInfo*>(Items[index]);
}

int TComputeList::CompareItems(render::TItemInfo* a, render::TItemInfo* b) {
    auto* x = dynamic_cast<TComputeInfo*>(a);
    auto* y = dynamic_cast<TComputeInfo*>(b);
    const int kx = x ? x->SortKey : 0, ky = y ? y->SortKey : 0;
    return kx < ky ? -1 : (kx > ky ? 1 : 0);
}

void TComputeList::SortRows() {
    // Insertion: the list is sorted but for its last rows, and equal keys keep their order.
    for (int i = 1; i < Count; ++i)
        for (int j = i; j > 0 && CompareItems(static_cast<render::TItemInfo*>(Items[j - 1]),
                                              static_cast<render::TItemInfo*>(Items[j])) > 0;
             --j)
            Exchange(j - 1, j);
    // Called after each sort, even when no row moved.
    if (OnSorted) OnSorted(this);
}

void TComputeList::Finish(bool withTotal) {
    // The groups are collected in a separate list because the loop still reads this one. A
    // groupable row joins the first group that IsLike accepts or starts a new one; other rows are
    // copied as they are.
    TOwned<TComputeList> regrouped(TBaseObject::New<TComputeList>(nullptr));
    for (int i = Count - 1; i >= 0; --i) {
        TComputeInfo* row = Item(i);
        if (!row) continue;
        if (!row->IsGroupable()) {
            // The copy is made with the row's own class, so a derived row keeps its type.
            const foundation::TBaseClass* cls = foundation::ClassOfObject(row);
            auto* copy =
                static_cast<TComputeInfo*>(regrouped->CreateItem(cls ? *cls : ClassOf<TComputeInfo>()));
            copy->Assign(row);
            continue;
        }
        TGroupInfo* group = nullptr;
        for (int j = 0; j < regrouped->Count && !group; ++j)
            if (auto* g = dynamic_cast<TGroupInfo*>(regrouped->Items[j]); g && g->IsLike(row)) group = g;
        if (!group) {
            group = static_cast<TGroupInfo*>(regrouped->CreateItem(ClassOf<TGroupInfo>()));
            group->Assign(row);
            // Assign brought the first row's sums along. They are cleared because AddMember below
            // adds that row like the others.
            group->ResetCounts();
            group->BuildPanel();
            regrouped->SortRows();
        }
        group->AddMember(row);
    }
    BeginUpdate();
    try {
        Assign(regrouped.get());
        if (withTotal && !IsDBEmpty(PriceList())) CreateItem(ClassOf<TTotalInfo>());
    } catch (...) {
        // Balances BeginUpdate when the copying throws, and the exception goes on to the caller.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Every row hears of the change, including the changed one. TComputeInfo itself ignores the call;
// overrides may react to it.
void TComputeList::RowChanged(TComputeInfo* row) {
    for (int i = 0; i < Count; ++i)
        if (TComputeInfo* r = Item(i)) r->RowChanged(row);
}

// ---------------------------------------------------------------------------------------------
// Rows

void TComputeInfo::Assign(TBaseObject* source) {
    // A plain tile as source fills just the inherited part and leaves the figures alone. Finish
    // passes rows through here twice, into the regrouped list and back, so a new field must be
    // copied here too or it is lost.
    if (auto* s = dynamic_cast<TComputeInfo*>(source); s && s != this) {
        TextsValid = s->TextsValid;
        CountingKnown = s->CountingKnown;
        CountsByPieces = s->CountsByPieces;
        WasteKnown = s->WasteKnown;
        Waste = s->Waste;
        SizeText = s->SizeText;
        UnitText = s->UnitText;
        GroupText = s->GroupText;
        Price = s->Price;
        SqMetresPerBox = s->SqMetresPerBox;
        PricePerSqMetre = s->PricePerSqMetre;
        PricePerBox = s->PricePerBox;
        PiecesPerBox = s->PiecesPerBox;
        TileCount = s->TileCount;
        Boxes = s->Boxes;
        Remainder = s->Remainder;
        TileArea = s->TileArea;
        PieceAreaSum = s->PieceAreaSum;
        Cost = s->Cost;
        Area = s->Area;
        SortKey = s->SortKey;
        BoxesText = s->BoxesText;
        PriceText = s->PriceText;
        PricePerSqMetreText = s->PricePerSqMetreText;
        PricePerBoxText = s->PricePerBoxText;
        CountText = s->CountText;
        WastePercentText = s->WastePercentText;
        AreaText = s->AreaText;
        CostText = s->CostText;
        SqMetresPerBoxText = s->SqMetresPerBoxText;
        PiecesPerBoxText = s->PiecesPerBoxText;
    }
    TTileInfo::Assign(source);
}

void TComputeInfo::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    // A refresh drops the texts; the next EnsureTexts works them out again.
    if (code == foundation::cmRefresh) TextsValid = false;
    TTileInfo::ExecuteCommand(code, params);
}

void TComputeInfo::ResetCounts() {
    TextsValid = false;
    TileCount = Boxes = Remainder = 0;
    PieceAreaSum = Cost = Area = 0.0;
}

// The flag is set after the work, so a ComputeTexts that throws is tried again on the next call.
void TComputeInfo::EnsureTexts() {
    if (TextsValid) return;
    ComputeTexts();
    TextsValid = true;
}

void TComputeInfo::RowChanged(TComputeInfo*) {}

TDBRecord* TComputeInfo::OwnRecord() {
    return HasDBRecord() ? dynamic_cast<TDBRecord*>(DBRecordObject) : nullptr;
}

TDBRecord* TComputeInfo::PriceRecord() {
    TDBRecord* record = nullptr;
    FindDBRecord(PriceList(), Code.empty() ? TileName : Code, record);
    return record;
}

// A row is a copy of a tile, so changes meant to last go to the entries of the project's tile set
// found here. The duplicate check keeps an entry shared by several group members from being
// handled twice.
void TComputeInfo::CollectSetEntries(std::vector<TTileInfo*>& entries) {
    TTileLib* set = ProjectTileSet();
    int index = -1;
    if (set && set->FindTile(this, index))
        if (TTileInfo* entry = set->Pattern(index)->TileInfo())
            if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
}

// The first set entry decides the waste, also for a group with several; without a pattern tile it
// is 0. The result is kept until WasteKnown is cleared.
double TComputeInfo::WasteFraction() {
    if (!WasteKnown) {
        std::vector<TTileInfo*> entries;
        CollectSetEntries(entries);
        auto* entry = entries.empty() ? nullptr : dynamic_cast<TPatternTileInfo*>(entries.front());
        Waste = entry ? entry->Waste : 0.0;
        WasteKnown = true;
    }
    return Waste;
}

void TComputeInfo::ToggleDisplayFlag(int bit) {
    if (bit < 0 || bit >= 32) return;
    // Flips the bit in the row, then gives the entries the row's whole flag word, not just this
    // bit. Entries that already agree are not journalled.
    TileFlags ^= 1u << bit;
    std::vector<TTileInfo*> entries;
    CollectSetEntries(entries);
    for (TTileInfo* entry : entries)
        if (entry->TileFlags != TileFlags) {
            foundation::JournalChanged(entry);
            entry->TileFlags = TileFlags;
        }
}

// Takes a percentage and stores a fraction: "5" becomes 0.05 in each matching entry. Text that is
// no finite number returns false and changes nothing.
bool TComputeInfo::SetWastePercent(const std::string& text) {
    double percent = 0.0;
    if (!foundation::TryTextToFloat(text, percent) || !std::isfinite(percent)) return false;
    std::vector<TTileInfo*> entries;
    CollectSetEntries(entries);
    for (TTileInfo* entry : entries)
        if (auto* tile = dynamic_cast<TPatternTileInfo*>(entry)) {
            foundation::JournalChanged(tile);
            tile->Waste = percent / 100.0;
        }
    // Both flags are cleared before the list is told, so a row that reacts by reading this one
    // gets figures with the new waste.
    WasteKnown = false;
    TextsValid = false;
    if (auto* list = dynamic_cast<TComputeList*>(Owner)) list->RowChanged(this);
    return true;
}

// Works out all figures and texts of the row. The tile's own record has priority for the box
// contents, and the price list fills in what is still zero.
void TComputeInfo::ComputeTexts() {
    const IUnits& units = Units();
    SizeText = units.FormatValue(Width / 1000.0, false) + " x " + units.FormatValue(Height / 1000.0, false) +
               " " + units.LengthUnitName();
    if (TDBRecord* own = OwnRecord()) {
        SqMetresPerBox = GetDBFloat(own, "sqbox");
        // The sum is formed as double and then limited, so two large counts cannot overflow.
        PiecesPerBox = Clamp32(static_cast<double>(GetDBInt(own, "pcsbox")) + GetDBInt(own, "inbox"));
    }
    UnitText.clear();
    GroupText = Variant;
    if (TDBRecord* price = PriceRecord()) {
        if (SqMetresPerBox == 0.0) SqMetresPerBox = GetDBFloat(price, "inboxm");
        if (PiecesPerBox == 0) PiecesPerBox = GetDBInt(price, "inbox");
        UnitText = DBText(price, "unit");
        GroupText = DBText(price, "group" + std::to_string(foundation::LanguageIndex() == 1 ? 1 : 0));
        // The three prices are read together, and not at all once one of them is set, so prices of
        // two sources do not mix.
        if (Price == 0.0 && PricePerBox == 0.0 && PricePerSqMetre == 0.0) {
            Price = GetDBFloat(price, "price");
            PricePerBox = GetDBFloat(price, "boxprice");
            PricePerSqMetre = GetDBFloat(price, "sqprice");
        }
    }
    SqMetresPerBoxText = foundation::FormatFixed(SqMetresPerBox, 2);
    PiecesPerBoxText = std::to_string(PiecesPerBox);

    // The waste is added before rounding to whole tiles: 10 m2 with 5% waste and tiles of 0.09 m2
    // gives 10.5 / 0.09 = 116.67, so 117 tiles.
    TileCount = PieceCount((1.0 + WasteFraction()) * PieceAreaSum, TileArea);
    Boxes = 0;
    Cost = 0.0;
    if (SqMetresPerBox > 0.0 && PiecesPerBox > 0) {
        // With 1.44 m2 and 16 pieces per box, 117 tiles are 10.53 m2. Divided by 1.44 that is
        // 7.31, so 7 full boxes.
        Area = TileCount * SqMetresPerBox / PiecesPerBox;
        Cost = Price * Area;
        Boxes = TruncSingle(Area / SqMetresPerBox);
    } else {
        Area = TileCount * TileArea;
        // Without square metres per box the price counts per tile; with them it counts per square
        // metre.
        if (SqMetresPerBox == 0.0) {
            Cost = TileCount * Price;
            if (PiecesPerBox > 0) Boxes = TruncSingle(static_cast<double>(TileCount) / PiecesPerBox);
        } else {
            Cost = Price * Area;
            Boxes = TruncSingle(Area / SqMetresPerBox);
        }
    }
    // The tiles beyond the full boxes: 117 - 7 * 16 = 5, shown as "7 (5)". Without a piece count
    // the box content is estimated from its area and the tile's; with neither figure Boxes is 0
    // and all tiles are left over.
    if (PiecesPerBox > 0)
        Remainder = Clamp32(static_cast<double>(TileCount) - static_cast<double>(Boxes) * PiecesPerBox);
    else
        Remainder = Clamp32(static_cast<double>(TileCount) -
                            static_cast<double>(Boxes) * TruncSingle(SqMetresPerBox / TileArea));

    // Reads Waste directly, which is valid because WasteFraction was called above.
    WastePercentText = FormatGeneral(RoundHalfEven(Waste * 100.0, 1));
    auto priceText = [](double value, double other1, double other2) {
        // A missing price stays blank when another one is known; when all three are zero, each
        // shows 0.
        return value > 0.0 || (other1 == 0.0 && other2 == 0.0) ? FormatGeneral(RoundHalfEven(value, 1))
                                                               : std::string();
    };
    PriceText = priceText(Price, PricePerSqMetre, PricePerBox);
    PricePerSqMetreText = priceText(PricePerSqMetre, Price, PricePerBox);
    PricePerBoxText = priceText(PricePerBox, Price, PricePerSqMetre);
    BoxesText = std::to_string(Boxes);
    if (Remainder > 0) BoxesText += " (" + std::to_string(Remainder) + ")";
    CostText = foundation::FormatFixed(Cost, 2);
    // A factor that is not positive is replaced by 1, so the division stays defined.
    const double factor = units.AreaFactor() > 0.0 ? units.AreaFactor() : 1.0;
    AreaText = foundation::FormatFixed(Area / factor, 2);
    CountText = std::to_string(TileCount);
}

// Joins the parts whose bits are set in TileFlags, the bits ToggleDisplayFlag flips. Bit 6 governs
// two price texts, and empty parts are left out together with their separator.
std::string TComputeInfo::BuildDescription(bool withUnits, const std::string& separator) {
    EnsureTexts();
    using foundation::UIText;
    namespace ut = foundation::uitext;
    std::string text;
    if (Bit(TileFlags, 12) && !Code.empty()) text = Code + separator;
    text += GetDisplayName();
    auto add = [&](int bit, const std::string& part, const std::string& unit) {
        if (!Bit(TileFlags, bit) || part.empty()) return;
        text += separator + part;
        if (withUnits && !unit.empty()) text += " " + unit;
    };
    const std::string rub(UIText(ut::Rub));
    const std::string perUnit = UnitText.empty() ? std::string() : rub + "/" + UnitText;
    add(3, SizeText, {});
    add(4, GroupText, {});
    add(5, UnitText, {});
    add(6, PriceText, perUnit);
    add(6, PricePerSqMetreText, perUnit);
    add(8, AreaText, Units().AreaUnitName());
    add(9, CountText, std::string(UIText(ut::Pcs)));
    add(10, BoxesText, std::string(UIText(ut::BoxesUnit)));
    add(11, CostText, rub);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Groups

void TGroupInfo::Create(foundation::TObject* owner) {
    TComputeInfo::Create(owner);
    // Each group owns its member list, created after the base part and freed before it.
    Members = TBaseObject::New<TComputeList>(this);
}

void TGroupInfo::Destroy() {
    foundation::FreeAndNil(Members);
    TComputeInfo::Destroy();
}

void TGroupInfo::Assign(TBaseObject* source) {
    // Copying a group to a group ends in this branch, so picture names that already have the
    // prefix do not get it a second time.
    if (auto* group = dynamic_cast<TGroupInfo*>(source)) {
        if (group == this) return;
        Members->Assign(group->Members);
        WholePanel = group->WholePanel;
        PanelWidth = group->PanelWidth;
        PanelHeight = group->PanelHeight;
        TComputeInfo::Assign(source);
        return;
    }
    TComputeInfo::Assign(source);
    if (!dynamic_cast<TTileInfo*>(source) || !Images) return;
    for (int i = 0; i < Images->Count; ++i) {
        TTextureResource* image = Images->Item(i);
        if (!image) continue;
        // The renamed picture no longer finds its file: its bytes come along first.
        try {
            image->EnsureData();
        } catch (const std::exception&) {}
        // BuildPanel may replace the bytes of the first picture, so the group's pictures get names
        // apart from the tile's. The renaming happens even when the bytes could not be loaded.
        image->SetFileName("Group_" + image->FileName);
    }
}

void TGroupInfo::CollectSetEntries(std::vector<TTileInfo*>& entries) {
    // The variant is cleared in a group: its members stand for the entries.
    if (!Members) return;
    // Collects through the members, so a change of waste or flags on the group reaches the set
    // entry of every variant in it.
    for (int i = 0; i < Members->Count; ++i)
        if (TComputeInfo* member = Members->Item(i)) member->CollectSetEntries(entries);
}

void TGroupInfo::AddMember(TComputeInfo* row) {
    // Each distinct tile has one member row, made at its first appearance; false suppresses the
    // log line about tiny areas. Adding the area is enough, since the counts are derived from it.
    TComputeInfo* member = RowForTile(Members, row, false);
    member->PieceAreaSum += row->PieceAreaSum;
    member->TextsValid = false;
}

namespace {
void DropPreviews(TItemInfo* item) {
    if (auto* list = dynamic_cast<foundation::TBaseList*>(item->Previews)) list->Clear();
}
} // namespace

// Prepares a group whose record has a type containing "панно": it sets the area of one panel, lays
// out the matching tiles of the project's set and draws them as the group's picture. Other groups
// keep the tile's size.
void TGroupInfo::BuildPanel() {
    Variant.clear();
    PanelWidth = Width;
    PanelHeight = Height;
    TDBRecord* own = OwnRecord();
    if (!own || !HasField(own, "тип") || foundation::PosNoCase("панно", DBText(own, "тип")) == 0) return;

    int columns = 1;
    const int sumcnt = HasField(own, "sumcnt") ? GetDBInt(own, "sumcnt") : 0;
    if (sumcnt != 0) {
        // A sumcnt of 6 gives ceil(sqrt(6)) = 3 columns and a panel area of six tiles. The sign is
        // ignored, and abs works on a double because the smallest integer has no positive
        // counterpart.
        const double n = std::abs(static_cast<double>(sumcnt));
        columns = std::max(1, Clamp32(std::ceil(std::sqrt(n))));
        TileArea = n * TileArea;
        WholePanel = true;
    } else {
        // A count of 0 would leave the panel without area; it counts as a panel without one.
        if (HasField(own, "sumcnt"))
            services::LogInfo("Calculation: panel " + TileLabel(this) +
                              " has sumcnt 0; it is counted as a panel without sumcnt");
        const double sumsq = HasField(own, "sumsq") ? GetDBFloat(own, "sumsq") : 0.0;
        if (sumsq > 0.0) {
            // The record states the panel's area directly here, and the layout keeps its single
            // column.
            TileArea = sumsq;
            WholePanel = true;
        } else if (HasField(own, "sumsq")) {
            services::LogInfo("Calculation: panel " + TileLabel(this) +
                              " has no positive sumsq; it is counted as a panel without sumsq");
        }
    }

    TOwned<TItemInfoTable> table(TBaseObject::New<TItemInfoTable>(nullptr));
    if (TTileLib* set = ProjectTileSet()) {
        int i = 0;
        for (int k = 0; k < set->Count; ++k) {
            TTilePattern* pattern = set->Pattern(k);
            // Random patterns are passed over, and IsLike limits the rest to this group's tiles.
            if (!pattern || dynamic_cast<TRandomTilesPattern*>(pattern)) continue;
            TTileInfo* piece = pattern->TileInfo();
            if (!piece || !IsLike(piece)) continue;
            TDBRecord* record =
                piece->HasDBRecord() ? dynamic_cast<TDBRecord*>(piece->DBRecordObject) : nullptr;
            // A position in the record wins. Otherwise the running number is split by the column
            // count: number 5 with 3 columns gives "1,2". The number also advances for pieces with
            // their own position.
            const std::string positions =
                HasField(record, "panpos") ? DBText(record, "panpos") : std::string();
            if (!positions.empty())
                table->PlaceTile(piece, positions);
            else
                table->PlaceTile(piece, std::to_string(i / columns) + "," + std::to_string(i % columns));
            ++i;
        }
    }
    table->Relayout();
    // A panel none of whose pieces is in the tile set keeps the tile's size and picture.
    if (!(table->Width > 0.0) || !(table->Height > 0.0)) return;
    // The longer side gets 256 pixels and the other follows the proportions: 1.2 by 0.6 gives 256
    // by 128. At least one pixel remains for very long panels.
    int w = 256, h = 256;
    if (table->Width >= table->Height)
        h = std::max(1, static_cast<int>(std::lround(256.0 * table->Height / table->Width)));
    else
        w = std::max(1, static_cast<int>(std::lround(256.0 * table->Width / table->Height)));
    QImage bitmap;
    table->Draw(w, h, bitmap);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bitmap.save(&buffer, "BMP");
    // The first picture copied from the tile is reused and its content replaced; a new one is
    // added when there is none.
    TTextureResource* image = Images->Count > 0 ? Images->Item(0) : nullptr;
    if (!image) {
        image = Images->Add();
        image->SetFileName("Group_" + GetCodeOrName() + ".bmp");
    }
    image->GetStream()->Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    DropPreviews(this);
    // Scales the table's size to the unit of Width and Height. ComputeTexts copies it over from
    // these fields.
    PanelWidth = table->Width * 1000.0;
    PanelHeight = table->Height * 1000.0;
}

// Rebuilds the group's size and area from its members on each run, then lets the base class derive
// the rest.
void TGroupInfo::ComputeTexts() {
    DropPreviews(this);
    Width = PanelWidth;
    Height = PanelHeight;
    PieceAreaSum = 0.0;
    std::int32_t largest = 0;
    for (int i = 0; Members && i < Members->Count; ++i) {
        TComputeInfo* member = Members->Item(i);
        if (!member) continue;
        largest = std::max(largest, PieceCount(member->PieceAreaSum, member->TileArea));
        PieceAreaSum += member->PieceAreaSum;
    }
    // The member needing the most pieces sets the number of whole panels: needs of 3, 2 and 3 give
    // 3 panels. Their area replaces the plain sum, so the division by TileArea in the base class
    // yields 3 again, before waste.
    if (WholePanel) PieceAreaSum = largest * TileArea;
    TComputeInfo::ComputeTexts();
}

// ---------------------------------------------------------------------------------------------
// The total

void TTotalInfo::Create(foundation::TObject* owner) {
    TComputeInfo::Create(owner);
    SetName(std::string(foundation::UIText(foundation::uitext::TotalLabel)));
    DefaultCaptions();
    // Sorts the total after rows with a smaller key.
    SortKey = 1;
}

void TTotalInfo::ComputeTexts() {
    TileCount = Boxes = Remainder = 0;
    Cost = Area = PieceAreaSum = 0.0;
    // The sums run in double and are limited at the end, so many large rows cannot wrap around.
    double count = 0, boxes = 0;
    if (auto* list = dynamic_cast<TComputeList*>(Owner))
        for (int i = 0; i < list->Count; ++i) {
            TComputeInfo* row = list->Item(i);
            // Skipping itself is essential: its TextsValid is still false here, so EnsureTexts on
            // this row would call ComputeTexts without end.
            if (!row || row == this) continue;
            // A row's figures may be out of date or not yet computed, so they are refreshed before
            // being added.
            row->EnsureTexts();
            count += row->TileCount;
            boxes += row->Boxes;
            Cost += row->Cost;
            Area += row->Area;
        }
    TileCount = Clamp32(count);
    Boxes = Clamp32(boxes);
    CostText = foundation::FormatFixed(Cost, 2);
    const double factor = Units().AreaFactor() > 0.0 ? Units().AreaFactor() : 1.0;
    AreaText = foundation::FormatFixed(Area / factor, 2);
    CountText = std::to_string(TileCount);
    BoxesText = std::to_string(Boxes);
}

// ---------------------------------------------------------------------------------------------
// The calculation

TComputeInfo* ComputeInfoForTile(TComputeList* list, TTileInfo* tile) {
    return RowForTile(list, tile, true);
}

// Decides once per row whether small pieces count by their area. A missing or empty price list
// gives true; otherwise the tile needs a code and a price record with a positive "inboxm". The
// name does not stand in for a missing code here, unlike in PriceRecord.
bool IsCountedByPieces(TComputeInfo* row) {
    if (!row->CountingKnown) {
        TPrice* price = PriceList();
        if (!price || price->Count == 0) {
            row->CountsByPieces = true; // no fields at the price list's top level
        } else {
            TDBRecord* record = nullptr;
            row->CountsByPieces = !row->Code.empty() && FindDBRecord(price, row->Code, record) &&
                                  GetDBFloat(record, "inboxm") > 0.0;
        }
        row->CountingKnown = true;
    }
    return row->CountsByPieces;
}

void AddVisiblePiece(TComputeInfo* row, const geometry::TContours* contours) {
    const double a = contours ? contours->ContoursTotalArea() : 0.0;
    // A piece that only touches the outline (an edge on the border) is no piece.
    if (!(a > 1e-12)) return;
    // A piece of at most half a tile adds its own area, so offcuts can share a tile: with tiles of
    // 0.09, a piece of 0.04 adds 0.04 and one of 0.05 adds the full 0.09. Rows not counted by
    // pieces add a full tile for every piece.
    if (IsCountedByPieces(row) && a <= 0.5 * row->TileArea)
        row->PieceAreaSum += a;
    else
        row->PieceAreaSum += row->TileArea;
    row->TextsValid = false;
}

bool Compute(TComputeList* list, bool withTotal) {
    TComputeParams params(list);
    // Finish opens its own update inside this one, so the calls must stay paired, also when
    // something throws.
    list->BeginUpdate();
    try {
        list->Clear();
        if (scene::IScene* scene = scene::ProjectScene())
            if (TBaseObject* root = scene->SceneObject())
                root->ExecuteCommand(foundation::cmCompute, &params);
        // Runs after the command has come back, because grouping needs the complete area sums;
        // without a scene it works on the emptied list.
        list->Finish(withTotal);
    } catch (...) {
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
    return params.Handled;
}

void RegisterComputeClasses() {
    foundation::RegisterBaseClasses<TComputeInfo, TGroupInfo>();
}

} // namespace catalogue
