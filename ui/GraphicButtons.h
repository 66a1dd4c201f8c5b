#pragma once
// Graphic buttons: `TGraphicButton`, a windowed button that shows a glyph (a strip of up to four
// state images) and a caption, can be flat, can latch down and can form groups in which one button
// at a time is down; `TCustomStyleButton`, its flat variant filled in the theme colours by state,
// with a second glyph shown while hot or pressed; `TCustomStyleSplitter`, the themed splitter beside
// the side panel. The glyph images of all buttons live in shared image lists, one per image size and
// thread (`TButtonGlyph`, `TGlyphList`, `TGlyphCache`).
//
// The buttons keep their own state machine (Qt's checkable buttons and button groups behave
// otherwise) and paint the classic face: a push-button frame, or for flat buttons a thin edge while
// hot or pressed.
#include "ui/Theme.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QFontMetrics;
class QPainter;

namespace ui {

// The state in which a face is drawn.
enum TButtonFaceState : int {
    bfsUp = 0,
    bfsDisabled = 1,
    bfsDown = 2,    // pressed while the mouse button is held
    bfsLatched = 3, // the button's Down is true
};

// Where the glyph stands relative to the caption.
enum TButtonLayout : int {
    blGlyphLeft = 0,
    blGlyphRight = 1,
    blGlyphTop = 2,
    blGlyphBottom = 3,
};

// The mask colour that stands for "the colour of the image's top-left pixel".
constexpr TColor clDefault = 0x20000000u;

class TGlyphCache;

// An image list whose images all have one size, with a set of used slots: a released slot keeps its
// image and is given out again.
class TGlyphList {
public:
    TGlyphList(int width, int height) : width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    int UsedCount() const { return usedCount_; }
    bool IsUsed(int index) const;

    // The first free slot (a new empty image when every slot is used); the slot is marked used.
    int AllocateSlot();
    // Puts the image into a new slot; pixels of the mask colour become transparent (clDefault: the
    // colour of the image's top-left pixel).
    int AddMaskedImage(const QImage& image, TColor maskColor);
    void ReleaseSlot(int index);

    const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
    void Draw(QPainter& canvas, int x, int y, int index) const;

    TGlyphCache* Owner() const { return owner_; }

private:
    friend class TGlyphCache;
    int width_;
    int height_;
    std::vector<QImage> images_;
    std::vector<bool> used_;
    int usedCount_ = 0;
    TGlyphCache* owner_ = nullptr;
};

// The glyph lists of one thread, keyed by image size.
class TGlyphCache {
public:
    TGlyphCache() = default;
    TGlyphCache(const TGlyphCache&) = delete;
    TGlyphCache& operator=(const TGlyphCache&) = delete;

    // The list of that size, searched from the last to the first; a new list when there is none.
    TGlyphList* ListForSize(int width, int height);
    // Frees the list when it holds no used slot.
    void ReleaseList(TGlyphList* list);
    bool IsEmpty() const { return lists_.empty(); }
    int ListCount() const { return static_cast<int>(lists_.size()); }

private:
    std::vector<std::unique_ptr<TGlyphList>> lists_;
};

// The current thread's glyph cache (made when `make` is set and there is none; else null when none).
TGlyphCache* CurrentGlyphCache(bool make = false);
// Forgets the current thread's cache without freeing its lists: the next glyph makes a new cache, and
// the lists of the forgotten one are still freed when they become empty.
void ResetGlyphCacheReference();

// The glyph of a button: a strip of `NumGlyphs` images side by side (up, disabled, down, latched),
// and the images made from it lazily, one per face state, in the thread's list of their size.
class TButtonGlyph {
public:
    TButtonGlyph() = default;
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const QImage& Glyph() const { return bitmap_; }
    // Copies the strip; a strip whose width is 1 to 4 times its height sets the image count.
    void SetGlyph(const QImage& bitmap);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int count);
    // The strip's transparent colour: the colour of its bottom-left pixel (olive before any strip).
    TColor TransparentColor() const { return transparentColor_; }

    // The image index of a face state in `List()` (-1: no image).
    int GetStateImage(TButtonFaceState state);
    void DrawImage(QPainter& canvas, QPoint glyphPos, bool transparent, TButtonFaceState state);
    void DrawCaption(QPainter& canvas, const QString& caption, TColor textColor, TColor raisedColor,
                     bool rightToLeft, TButtonFaceState state, const QRect& textBounds) const;
    // Places glyph and caption in the client rectangle (margin and spacing -1: computed).
    void ComputeLayout(const QFontMetrics& metrics, const QRect& client, QPoint offset,
                       const QString& caption, TButtonLayout layout, int margin, int spacing,
                       bool rightToLeft, QPoint& glyphPos, QRect& textBounds) const;
    QRect Draw(QPainter& canvas, const QRect& client, QPoint offset, const QString& caption,
               TButtonLayout layout, int margin, int spacing, TButtonFaceState state, bool transparent,
               bool rightToLeft, TColor textColor, TColor raisedColor);
    // Gives the state images back to the list and the list back to the cache.
    void ReleaseImages();

    // The size of one image ((0, 0) without a strip).
    QSize ImageSize() const;
    TGlyphList* List() const { return list_; }
    // Called when the strip or the image count changes.
    std::function<void()> OnChange;

private:
    void Changed();

    QImage bitmap_;
    TGlyphList* list_ = nullptr;
    int indexes_[4] = {-1, -1, -1, -1};
    TColor transparentColor_ = clOlive;
    int numGlyphs_ = 1;
};

