#pragma once
// The alignment panel of the design module (nine buttons choosing how the tiles of the selected
// surfaces or of the next rows are aligned) and the picture of the orientation panel (the current
// tile turned to the chosen orientation).
//
// Alignment word: low byte horizontal (0 left, 1 centre, 2 right), high byte vertical (0 bottom,
// 1 centre, 2 top); 255 in a byte means no alignment in that direction (3 counts as none too when
// highlighting). Button n (0 to 8) stands for column n mod 3 and row n div 3 and sits in the grid
// at column n mod 3, row 2 - n div 3. UI thread only.
#include "ui/GraphicButtons.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace catalogue {
class TTilePattern;
}
namespace foundation {
class TBaseObject;
}

namespace app {

// Modes of the alignment panel: all nine buttons, the middle row only (Shift: horizontal
// alignment), the middle column only (Ctrl: vertical alignment).
inline constexpr std::uint8_t amFull = 0;
inline constexpr std::uint8_t amHorizontal = 1;
inline constexpr std::uint8_t amVertical = 2;

// Shift gives the horizontal mode, else Ctrl the vertical one, else the full mode.
std::uint8_t AlignModeOf(bool shift, bool ctrl);
bool AlignButtonVisible(std::uint8_t mode, int n);
bool AlignButtonDown(std::uint8_t mode, std::uint16_t word, int n);
// Only in the full mode, when exactly one byte means no alignment: the buttons in the column or
// row the other byte names.
bool AlignButtonHighlighted(std::uint8_t mode, std::uint16_t word, int n);
// The word after a click on button n in the mode: a button that is down clears its axes.
std::uint16_t AlignClickResult(std::uint8_t mode, std::uint16_t word, int n);
// "Привязка " / "Alignment" and the position's name.
std::string AlignButtonHint(int n);

// A highlighted button that is enabled and neither pressed nor latched is drawn latched.
class TAlignButton : public ui::TCustomStyleButton {
public:
    using TCustomStyleButton::TCustomStyleButton;
    std::uint8_t Highlight = 0;

protected:
    void PaintButton(QPainter& painter) override;
};

class TMultiTileAlignPanel : public QWidget {
public:
    explicit TMultiTileAlignPanel(QWidget* parent = nullptr);

    std::uint16_t AlignWord() const { return Word; }
    std::uint8_t Mode() const { return CurrentMode; }
    // Stores the word and refreshes the buttons when it differs.
    void SetAlignWord(std::uint16_t word);
    // Re-reads Shift and Ctrl (the keyboard modifiers of the application) and lays the buttons out.
    void Refresh();
    // The same with the given keys.
    void RefreshFor(bool shift, bool ctrl);
    // Command 23 with the word to the active module.
    void SendAlignment();
    // What a click on button n does.
    void ButtonClicked(int n);
    TAlignButton* Button(int n) const { return Buttons[static_cast<std::size_t>(n)]; }

private:
    void Apply();

    std::array<TAlignButton*, 9> Buttons{};
    std::uint16_t Word = 0xFFFF;
    std::uint8_t CurrentMode = amFull;
};

// The angle (radians) the orientation panel turns the tile's picture by for orientation k: the XY
// angle of the step the tile's cell geometry gives for k, minus the orientation's own angle.
double OrientationImageAngle(catalogue::TTilePattern& pattern, int k);
// The picture is scaled by max(|cos d|, |sin d|) so that it keeps inside the square.
double OrientationImageScale(double angle);
// The panel's picture: white, and with a tile that has a picture, its first picture in the tile's
// proportions turned by the angle about the centre and scaled.
void DrawOrientationImage(QImage& bitmap, catalogue::TTilePattern* pattern, int k);

} // namespace app

namespace app {

// The five view buttons ("View0" to "View4"): buttons 1 to 4 fly the camera to their preset
// (command 58); the centre button toggles between the view from above (0, down) and from below
// (-1, released).
class TSceneViewPanel : public QWidget {
public:
    explicit TSceneViewPanel(QWidget* parent = nullptr);
    ui::TCustomStyleButton* Button(int n) const { return Buttons[static_cast<std::size_t>(n)]; }
    void ButtonClicked(int n);

private:
    std::array<ui::TCustomStyleButton*, 5> Buttons{};
};

// A control whose left-button drags first go to a callback (answering whether it took the drag).
class TImagedControl : public QWidget {
public:
    using QWidget::QWidget;
    std::function<bool(TImagedControl*)> OnStartDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool Pressed = false;
    bool Dragging = false;
};

// A flat button painting the left half of its glyph strip while selected, the right half otherwise.
class TImagedFlatButton : public TImagedControl {
public:
    using TImagedControl::TImagedControl;
    std::uint8_t Selected = 0;
    QImage GlyphStrip;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Shows a bitmap it does not own, inside a frame, at (1, 1).
class TCachedImageControl : public TImagedControl {
public:
    using TImagedControl::TImagedControl;
    const QImage* Bitmap = nullptr;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The current tile turned to the chosen orientation, with eight buttons ("Orient0" to "Orient7")
// around it, clockwise from the top.
class TTileOrientationPanel : public QWidget {
public:
    explicit TTileOrientationPanel(QWidget* parent = nullptr);
    ~TTileOrientationPanel() override;

    std::uint8_t Orientation() const { return CurrentOrientation; }
    virtual void SetOrientation(int n);
    virtual void SetTile(catalogue::TTilePattern* tile);
    catalogue::TTilePattern* Tile() const { return CurrentTile; }
    // The orientations offered (bit k for orientation k); the buttons of the others are hidden.
    void SetAllowed(std::uint8_t mask);
    std::uint8_t Allowed() const { return AllowedMask; }
    TImagedFlatButton* Button(int n) const { return Buttons[static_cast<std::size_t>(n)]; }
    TCachedImageControl* Image() const { return ImageControl; }
    const QImage& Bitmap() const { return ImageBitmap; }
    // Asks the active module for its current tile (command 48) and shows it.
    void FetchCurrentTile();
    void RefreshButtons();
    void DrawImage();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TileFreed(foundation::TBaseObject* sender);

    std::array<TImagedFlatButton*, 8> Buttons{};
    TCachedImageControl* ImageControl = nullptr;
    QImage ImageBitmap;
    catalogue::TTilePattern* CurrentTile = nullptr;
    std::uint8_t CurrentOrientation = 0;
    std::uint8_t AllowedMask = 0xFF;
    bool Fetched = false;
};

} // namespace app
