/*
 * Keeps the state of a three by three grid of alignment buttons and paints the picture that shows
 * how a tile orientation turns. The free functions derive each button's look from the mode, the
 * packed word and the button number n, where n % 3 is the column and n / 3 the row counted from
 * the bottom. The panel stores only the mode and the word and pushes the results into its buttons
 * through Apply. A click changes the word first, then repaints, then sends the word as a module
 * command. The orientation picture shares no state with the panel.
 */
#include "app/AlignPanels.h"

#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr std::uint8_t NoAlignment = 255;

bool IsNone(std::uint8_t value) {
    // A releasing click passes 255 for its axis; 3 counts as unset too. Real columns and rows are
    // 0 to 2, so neither value can match a button.
    return value == NoAlignment || value == 3;
}

} // namespace

std::uint8_t AlignModeOf(bool shift, bool ctrl) {
    // Shift wins when both keys are held.
    if (shift) return amHorizontal;
    if (ctrl) return amVertical;
    return amFull;
}

bool AlignButtonVisible(std::uint8_t mode, int n) {
    switch (mode) {
    // The middle row, buttons 3, 4 and 5, stands for the horizontal choice; the middle column, 1,
    // 4 and 7, for the vertical one.
    case amHorizontal: return n / 3 == 1;
    case amVertical: return n % 3 == 1;
    default: return n >= 0 && n < 9;
    }
}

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
    // Lights a whole line only when exactly one axis is set: with x unset and y = 2, buttons 6, 7
    // and 8 light up.
    if (IsNone(x) == IsNone(y)) return false;
    return IsNone(x) ? n / 3 == y : n % 3 == x;
}

std::uint16_t AlignClickResult(std::uint8_t mode, std::uint16_t word, int n) {
    const bool down = AlignButtonDown(mode, word, n);
    const auto column = static_cast<std::uint8_t>(n % 3), row = static_cast<std::uint8_t>(n / 3);
    switch (mode) {
    case amHorizontal:
        // A single-axis mode keeps the other axis as it was; clicking a button that is down
        // releases only its own axis.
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

// ---- TMultiTileAlignPanel ----------------------------------------------------------------------

TMultiTileAlignPanel::TMultiTileAlignPanel(QWidget* parent) : QWidget(parent) {
    setFixedSize(75, 75);
    for (int n = 0; n < 9; ++n) {
        auto* button = new TAlignButton(this);
        button->setObjectName(QStringLiteral("MTAP%1").arg(n));
        // Rows count upwards while widget coordinates grow downwards: button 0 lands at (0, 50),
        // button 8 at (50, 0).
        button->setGeometry(25 * (n % 3), 25 * (2 - n / 3), 25, 25);
        button->setToolTip(QString::fromStdString(AlignButtonHint(n)));
        button->OnClick = [this, n] { ButtonClicked(n); };
        Buttons[static_cast<std::size_t>(n)] = button;
    }
    Apply();
}

void TMultiTileAlignPanel::SetAlignWord(std::uint16_t word) {
    // Setting the word from outside repaints but sends no command, so showing a selection's
    // alignment does not change the selection.
    if (word == Word) return;
    Word = word;
    Apply();
}

void TMultiTileAlignPanel::Refresh() {
    const Qt::KeyboardModifiers mods = QApplication::queryKeyboardModifiers();
    RefreshFor(mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
}

void TMultiTileAlignPanel::RefreshFor(bool shift, bool ctrl) {
    CurrentMode = AlignModeOf(shift, ctrl);
    Apply();
}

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
    return std::atan2(step.y, step.x) - catalogue::OrientationAngle(k);
}

double OrientationImageScale(double angle) {
    // Gives 1 at 0 and 90 degrees and about 0.707 at 45, where a turned square is 1.414 times as
    // wide and so just fits again.
    return std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle)));
}

void DrawOrientationImage(QImage& bitmap, catalogue::TTilePattern* pattern, int k) {
    bitmap.fill(Qt::white);
    catalogue::TPatternTileInfo* tile = pattern ? pattern->TileInfo() : nullptr;
    // The bitmap is already white here, so each early return leaves a blank picture.
    if (!tile || !tile->Images || tile->Images->Count == 0 || k < 0 || k > 7) return;
    const QImage picture = catalogue::LoadTilePicture(tile->Images->Item(0));
    if (picture.isNull()) return;
    const double angle = OrientationImageAngle(*pattern, k);
    const double scale = OrientationImageScale(angle);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // With the origin at the centre, the turn and the scale keep the picture centred.
    painter.translate(bitmap.width() / 2.0, bitmap.height() / 2.0);
    painter.rotate(angle * 180.0 / M_PI); // clockwise on the screen, as the orientations turn
    painter.scale(scale, scale);
    catalogue::DrawFittedPicture(
        painter, picture, tile->Width, tile->Height,
        QRectF(-bitmap.width() / 2.0, -bitmap.height() / 2.0, bitmap.width(), bitmap.height()));
}

} // namespace app
