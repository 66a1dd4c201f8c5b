#pragma once
// The small controls the module side panels share: the panel itself (TModulePanel), the panel
// that holds a property list (TPropertyPanel) and the button that sends a command code to the
// active module (TCommandBtn).
#include "ui/GraphicButtons.h"
#include "ui/LayoutManager.h"

#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace ui {
class TPropertyList;
class TRollPanel;
} // namespace ui
namespace scene {
class TScene;
}

class QLabel;

namespace app {

// A module's side panel: left of the view, without border or frame; a left press in it first
// behaves as usual, then gives the focus back to the view.
class TModulePanel : public QScrollArea {
public:
    explicit TModulePanel(QWidget* owner = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A panel that holds a property list, made on request through a factory (the property list's
// own code supplies it) and freed on request and at destruction.
class TPropertyPanel : public QScrollArea {
public:
    using TListFactory = std::function<ui::TPropertyList*()>;

    explicit TPropertyPanel(QWidget* owner = nullptr);
    ~TPropertyPanel() override;

    ui::TPropertyList* PropertyList() const { return list_; }
    // Makes the list when there is none (nil without a factory).
    ui::TPropertyList* MakePropertyList();
    void FreePropertyList();
    TListFactory ListFactory;

private:
    ui::TPropertyList* list_ = nullptr;
};

// A flat button named after its class and a process-wide running number; a click sends its
// command code (no parameters) to the active module.
class TCommandBtn : public ui::TCustomStyleButton {
public:
    explicit TCommandBtn(QWidget* owner = nullptr);
    TCommandBtn(QWidget* layoutPanel, std::uint8_t commandCode, const QString& hint, const QString& caption);

    std::uint8_t CommandCode = 0;

    // How many buttons were made in this process (the next one's number).
    static int Counter();
};

// Shows a panel at the right end of the row the view sits in (the project window's client panel),
// or takes it out of the row (hidden, without parent).
void PlaceBesideView(QWidget* view, QWidget* part, bool show);

// Adds the control to a row of the builder at the size it has now.
ui::Ref<ui::IControlLayout> AddSizedControl(ui::TLayoutManager& manager, QWidget* control);
// A label in the theme's font face and font colour.
QLabel* ThemedLabel(QWidget* parent, const QString& text);

// The property editors of a module's selection: the list lays its editors into the roll panel's
// client. Refreshing them in place asks the scene again with the materials (67) left out of the
// shown properties for the time, then lays them out.
void LayOutPropertyList(ui::TPropertyList* list, ui::TRollPanel* roll);
void RefreshPropertyList(ui::TPropertyList* list, scene::TScene* scene,
                         const std::vector<std::int32_t>& shown, ui::TRollPanel* roll);

} // namespace app
