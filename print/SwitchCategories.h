#pragma once
// The two check categories of the element chooser that switch the scheme annotations of every sheet:
// "Dimensions" and "Trimming". They hold no items of their own; their check box shows and sets one
// of the run's switches. Both are independent: a parent's check-all leaves them, and their state
// does not count in the parent's. The scheme items add them under their own chooser category.
#include "print/InfoViewer.h"

namespace print {

class TSwitchCategory : public TInfoCategory {
public:
    TSwitchCategory() { Independent = true; }
    // 2 while the switch is on, 1 while it is off.
    int GetCheckState() override;
    // The items (if any) take the state; then 1 switches off, 2 and 3 on, others are ignored. A
    // change goes to the active module as command 90 with operation 2: every scheme and total of the
    // current sheet lays itself out again.
    void SetCheckState(int state) override;

protected:
    virtual bool& Switch() = 0;
};

class TShowDimensionsCategory : public TSwitchCategory {
protected:
    bool& Switch() override;
};

class TShowTrimmingCategory : public TSwitchCategory {
protected:
    bool& Switch() override;
};

// Finds or adds both switch categories under the chooser category of a scheme (UI texts 250 and 313).
void AddSchemeSwitchCategories(TInfoCategory* category);

} // namespace print
