/*
 * Turns clicks on small button grids into module commands and paints the buttons' state. The
 * alignment panel keeps one packed word and a mode taken from Shift and Ctrl; free functions work
 * out visibility, latch, highlight and click result from these two, and Apply copies the answers
 * to the buttons. The orientation panel watches a tile it does not own and redraws a bitmap that a
 * child control shows through a pointer, so tile, orientation and size changes end in DrawImage.
 */
#include "app/design/AlignPanels.h"

#include "app/project/ProjectActions.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr std::uint8_t NoAlignment = 255;

bool IsNone(std::uint8_t value) {
    return value == NoAlignment || value == 3;
}

} // namespace

std::uint8_t AlignModeOf(bool shift, bool ctrl) {
    if (shift) return amHorizontal;
    if (ctrl) return amVertical;
    return amFull;
}

bool AlignButtonVisible(std::uint8_t mode, int n) {
    switch (mode) {
    case amHorizontal: return n / 3 == 1;
    case amVertical: return n % 3 == 1;
    default: return n >= 0 && n < 9;
    }
}

// In the one-axis modes the other byte is ignored. With column 1 and row 2 in the word, button 7
// is down in the full and vertical modes, button 4 in the horizontal one. A byte of 255 matches no
// button.
bool AlignButtonDown(std::uint8_t mode, std::uint16_t word, int n) {
    const int column = n % 3, row = n / 3;
    const std::uint8_t x = foundation::AlignmentX(word), y = foundation::AlignmentY(word);
    switch (mode) {
    case amHorizontal: return row == 1 && column == x;
    case amVertical: return column == 1 && row == y;
    default: return column == x && row == y;
    }
}

bool AlignButtonHighlighted(std::uint8_t mode, std::uint16_t word, int n) {
    if (mode != amFull) return false;
    const std::uint8_t x = foundation::AlignmentX(word), y = foundation::AlignmentY(word);
    // Two set axes are shown by a latched button, so the highlight is kept for exactly one. With x
    // none and y 0, buttons 0, 1 and 2 light up; with x 2 and y none, buttons 2, 5 and 8.
    if (IsNone(x) == IsNone(y)) return false;
    return IsNone(x) ? n / 3 == y : n % 3 == x;
}

// The latch is worked out from the word, not read from the widget. From 0xFFFF, button 5 in
// horizontal mode gives 0xFF02, the vertical byte being kept; a second click gives 0xFFFF again.
// The full mode sets or clears both bytes at once.
std::uint16_t AlignClickResult(std::uint8_t mode, std::uint16_t word, int n) {
    const bool down = AlignButtonDown(mode, word, n);
    const auto column = static_cast<std::uint8_t>(n % 3), row = static_cast<std::uint8_t>(n / 3);
    switch (mode) {
    case amHorizontal:
        return foundation::PackAlignment(down ? NoAlignment : column, foundation::AlignmentY(word));
    case amVertical: return foundation::PackAlignment(foundation::AlignmentX(word), down ? NoAlignment : row);
    default: return down ? 0xFFFF : foundation::PackAlignment(column, row);
    }
}

std::string AlignButtonHint(int n) {
    using namespace foundation::uitext;
    static const foundation::TUITextPair* const names[9] = {
        &AlignLeftBottom,  &AlignCenterBottom, &AlignRightBottom, &AlignLeftCenter, &AlignCenter,
        &AlignRightCenter, &AlignLeftTop,      &AlignCenterTop,   &AlignRightTop};
    if (n < 0 || n > 8) return {};
    return std::string(foundation::UIText(Alignment)) + std::string(foundation::UIText(*names[n]));
}

void TAlignButton::PaintButton(QPainter& painter) {
    PreparePaintState();
    if (!Highlight || !isEnabled() || state_ == ui::bfsDown || state_ == ui::bfsLatched) {
        TCustomStyleButton::PaintButton(painter);
        return;
    }
    // The base class is made to paint a latched face by lending it that state for one call; the
    // real state must come back, as the test above reads it at the next paint.
    const ui::TButtonFaceState shown = state_;
    state_ = ui::bfsLatched;
    TCustomStyleButton::PaintButton(painter);
    state_ = shown;
}

// ---- TMultiTileAlignPanel ----------------------------------------------------------------------

