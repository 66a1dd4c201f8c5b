/*
 * Fills a tree of checkable entries from what the active module offers and turns ticks, selections
 * and key presses back into commands. Rebuild sends two queries, pairs each offer with the sheets
 * its element stands on, and has AddEntry create or refresh the entry. User actions travel the
 * other way: the viewer calls the category's overrides, which let the inherited code update the
 * entry and then send a command or mark sheets in Strip. The categories reach the chooser through
 * Viewer, so Manager and Strip are kept in one place. Either may be null, and then sheet numbers
 * come out as -1 and nothing is marked.
 */
#include "print/ElementChooser.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "print/PrnBase.h"
#include "print/PrnInfo.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSheets.h"
#include "print/PrnSnapshot.h"

#include <QShowEvent>

#include <algorithm>
#include <exception>

namespace print {

using foundation::ClassOf;
using foundation::TBaseClass;
using foundation::TBaseList;
using foundation::TBaseObject;
using foundation::TElementLink;
using foundation::TObject;
using foundation::TOwned;

namespace {

const foundation::TUITextPair DeleteSnapshotQuestion{"Вы хотите удалить снимок ?", "Delete snapshot?"};

// The list keeps the order of the sheets given. SheetIndexes relies on that kind of order when it
// answers one number per placement.
TBaseList* SheetList(const std::vector<TObject*>& sheets) {
    auto* list = static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0));
    for (TObject* sheet : sheets)
        list->Add(sheet);
    return list;
}

} // namespace

// --- the category

TElementChooser2* TPrnInfoCategory::Chooser() const {
    // The result is null when there is no viewer or the viewer is of another class, so callers
    // test it before use.
    return dynamic_cast<TElementChooser2*>(Viewer);
}

bool TPrnInfoCategory::ItemKeyDown(int selected, int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Delete && selected >= 0 && selected < Count) {
        auto* entry = dynamic_cast<TPrnInfo*>(Items[selected]);
        if (entry &&
            ModuleMessage(std::string(foundation::UIText(DeleteSnapshotQuestion)),
                          platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK &&
            entry->ElementClass && entry->ElementClass->InheritsFrom(ClassOf<TPrnSnapshot>())) {
            foundation::TModifySnapshotParams params;
            params.Action = 4;
            // A link without a key is sent as number 0.
            params.Number = entry->ElementKey.IsKey() ? entry->ElementKey.KeyValue() : 0;
            SendToActiveModule(foundation::cmModifySnapshot, &params);
            // A handled command ends the key here. Otherwise the inherited method decides, and it
            // reports true whenever an entry is selected.
            if (params.Handled) return true;
        }
    }
    return TInfoCategory::ItemKeyDown(selected, key, shift);
}

// An index outside the list, or an item that is not a TPrnInfo, leaves the strip's present marks
// as they are; ClearSelection is what empties them.
void TPrnInfoCategory::ItemSelected(int index) {
    TInfoCategory::ItemSelected(index);
    TElementChooser2* chooser = Chooser();
    auto* entry = index >= 0 && index < Count ? dynamic_cast<TPrnInfo*>(Items[index]) : nullptr;
    if (chooser && chooser->Strip && entry) chooser->Strip->SetMarkedSheets(chooser->SheetIndexes(*entry));
}

// The inherited call must come first, because the operation sent below is read from the entry's
// Checked afterwards and not from the state argument. An entry without a class changes its tick
// but sends nothing.
void TPrnInfoCategory::SetItemCheckState(int index, int state) {
    TInfoCategory::SetItemCheckState(index, state);
    auto* entry = index >= 0 && index < Count ? dynamic_cast<TPrnInfo*>(Items[index]) : nullptr;
    if (!entry || !entry->ElementClass) return;
    // Lives until the method returns, so the command below runs inside the group.
    TUndoGroup group;
    foundation::TModifyPrintObjectParams params;
    params.ElementClass = entry->ElementClass;
    params.Element = entry->ElementKey;
    params.Description = entry->GetDisplayName();
    params.Operation = entry->Checked ? 0 : 1;
    SendToActiveModule(foundation::cmModifyPrintObject, &params);
}