// The accelerator of a caption: the character after its last single "&" ("&&" is a literal "&"),
// empty when there is none.
QString AcceleratorChar(const QString& caption);
// A typed character matches the caption's accelerator without regard to case.
bool MatchesAccelerator(const QString& character, const QString& caption);

class TGraphicButton : public QWidget {
public:
    explicit TGraphicButton(QWidget* parent = nullptr);
    ~TGraphicButton() override;

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    bool Down() const { return down_; }
    void SetDown(bool value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    int Margin() const { return margin_; }
    void SetMargin(int value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& value);
    const QImage& GetGlyph() const { return glyph_.Glyph(); }
    void SetGlyph(const QImage& bitmap);
    int GetNumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int value);

    bool Hovered() const { return hover_; }
    bool Tracking() const { return tracking_; }
    TButtonFaceState FaceState() const { return state_; }
    TButtonGlyph& GlyphHolder() { return glyph_; }

    // Fires OnClick; without one, triggers the linked action.
    virtual void Click();
    // Links an action: the button takes its text, enabled state and visibility (and follows their
    // changes), and a copy of its icon as glyph, drawn on a fuchsia bitmap of the given size.
    void SetAction(QAction* action, QSize imageSize = QSize(16, 16));
    QAction* Action() const { return action_.data(); }
    // A typed character: clicks the button when it matches the caption's accelerator and the button
    // is enabled and visible on a showing parent; answers whether it was handled.
    bool DialogChar(const QString& character);

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

    // The group notice: a member of the sender's group releases itself when both are down and takes
    // the sender's AllowAllUp.
    void ButtonPressed(int groupIndex, TGraphicButton* sender);

protected:
    // Lets a derived button change the themed state number (2 normal, 3 hot, 4 pressed, 5 disabled)
    // of the visual-style face. The classic face drawn here does not use it.
    virtual void AdjustDrawState(int& state);
    // Paints the face and the glyph and caption.
    virtual void PaintButton(QPainter& painter);
    // The face state fixed for the enabled state before painting.
    void PreparePaintState();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    void MouseEntered();
    void MouseLeft();
    // Sends the entered or left notice by where the mouse is (`point`: a client point, else the
    // toolkit's own notion of the widget under the mouse).
    void TrackMouse(const QPoint* point);
    bool Inside(const QPoint& point) const;

    TButtonGlyph glyph_;
    TButtonFaceState state_ = bfsUp;
    bool hover_ = false;
    bool tracking_ = false;

private:
    void Press();
    void UpdateExclusive();
    void UpdateShortcut();

    int groupIndex_ = 0;
    bool down_ = false;
    bool allowAllUp_ = false;
    TButtonLayout layout_ = blGlyphLeft;
    int spacing_ = 4;
    bool transparent_ = true;
    int margin_ = -1;
    bool flat_ = false;
    TColor color_ = clBtnFace;
    QString caption_;
    int shortcutId_ = 0;
    QPointer<QAction> action_;
};

// The flat, colour-themed button of the panels.
class TCustomStyleButton : public TGraphicButton {
public:
    explicit TCustomStyleButton(QWidget* parent = nullptr);

    TColor HotColor() const { return hotColor_; }
    void SetHotColor(TColor value);
    TColor DownColor() const { return downColor_; }
    void SetDownColor(TColor value);
    TColor HotDownColor() const { return hotDownColor_; }
    void SetHotDownColor(TColor value);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor value);
    TColor HotFontColor() const { return hotFontColor_; }
    void SetHotFontColor(TColor value);
    TColor DownFontColor() const { return downFontColor_; }
    void SetDownFontColor(TColor value);

    // The glyph shown while hot or pressed; setting it does not repaint by itself.
    const QImage& GetHotGlyph() const { return hotGlyph_.Glyph(); }
    void SetHotGlyph(const QImage& bitmap) { hotGlyph_.SetGlyph(bitmap); }
    TButtonGlyph& HotGlyphHolder() { return hotGlyph_; }

    // The caption colour and the fill of a flat face in the current state (false: no fill, the
    // parent's background shows).
    TColor CaptionColor() const;
    bool FaceFill(TColor& fill) const;

protected:
    void PaintButton(QPainter& painter) override;

private:
    TColor hotColor_;
    TColor downColor_;
    TColor hotDownColor_;
    TColor fontColor_;
    TColor hotFontColor_;
    TColor downFontColor_;
    TButtonGlyph hotGlyph_;
};

// The themed splitter between the side panel and the 3D view: 6 pixels, the theme face, one line on
// its inner edge, the hot-down fill while dragged. Dragging resizes the neighbouring control.
class TCustomStyleSplitter : public QWidget {
public:
    enum TAlign { alLeft, alRight, alTop, alBottom };

    explicit TCustomStyleSplitter(QWidget* parent = nullptr);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    bool Dragged() const { return dragged_; }
    // The control whose width (height for top and bottom splitters) a drag changes.
    void SetControl(QWidget* control) { control_ = control; }
    int MinSize() const { return minSize_; }
    void SetMinSize(int value) { minSize_ = value; }
    std::function<void()> OnMoved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TAlign align_ = alLeft;
    TColor color_;
    bool dragged_ = false;
    QWidget* control_ = nullptr;
    int minSize_ = 30;
    QPoint pressGlobal_;
    int pressSize_ = 0;
};

} // namespace ui
