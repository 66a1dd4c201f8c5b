#pragma once
// The small panel shown after a drop of tile rows: five toggle buttons and the row count. Each
// change undoes the drop in the journal and lays it again on the same surface with the new options.
// UI thread only.
#include "ui/LayoutPanel.h"

#include "foundation/Commands.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <typeinfo>

namespace catalogue {
class TTilePattern;
}
namespace foundation {
class TBaseObject;
}
namespace ui {
class TCustomStyleButton;
}

namespace app {

class TProcessor;

// The six drag options, in this order; the design module keeps a record of them between drags.
struct TDragOptionsRecord {
    std::int32_t AllWalls = 0;
    std::int32_t CuttingRow = 0;
    std::int32_t RowCount = 1;
    std::int32_t UntilEnd = 0;
    std::int32_t VerticalRow = 0;
    std::int32_t PasteAsInset = 0;
};

// Reads the options from drop parameters (the inner parameters hold the cutting row inverted).
TDragOptionsRecord DragOptionsOf(const foundation::TDragRowParams& params);
// Writes the options into drop parameters.
void WriteDragOptions(const TDragOptionsRecord& options, foundation::TDragRowParams& params);
// The count a digit key gives: '1' to '9' 1 to 9, '0' 10; 0 for any other key.
int DigitKeyCount(int key);

// Paints its number centred in a 20-point font of the theme's text colour.
class TNumRowsControl : public QWidget {
public:
    explicit TNumRowsControl(QWidget* parent = nullptr);
    int Value() const { return Number; }
    void SetValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Number = 1;
};

class TDragOptions : public ui::TLayoutPanel {
public:
    // firstTime: the options come from the drop parameters, else from the saved record (and are
    // written into the parameters). controller: whose journal, scene and view re-apply uses (nil:
    // the running controller).
    TDragOptions(QWidget* owner, bool firstTime, const TDragOptionsRecord& saved,
                 foundation::TDragRowParams& params, foundation::TBaseObject* surface, int kind,
                 TProcessor* controller = nullptr);

    // A later drop while the panel is open: a drop of another kind, or of the same kind, takes its
    // parameters (re-apply repeats the last drop).
    void Update(int kind, foundation::TBaseObject* surface, foundation::TDragRowParams& params);
    // Sets the buttons and count from the options and shows the panel (kind 0 hides it).
    void Refresh();
    // A digit key; answers whether it was taken (re-applied).
    bool DigitKey(int key);
    // A new orientation from the orientation control: re-applies with it.
    void SetOrientation(int orientation);
    // Undoes the drop and lays it again with the stored parameters. A tile that the drop took into
    // the tile set (and the undo out of it) is taken into it again, in the new drop's step.
    void Reapply();
    // Told of the tile set's new entry of the dropped tile when a re-apply took it in again.
    std::function<void(catalogue::TTilePattern*)> OnTileTakenAgain;

    const TDragOptionsRecord& Options() const { return Record; }
    int Kind() const { return CurrentKind; }
    const foundation::TDragRowParams& StoredParams() const { return Stored; }
    bool HasSurface() const { return SurfaceID != 0; }
    // While a re-apply runs (what it changes may send commands to the module).
    bool Reapplying() const { return Relaying; }
    ui::TCustomStyleButton* Button(int tag) const { return Buttons[static_cast<std::size_t>(tag - 1)]; }
    TNumRowsControl* Count() const { return CountControl; }
    // Clicks a toggle button (tags 1 to 5) as the user does.
    void ButtonChanged(int tag);

protected:
    // The digit keys while the panel has the focus.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout();
    // Gives the shown buttons their captions, each button as wide as its caption: on one line when
    // they all fit beside the count in the panel's width, else each on two lines.
    void SetCaptions(const std::array<QString, 5>& captions);
    void TakeParams(const foundation::TDragRowParams& params);
    void SetButtonDown(int tag, bool down);
    void Couple(int tag, bool down);
    TProcessor* Controller() const;
    void Forget();

    TProcessor* controller_ = nullptr;
    TDragOptionsRecord Record;
    int CurrentKind = -1;
    foundation::TDragRowParams Stored;
    std::uint32_t SurfaceID = 0;
    const std::type_info* SurfaceClass = nullptr;
    std::array<ui::TCustomStyleButton*, 5> Buttons{};
    // The buttons' nodes in the row: a hidden button leaves no gap there.
    std::array<ui::Ref<ui::IControlLayout>, 5> ButtonNodes{};
    ui::Ref<ui::ILayout> ButtonRow;
    TNumRowsControl* CountControl = nullptr;
    bool Built = false;
    bool Refreshing = false;
    bool Relaying = false;
};

} // namespace app