// Marking an empty set of sheets removes the marks left by the last ItemSelected.
void TPrnInfoCategory::ClearSelection() {
    TInfoCategory::ClearSelection();
    if (TElementChooser2* chooser = Chooser(); chooser && chooser->Strip) chooser->Strip->SetMarkedSheets({});
}

// --- the chooser

TElementChooser2::TElementChooser2(QWidget* parent) : TInfoViewer(parent, &ClassOf<TPrnInfoCategory>()) {
    // With this flag on, moving the mouse over a cell asks for the large preview.
    ShowLargePreviewFlag = true;
}

void TElementChooser2::showEvent(QShowEvent* event) {
    TInfoViewer::showEvent(event);
    // The first build waits until the widget is shown, and later shows keep the entries. The flag
    // is set before Rebuild, so a show event arriving during the build doesn't start a second one.
    if (!built_) {
        built_ = true;
        Rebuild(true);
    }
}

// Gives one number per placement, in the same order. With manager sheets A, B and placements B, X
// the result is {1, -1}. Without a Manager every number is -1.
std::vector<int> TElementChooser2::SheetIndexes(const TPrnInfo& entry) const {
    std::vector<int> indexes;
    if (!entry.Placements) return indexes;
    for (int i = 0; i < entry.Placements->Count; ++i) {
        auto* sheet = dynamic_cast<TPrnSheet*>(entry.Placements->GetItem(i));
        int at = -1;
        if (Manager && sheet)
            for (int s = 0; s < Manager->SheetCount(); ++s)
                if (Manager->Sheet(s) == sheet) at = s;
        indexes.push_back(at);
    }
    return indexes;
}

TPrnInfo* TElementChooser2::FindEntry(const TBaseClass& cls, const TElementLink& link,
                                      TInfoCategory** category) {
    // Only the root and its direct children are searched, root first; entries nested deeper are
    // not found. Classes are compared by address.
    std::vector<TInfoCategory*> lists{Root()};
    for (TInfoCategory* c = Root()->FirstChild; c; c = c->NextSibling)
        lists.push_back(c);
    for (TInfoCategory* list : lists)
        for (int i = list->Count; i-- > 0;)
            if (auto* entry = dynamic_cast<TPrnInfo*>(list->Items[i]);
                entry && entry->ElementClass == &cls && entry->ElementKey == link) {
                // Written only on a hit, so on a null result the caller's variable keeps its old
                // value.
                if (category) *category = list;
                return entry;
            }
    return nullptr;
}

// The search for an existing entry covers the target category only, so an element offered later
// under another text gets a second entry there. The name is set only on creation; a found entry
// keeps its own.
int TElementChooser2::AddEntry(const TBaseClass& cls, const TElementLink& link, bool switchOn,
                               const std::vector<TObject*>& sheets, const std::string& text,
                               const std::string& name, bool elsewhere, bool placed) {
    TInfoCategory* target =
        text.empty() ? Root() : Root()->FindOrAddSubcategory(text, &ClassOf<TPrnInfoCategory>());
    TPrnInfo* entry = nullptr;
    for (int i = target->Count; i-- > 0 && !entry;)
        if (auto* e = dynamic_cast<TPrnInfo*>(target->Items[i]);
            e && e->ElementClass == &cls && e->ElementKey == link)
            entry = e;
    if (!entry) {
        Root()->BeginUpdate();
        try {
            entry = static_cast<TPrnInfo*>(target->CreateItem(ClassOf<TPrnInfo>()));
            entry->ElementClass = &cls;
            entry->ElementKey = link;
            entry->SetName(name);
        } catch (...) {
            // BeginUpdate needs its EndUpdate on the failing path too, or the root would stay in
            // its update state.
            Root()->EndUpdate();
            throw;
        }
        Root()->EndUpdate();
    }
    // These states mirror the model, so they are written straight to the entry. Going through
    // SetItemCheckState would send a command and change the sheets while the list is merely being
    // refreshed.
    entry->Checked = placed;
    entry->Greyed = elsewhere;
    entry->SetPlacements(SheetList(sheets));
    // The class's own sub-categories (a scheme's switches) under the entry's list.
    if (cls.CanCreate()) {
        // A temporary instance is made just to be asked for its categories; TOwned frees it at the
        // end of this block.
        TOwned<TBaseObject> item(cls.Create(nullptr));
        if (auto* prn = dynamic_cast<TPrnBase*>(item.get())) prn->FillInfoCategory(target);
    }
    // The index is looked up only now, after FillInfoCategory has been handed the same list, so it
    // is right at the time of return.
    int index = -1;
    for (int i = 0; i < target->Count; ++i)
        if (target->Items[i] == entry) index = i;
    target->Invalidate();
    // Unlike the direct write to Checked above, this goes through the override and so sends the
    // command that places the element.
    if (switchOn && index >= 0) target->SetItemCheckState(index, 2);
    return index;
}

