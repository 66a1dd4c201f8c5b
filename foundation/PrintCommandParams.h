#pragma once
// The parameters of the print element commands (cmGetPrintItems, cmGetPrintPlacements,
// cmInitPrintObject): the elements a model offers to the print sheets and where they are placed.
#include "foundation/Commands.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace foundation {

class TPrintItemsParams : public TCommandParamsBase {
public:
    using TKey = std::pair<std::int32_t, TElementLink>;
    // An offered element: its kind and its link.
    struct TOffer {
        std::int32_t Kind = 0;
        TElementLink Link;
    };
    // A placed element: the sheet, the element's print class and its link.
    struct TPlacement {
        TObject* Sheet = nullptr;
        const TBaseClass* ElementClass = nullptr;
        TElementLink Link;
    };

    TPrintItemsParams();
    ~TPrintItemsParams() override;

    // Set once a placement was added: the parameters then hold placements, never offers.
    bool Placements = false;
    // Print items handed to the model (command 91); the sheets of the placements (once each).
    TBaseList* Items = nullptr;
    std::vector<TOffer> Offers;
    std::vector<TPlacement> PlacementList;
    // Names, texts and counts (decimal text) of the offered elements by (kind, link).
    std::map<TKey, std::string> Names;
    std::map<TKey, std::string> Texts;
    std::map<TKey, std::string> Counts;

    // Adds (kind, link) once; enters the name, the text when not empty and the count when not 0.
    // An empty link is not offered.
    void AddItem(std::int32_t kind, const TElementLink& link, std::int32_t count, const std::string& text,
                 const std::string& name);
    // The number of offered (kind, link) pairs and pair i.
    int ItemCount() const { return static_cast<int>(Offers.size()); }
    std::int32_t ItemKind(int index) const { return Offers[index].Kind; }
    const TElementLink& ItemLink(int index) const { return Offers[index].Link; }
    std::string GetItemName(std::int32_t kind, const TElementLink& link) const;
    std::string GetItemText(std::int32_t kind, const TElementLink& link) const;
    std::string GetItemCount(std::int32_t kind, const TElementLink& link) const;

    // Records that the element (class, link) is placed on the sheet (once per sheet).
    void AddPlacement(TObject* sheet, const TBaseClass* elementClass, const TElementLink& link);
    // A new list (the caller owns it; never tracked) of the sheets holding the element.
    TBaseList* FindSheetsWith(const TBaseClass* elementClass, const TElementLink& link) const;
};

class TInitPrintObjectParams : public TPrintItemsParams {};

} // namespace foundation
