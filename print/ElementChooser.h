#pragma once
// The element chooser of the print panel: everything the room and the sheets offer for a sheet, as
// entries grouped by the offers' category texts, each ticked while its element is on the current
// sheet and shown grey while it stands elsewhere. Ticking an entry places its element on the current
// sheet (command 90 in one undo group), unticking removes it; selecting one marks the sheets that
// hold it in the sheet strip; Delete on a stored view's entry deletes that view.
#include "print/InfoViewer.h"
#include "print/ModPrint.h"

#include <QPointer>

#include <vector>

namespace print {

class TPrnSheetManager;
class TPrnSheetViewer;
class TPrnInfo;
class TElementChooser2;

class TPrnInfoCategory : public TInfoCategory {
public:
    // Delete on a stored view's entry: asked, then command 101 mode 4; other keys as inherited.
    bool ItemKeyDown(int selected, int key, Qt::KeyboardModifiers shift) override;
    // The sheets holding the element are marked in the strip.
    void ItemSelected(int index) override;
    // The entry takes the state, then command 90 adds (2, 3) or removes (1) its element.
    void SetItemCheckState(int index, int state) override;
    // The strip's marks go with the selection.
    void ClearSelection() override;

private:
    TElementChooser2* Chooser() const;
};

class TElementChooser2 : public TInfoViewer, public IPrintElementChooser {
public:
    explicit TElementChooser2(QWidget* parent = nullptr);

    // Where the current sheet and the sheets' numbers come from, and the strip that marks them.
    TPrnSheetManager* Manager = nullptr;
    QPointer<TPrnSheetViewer> Strip;

    // Asks the active module for the offers (88) and the placements (89) and adds or updates an
    // entry for every offered element; clear empties the list first.
    void Rebuild(bool clear) override;
    // Rebuilt without clearing, the element's entry is switched on (placed on the current sheet).
    void AddSwitchedOnEntry(const foundation::TBaseClass& cls, const foundation::TElementLink& link) override;

    // The entry for (class, link): found from the end or made in the category named by the text (the
    // root without one), with its placed and elsewhere states and sheets; the class's categories are
    // added; switched on, it is ticked. The entry's index in its list.
    int AddEntry(const foundation::TBaseClass& cls, const foundation::TElementLink& link, bool switchOn,
                 const std::vector<foundation::TObject*>& sheets, const std::string& text,
                 const std::string& name, bool elsewhere, bool placed);
    // The entry of (class, link) and its category; nil when there is none.
    TPrnInfo* FindEntry(const foundation::TBaseClass& cls, const foundation::TElementLink& link,
                        TInfoCategory** category = nullptr);
    // The sheets' numbers in the manager (-1 for one it does not hold).
    std::vector<int> SheetIndexes(const TPrnInfo& entry) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool built_ = false;
};

} // namespace print
