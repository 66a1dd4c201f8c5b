#pragma once
// The print module's side panel: the command area (six buttons, each sending its command to the
// active module) above the area of the element chooser.
#include "app/design/DesignControls.h"
#include "app/modules/ModulePanel.h"
#include "ui/GraphicButtons.h"

#include <cstdint>

namespace print {

// The flat button without caption that the design module's buttons have too.
using app::TAlignedButton;

// Sends its code without parameters to the active module.
class TCommandButton : public TAlignedButton {
public:
    TCommandButton(QWidget* parent, std::uint8_t code, const QString& hint, const QString& caption);
    std::uint8_t Code = 0;
};

// Sends the paper orientation of its tag (0 portrait first, then 1 landscape, by turns) in set mode.
class TOrientSelect : public TCommandButton {
public:
    TOrientSelect(QWidget* parent, const QString& caption);
    int Tag = 0;
};

class TPrintPanel : public app::TModulePanel {
public:
    explicit TPrintPanel(QWidget* owner = nullptr);
    QWidget* CommandArea = nullptr;
    QWidget* ChooserArea = nullptr; // where the element chooser goes
    // The button of the code (nil when none).
    TCommandButton* Button(std::uint8_t code) const;
};

} // namespace print