TMultiTileAlignPanel::TMultiTileAlignPanel(QWidget* parent) : QWidget(parent) {
    setFixedSize(75, 75);
    for (int n = 0; n < 9; ++n) {
        auto* button = new TAlignButton(this);
        button->setObjectName(QStringLiteral("MTAP%1").arg(n));
        // Row 0 is the bottom row while widget coordinates grow downwards: button 7 lands at (25,
        // 0), button 1 at (25, 50).
        button->setGeometry(25 * (n % 3), 25 * (2 - n / 3), 25, 25);
        button->setToolTip(QString::fromStdString(AlignButtonHint(n)));
        button->SetMargin(0);
        button->SetGlyph(GlyphOnMagenta(SmallGlyphList(), n));
        button->SetHotGlyph(GlyphOnMagenta(SmallGlyphList(), n + 46));
        button->OnClick = [this, n] { ButtonClicked(n); };
        Buttons[static_cast<std::size_t>(n)] = button;
    }
    Apply();
}

// Changes the display only and sends no command, unlike ButtonClicked.
void TMultiTileAlignPanel::SetAlignWord(std::uint16_t word) {
    if (word == Word) return;
    Word = word;
    Apply();
}

void TMultiTileAlignPanel::Refresh() {
    // This asks the window system for the keys held now, not those of the last event, so the mode
    // is right even if another window received the key press.
    const Qt::KeyboardModifiers mods = QApplication::queryKeyboardModifiers();
    RefreshFor(mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
}

void TMultiTileAlignPanel::RefreshFor(bool shift, bool ctrl) {
    CurrentMode = AlignModeOf(shift, ctrl);
    Apply();
}

// Rewrites all nine buttons, hidden ones included, which also corrects any latch a click left
// behind. Highlight is a plain field whose change repaints nothing, hence the update call.
void TMultiTileAlignPanel::Apply() {
    for (int n = 0; n < 9; ++n) {
        TAlignButton* button = Button(n);
        button->setVisible(AlignButtonVisible(CurrentMode, n));
        button->SetDown(AlignButtonDown(CurrentMode, Word, n));
        button->Highlight = AlignButtonHighlighted(CurrentMode, Word, n) ? 1 : 0;
        button->update();
    }
}

void TMultiTileAlignPanel::ButtonClicked(int n) {
    // The state shown before the click decides.
    Word = AlignClickResult(CurrentMode, Word, n);
    Apply();
    SendAlignment();
}

void TMultiTileAlignPanel::SendAlignment() {
    foundation::TAlignParams params;
    params.Alignment = Word;
    catalogue::SendModuleCommand(foundation::cmAlignTiles, &params);
}

// ---- the orientation picture -------------------------------------------------------------------

double OrientationImageAngle(catalogue::TTilePattern& pattern, int k) {
    foundation::TVec3d row, step;
    pattern.CellGeometry(k, row, 0.0, step, {1, 0, 0}, {0, 1, 0});
    // A step along +Y is a quarter turn; if the orientation itself accounts for an eighth, the
    // picture turns by the remaining eighth. A result beyond pi does no harm to sine, cosine or
    // rotate.
    return std::atan2(step.y, step.x) - catalogue::OrientationAngle(k);
}

// A square turned by 45 degrees is 1.414 times as wide, and the factor 0.707 brings it back to its
// old width; at multiples of 90 degrees the factor is 1.
double OrientationImageScale(double angle) {
    return std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle)));
}

void DrawOrientationImage(QImage& bitmap, catalogue::TTilePattern* pattern, int k) {
    // Filled first, so that each early return below leaves a white picture and not the previous
    // tile.
    bitmap.fill(Qt::white);
    catalogue::TPatternTileInfo* tile = pattern ? pattern->TileInfo() : nullptr;
    if (!tile || !tile->Images || tile->Images->Count == 0 || k < 0 || k > 7) return;
    const QImage picture = catalogue::LoadTilePicture(tile->Images->Item(0));
    if (picture.isNull()) return;
    const double angle = OrientationImageAngle(*pattern, k);
    const double scale = OrientationImageScale(angle);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // These calls act on the drawn points in reverse order: scaled, turned, then moved to the
    // middle. The target rectangle is centred on the origin, so the turn is about the centre.
    painter.translate(bitmap.width() / 2.0, bitmap.height() / 2.0);
    painter.rotate(angle * 180.0 / M_PI); // clockwise on the screen, as the orientations turn
    painter.scale(scale, scale);
    catalogue::DrawFittedPicture(
        painter, picture, tile->Width, tile->Height,
        QRectF(-bitmap.width() / 2.0, -bitmap.height() / 2.0, bitmap.width(), bitmap.height()));
}

// ---- TSceneViewPanel ---------------------------------------------------------------------------

