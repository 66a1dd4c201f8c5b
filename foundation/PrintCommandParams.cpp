/*
 * Collects what a print command gathers, in one of two modes: offered elements or placed ones. The
 * first accepted entry fixes the mode, and calls of the other kind are then ignored without an
 * error. Offers keep their order in a vector, while their names, texts and counts sit in maps
 * under the same (kind, link) key.
 */
#include "foundation/PrintCommandParams.h"

#include "foundation/CommandsInternal.h"

namespace foundation {

using commands_internal::NewParamsList;

namespace {

// A missing key gives an empty string, so a text or count that was never entered reads the same as
// an empty one.
std::string Lookup(const std::map<TPrintItemsParams::TKey, std::string>& map, std::int32_t kind,
                   const TElementLink& link) {
    auto it = map.find({kind, link});
    return it == map.end() ? std::string() : it->second;
}

} // namespace

TPrintItemsParams::TPrintItemsParams() : Items(NewParamsList<TBaseList>()) {}

TPrintItemsParams::~TPrintItemsParams() {
    FreeObject(Items);
}

void TPrintItemsParams::AddItem(std::int32_t kind, const TElementLink& link, std::int32_t count,
                                const std::string& text, const std::string& name) {
    // The parameters hold either offers or placements, never both.
    if (Placements || link.IsEmpty()) return;
    // The first offer of a pair wins: a repeat returns here and leaves the stored name, text and
    // count unchanged.
    for (const TOffer& offer : Offers)
        if (offer.Kind == kind && offer.Link == link) return;
    Offers.push_back({kind, link});
    const TKey key{kind, link};
    Names[key] = name;
    if (!text.empty()) Texts[key] = text;
    if (count != 0) Counts[key] = std::to_string(count);
}

std::string TPrintItemsParams::GetItemName(std::int32_t kind, const TElementLink& link) const {
    return Lookup(Names, kind, link);
}

std::string TPrintItemsParams::GetItemText(std::int32_t kind, const TElementLink& link) const {
    return Lookup(Texts, kind, link);
}

std::string TPrintItemsParams::GetItemCount(std::int32_t kind, const TElementLink& link) const {
    return Lookup(Counts, kind, link);
}

void TPrintItemsParams::AddPlacement(TObject* sheet, const TBaseClass* elementClass,
                                     const TElementLink& link) {
    if (!Placements) {
        if (!Offers.empty()) return; // the parameters hold offers
        // The mode is set before the link is checked, so even a placement with an empty link shuts
        // out later offers.
        Placements = true;
    }
    if (link.IsEmpty()) return;
    // Several elements may share a sheet, so the sheet is entered once here, while PlacementList
    // gets one record per sheet, class and link.
    if (Items->IndexOf(sheet) < 0) Items->Add(sheet);
    for (const TPlacement& p : PlacementList)
        if (p.Sheet == sheet && p.ElementClass == elementClass && p.Link == link) return;
    PlacementList.push_back({sheet, elementClass, link});
}

TBaseList* TPrintItemsParams::FindSheetsWith(const TBaseClass* elementClass, const TElementLink& link) const {
    // The result is a list even when nothing matches, so the caller has one to free in that case
    // too.
    auto* sheets = NewParamsList<TBaseList>();
    for (const TPlacement& p : PlacementList)
        if (p.ElementClass == elementClass && p.Link == link && sheets->IndexOf(p.Sheet) < 0)
            sheets->Add(p.Sheet);
    return sheets;
}

} // namespace foundation
