/*
 * Ties a check box to a bool that Switch() hands out by reference, so showing the state and
 * setting it work on the same variable.
 */
#include "print/SwitchCategories.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "print/PrnBase.h"
#include "print/PrnSchemes.h"

namespace print {

int TSwitchCategory::GetCheckState() {
    return Switch() ? 2 : 1;
}

void TSwitchCategory::SetCheckState(int state) {
    TInfoCategory::SetCheckState(state);
    if (state != 1 && state != 2 && state != 3) return;
    const bool on = state != 1;
    bool& value = Switch();
    // States 2 and 3 both mean on, so going from one to the other ends here and sends no command.
    if (value == on) return;
    value = on;
    // The new value is stored before the command goes out, so a handler that reads the switch sees
    // it.
    foundation::TModifyPrintObjectParams params;
    params.Operation = 2;
    SendToActiveModule(foundation::cmModifyPrintObject, &params);
    if (Viewer) Viewer->viewport()->update();
}

bool& TShowDimensionsCategory::Switch() {
    return ShowDimensions();
}

bool& TShowTrimmingCategory::Switch() {
    return ShowTrimming();
}

void AddSchemeSwitchCategories(TInfoCategory* category) {
    if (!category) return;
    category->FindOrAddSubcategory(std::string(foundation::UIText(250)),
                                   &foundation::ClassOf<TShowDimensionsCategory>());
    category->FindOrAddSubcategory(std::string(foundation::UIText(313)),
                                   &foundation::ClassOf<TShowTrimmingCategory>());
}

} // namespace print