TSceneViewPanel::TSceneViewPanel(QWidget* parent) : QWidget(parent) {
    using namespace foundation::uitext;
    static const foundation::TUITextPair* const names[5] = {&ViewTopBottom, &ViewFront, &ViewRight, &ViewRear,
                                                            &ViewLeft};
    static const QPoint cells[5] = {{1, 1}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
    static const int glyphs[5] = {41, 33, 39, 37, 35};
    setFixedSize(75, 75);
    for (int n = 0; n < 5; ++n) {
        auto* button = new ui::TCustomStyleButton(this);
        button->setObjectName(QStringLiteral("View%1").arg(n));
        button->SetGroupIndex(1);
        button->SetAllowAllUp(true);
        button->SetMargin(0);
        button->SetLayout(ui::blGlyphTop);
        button->SetGlyph(GlyphOnMagenta(SmallGlyphList(), glyphs[n]));
        button->SetHotGlyph(GlyphOnMagenta(SmallGlyphList(), glyphs[n] + 46));
        button->setGeometry(25 * cells[n].x(), 25 * cells[n].y(), 25, 25);
        button->setToolTip(QString::fromStdString(std::string(foundation::UIText(174)) +
                                                  std::string(foundation::UIText(*names[n]))));
        button->OnClick = [this, n] { ButtonClicked(n); };
        Buttons[static_cast<std::size_t>(n)] = button;
    }
}

void TSceneViewPanel::ButtonClicked(int n) {
    ui::TCustomStyleButton* button = Button(n);
    foundation::TSetViewParams params;
    if (n == 0) {
        // The centre button latches: down is the view from above, released the view from below.
        params.View = button->Down() ? 0 : -1;
    } else {
        // The group allows all buttons to be up, so a second click could release this one;
        // latching it again keeps the chosen view marked.
        button->SetDown(true);
        params.View = n;
    }
    catalogue::SendModuleCommand(foundation::cmSetView, &params);
}

// ---- image controls ----------------------------------------------------------------------------

void TImagedControl::mousePressEvent(QMouseEvent* event) {
    Pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TImagedControl::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && !Dragging && OnStartDrag) {
        // The callback may run its own event loop, and the flag keeps moves arriving meanwhile
        // from starting a second drag. If it declines, the next move with the left button held
        // asks again.
        Dragging = true;
        const bool taken = OnStartDrag(this);
        Dragging = false;
        if (taken) {
            Pressed = false; // a drag is no click
            return;
        }
    }
    QWidget::mouseMoveEvent(event);
}

void TImagedControl::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
}

void TImagedFlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (GlyphStrip.isNull()) return;
    const int half = GlyphStrip.width() / 2;
    const QRect source(Selected ? 0 : half, 0, half, GlyphStrip.height());
    // The glyphs stand on magenta, their transparent colour: the panel's background shows there.
    QPixmap glyph = QPixmap::fromImage(GlyphStrip.copy(source));
    glyph.setMask(glyph.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    painter.drawPixmap(QRect(0, 0, width(), height()), glyph);
}

void TImagedFlatButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the control cancels the click. The flag is cleared before the handler
    // runs, so one press gives at most one click.
    const bool click = Pressed && rect().contains(event->position().toPoint());
    Pressed = false;
    TImagedControl::mouseReleaseEvent(event);
    if (click && OnClick) OnClick();
}

void TCachedImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(ui::ToQColor(ui::ThemeLineColor));
    // The outline takes one pixel on each side. The bitmap is drawn unscaled, so it has to be 2
    // pixels smaller each way, as DrawImage makes it.
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (Bitmap && !Bitmap->isNull()) painter.drawImage(1, 1, *Bitmap);
}

void TCachedImageControl::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = Pressed && rect().contains(event->position().toPoint());
    Pressed = false;
    TImagedControl::mouseReleaseEvent(event);
    if (click && OnClick) OnClick();
}

// ---- TTileOrientationPanel ---------------------------------------------------------------------

TTileOrientationPanel::TTileOrientationPanel(QWidget* parent) : QWidget(parent) {
    static const QPoint cells[8] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
    resize(97, 95);
    ImageControl = new TCachedImageControl(this);
    ImageControl->setToolTip(
        QString::fromStdString(std::string(foundation::UIText(foundation::uitext::CurrentTile))));
    ImageControl->Bitmap = &ImageBitmap;
    // Nothing acts on command 51; the design module closes its drag options first, as for any command.
    ImageControl->OnClick = [] {
        foundation::TCommandParamsBase params;
        catalogue::SendModuleCommand(51, &params);
    };
    const QString hint = QString::fromStdString(
        std::string(foundation::UIText(foundation::uitext::SelectTileOrientationForANew)));
    for (int n = 0; n < 8; ++n) {
        auto* button = new TImagedFlatButton(this);
        button->setObjectName(QStringLiteral("Orient%1").arg(n));
        button->setToolTip(hint);
        button->setProperty("cell", cells[n]);
        // The left half while selected, the right half otherwise.
        button->GlyphStrip = QImage(40, 20, QImage::Format_RGB32);
        {
            QPainter painter(&button->GlyphStrip);
            painter.drawImage(0, 0, GlyphOnMagenta(SmallGlyphList(), 2 * n + 9));
            painter.drawImage(20, 0, GlyphOnMagenta(SmallGlyphList(), 2 * n + 10));
        }
        // SetOrientation is virtual, so a click also runs the override of a derived class.
        button->OnClick = [this, n] { SetOrientation(n); };
        Buttons[static_cast<std::size_t>(n)] = button;
    }
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout is done
    // by hand here. The handler never reads its argument, which allows null.
    resizeEvent(nullptr);
    RefreshButtons();
}

