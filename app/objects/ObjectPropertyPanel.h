#pragma once
// The property panel of the object installation module, left of the 3D view: the view buttons and
// "Delete object" on top, the geometry buttons ("Box", "Mirror", "Niche") with the option panel of
// the pressed one (three sizes and the picture the user drags into the view), and the roll panel
// "Properties" with the property editors of the selection. UI thread only.
#include "app/design/AlignPanels.h"
#include "app/modules/ModulePanel.h"

#include "foundation/BaseClass.h"
#include "foundation/UIText.h"
#include "ui/EditControl.h"
#include "ui/LayoutPanel.h"

#include <QImage>

#include <array>
#include <functional>
#include <string>

namespace foundation {
class TSettings;
}
namespace tiling {
class TWall;
}

namespace app {

class TUnits;
class TBoxOptionsPanel;

// The width of the option panels' caption column and units column for a screen resolution: 40 and
// 15 pixels under 97 dpi, 50 and 20 up to 120 dpi, 60 and 25 above.
int OptionCaptionWidth(int dpi);
int OptionUnitsWidth(int dpi);

// The drag picture of an option panel: the panel's box drawn at 256 pixels on the panel colour,
// redrawn before a paint when it is stale. A move with the left button down starts the drag of
// the option panel at once.
class TBoxImage : public QWidget {
public:
    TBoxImage(TBoxOptionsPanel* panel, QWidget* parent);

    bool Stale = true;
    // The picture as last drawn (null until the first paint).
    const QImage& Picture() const { return picture_; }
    // Draws the picture again now when it is stale.
    void Redraw();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TBoxOptionsPanel* panel_;
    QImage picture_;
    bool pressed_ = false;
};

// The sizes of a box: the picture and three numeric edits "BoxOpt0" to "BoxOpt2" (width, depth,
// height in metres) shown in the current unit. The values are kept in the settings under the
// panel's class name as its section.
class TBoxOptionsPanel : public ui::TLayoutPanel {
public:
    // settings and units may be nil (no stored values; metres shown in millimetres).
    // build: the box's rows are made now (a subclass builds its own).
    TBoxOptionsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units, int dpi = 0,
                     bool build = true);
    ~TBoxOptionsPanel() override;

    TBoxImage* Image = nullptr;
    std::array<ui::TEditControl*, 3> Edits{};

    // The settings section of the panel (its class name).
    virtual const char* SectionName() const { return "TBoxOptionsPanel"; }
    // The value of edit i in metres.
    double Value(int index) const;
    // The three edits take the unit's short name, factor and steps again, keeping their values.
    void ApplyUnits(const TUnits* units);
    // The box the picture shows (made on first use with the rectangle shape and the three values).
    tiling::TWall* PreviewWall();

    // Starts a drag of this panel (the picture's move calls it).
    std::function<void(TBoxOptionsPanel*)> OnStartDrag;

protected:
    // Builds the rows: called by each class's constructor once its captions are known.
    void Build(const std::array<foundation::TUITextPair, 3>& captions);
    void EditFinished(int index);
    void ValuesChanged();

    foundation::TSettings* settings_;
    const TUnits* units_;
    int dpi_;
    tiling::TWall* wall_ = nullptr; // owned
};

// The mirror's sizes: width and height; the third edit is hidden and holds 0.001.
class TMirrorOptionsPanel : public TBoxOptionsPanel {
public:
    TMirrorOptionsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units, int dpi = 0);
    const char* SectionName() const override { return "TMirrorOptionsPanel"; }
};

// The niche's sizes: the box panel under a section of its own.
class TNicheOptionsPanel : public TBoxOptionsPanel {
public:
    TNicheOptionsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units, int dpi = 0);
    const char* SectionName() const override { return "TNicheOptionsPanel"; }
};

// The three geometry buttons in one radio group ("Box" 0, "Mirror" 1, "Niche" 2) over the option
// panels; only the pressed button's panel shows.
class TGeomCreateButtonsPanel : public ui::TLayoutPanel {
public:
    TGeomCreateButtonsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units,
                            int dpi = 0);

    std::array<ui::TCustomStyleButton*, 3> Buttons{};
    std::array<TBoxOptionsPanel*, 3> Options{};

    // Presses the button of the tag and shows its panel.
    void Choose(int tag);
    int Chosen() const { return chosen_; }
    // Command 82: the option panels take the current unit again.
    void ApplyUnits(const TUnits* units);
    // Called after the shown panel changed (the owner lays itself out again).
    std::function<void()> OnLayoutChanged;

private:
    int chosen_ = 0;
    std::array<ui::Ref<ui::IControlLayout>, 3> optionNodes_{};
};

class TObjectPropertyPanel : public TModulePanel {
public:
    TObjectPropertyPanel(QWidget* owner, foundation::TSettings* settings, const TUnits* units, int dpi = 0);

    ui::TLayoutPanel* Host = nullptr;
    TSceneViewPanel* ViewPanel = nullptr;
    TCommandBtn* DeleteButton = nullptr;
    TGeomCreateButtonsPanel* Geometry = nullptr;
    ui::TRollPanel* Properties = nullptr;

    // The option panel of a drag source (a widget of this panel): its kind 1 box, 2 mirror,
    // 3 niche; 0 for any other widget.
    int DragKindOf(const QObject* source) const;
    // Lays the column out again after its content changed.
    void RefitTop();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::Ref<ui::IControlLayout> propertiesNode_;
};

} // namespace app