void TElementChooser2::Rebuild(bool clear) {
    // Both parameter sets are freed whatever happens.
    foundation::TPrintItemsParams offers;
    foundation::TPrintItemsParams placements;
    SendToActiveModule(foundation::cmGetPrintItems, &offers);
    SendToActiveModule(foundation::cmGetPrintPlacements, &placements);
    // Without clear, entries are updated in place and those no longer offered stay in the list.
    if (clear) {
        while (Root()->FirstChild) {
            TInfoCategory* child = Root()->FirstChild;
            // Unlinking moves FirstChild on to the next category, which is what brings the loop to
            // its end.
            child->Unlink();
            foundation::FreeObject(child);
        }
        Root()->Clear();
    }
    // With no current sheet nothing counts as placed, and an element standing on any sheet is
    // shown as elsewhere.
    TPrnSheet* current = Manager ? Manager->CurrentSheet() : nullptr;
    for (int i = 0; i < offers.ItemCount(); ++i) {
        const std::int32_t kind = offers.ItemKind(i);
        const TElementLink& link = offers.ItemLink(i);
        const TBaseClass* cls = nullptr;
        try {
            cls = &PrintElementClass(kind);
        } catch (const std::exception&) {
            continue; // a kind no print item stands for
        }
        std::vector<TObject*> sheets;
        // Each sheet is taken once, however often the element stands on it; the size test for
        // elsewhere depends on that.
        for (const auto& p : placements.PlacementList)
            if (p.ElementClass == cls && p.Link == link &&
                std::find(sheets.begin(), sheets.end(), p.Sheet) == sheets.end())
                sheets.push_back(p.Sheet);
        const bool placed = current && std::find(sheets.begin(), sheets.end(), current) != sheets.end();
        // With A as the current sheet: {A} is placed only, {A, B} is both placed and elsewhere,
        // {B} is elsewhere only, and an empty list is neither.
        const bool elsewhere = sheets.size() > 1 || (sheets.size() == 1 && !placed);
        AddEntry(*cls, link, false, sheets, offers.GetItemText(kind, link), offers.GetItemName(kind, link),
                 elsewhere, placed);
    }
    Root()->InvalidateAll();
    viewport()->update();
}

void TElementChooser2::AddSwitchedOnEntry(const TBaseClass& cls, const TElementLink& link) {
    // Refreshing first gives an offered element its entry with name and category text. Only an
    // element missing from the offers falls through to the nameless root entry below.
    Rebuild(false);
    TInfoCategory* category = nullptr;
    TPrnInfo* entry = FindEntry(cls, link, &category);
    if (!entry) {
        AddEntry(cls, link, true, {}, std::string(), std::string(), false, false);
        return;
    }
    // The state is set by index through the category, so its override sends the placing command;
    // setting it on the entry itself would not.
    for (int i = 0; i < category->Count; ++i)
        if (category->Items[i] == entry) category->SetItemCheckState(i, 2);
}

} // namespace print