TTileOrientationPanel::~TTileOrientationPanel() {
    // Ends the subscription with a tile that outlives the panel; otherwise its release would call
    // into a destroyed object.
    SetTile(nullptr);
}

void TTileOrientationPanel::resizeEvent(QResizeEvent*) {
    const int inner = 20;
    // At 97 by 95 the image gets 57 by 55 and the columns start at 0, 20 and 77. A button in the
    // middle column moves on by (57 - 20) / 2 = 18, to x 38. The minimum of 1 keeps sizes positive
    // in a tiny panel.
    const int imageW = std::max(1, width() - 2 * inner), imageH = std::max(1, height() - 2 * inner);
    ImageControl->setGeometry(inner, inner, imageW, imageH);
    const int xs[3] = {0, inner, inner + imageW}, ys[3] = {0, inner, inner + imageH};
    for (TImagedFlatButton* button : Buttons) {
        const QPoint cell = button->property("cell").toPoint();
        button->setGeometry(xs[cell.x()] + (cell.x() == 1 ? (imageW - inner) / 2 : 0),
                            ys[cell.y()] + (cell.y() == 1 ? (imageH - inner) / 2 : 0), inner, inner);
    }
    DrawImage();
}

void TTileOrientationPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Fetched) {
        // Set before the command goes out, so a show event during the call does not fetch again.
        Fetched = true;
        FetchCurrentTile();
    }
}

void TTileOrientationPanel::FetchCurrentTile() {
    foundation::TCurrentTileParams params;
    catalogue::SendModuleCommand(foundation::cmGetCurrentTile, &params);
    SetTile(dynamic_cast<catalogue::TTilePattern*>(params.Tile));
    RefreshButtons();
}

// Only hides buttons: the current orientation stays, even if its own button disappears. Mask 0x55
// leaves buttons 0, 2, 4 and 6.
void TTileOrientationPanel::SetAllowed(std::uint8_t mask) {
    AllowedMask = mask;
    RefreshButtons();
}

void TTileOrientationPanel::RefreshButtons() {
    for (int n = 0; n < 8; ++n) {
        TImagedFlatButton* button = Button(n);
        button->setVisible((AllowedMask >> n) & 1);
        button->Selected = n == CurrentOrientation ? 1 : 0;
        button->update();
    }
}

// The old tile is unsubscribed before its pointer is overwritten, and the early return keeps the
// same tile from being subscribed twice. Null means no tile and gives a white picture.
void TTileOrientationPanel::SetTile(catalogue::TTilePattern* tile) {
    if (tile == CurrentTile) return;
    if (CurrentTile)
        CurrentTile->RemoveNotification(foundation::MakeNotifyEvent<&TTileOrientationPanel::TileFreed>(this));
    CurrentTile = tile;
    if (tile) tile->AddNotification(foundation::MakeNotifyEvent<&TTileOrientationPanel::TileFreed>(this));
    DrawImage();
}

// Clears the pointer directly, because SetTile would call RemoveNotification on the tile that is
// going away. It must be null before DrawImage reads it.
void TTileOrientationPanel::TileFreed(foundation::TBaseObject* sender) {
    if (sender != CurrentTile) return;
    CurrentTile = nullptr;
    DrawImage();
}

void TTileOrientationPanel::SetOrientation(int n) {
    // The range is tested on the int, before the cast: 256 would otherwise wrap to 0.
    if (n < 0 || n > 7 || n == CurrentOrientation) return;
    CurrentOrientation = static_cast<std::uint8_t>(n);
    RefreshButtons();
    DrawImage();
}

void TTileOrientationPanel::DrawImage() {
    const QSize size(std::max(1, ImageControl->width() - 2), std::max(1, ImageControl->height() - 2));
    // A 57 by 55 control gets a 55 by 53 bitmap. Assigning a new image keeps the member's address,
    // so the pointer held by ImageControl stays valid.
    if (ImageBitmap.size() != size) ImageBitmap = QImage(size, QImage::Format_RGB888);
    DrawOrientationImage(ImageBitmap, CurrentTile, CurrentOrientation);
    ImageControl->update();
    update();
}

} // namespace app
