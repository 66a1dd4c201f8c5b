/*
 * Draws push and toggle buttons with a picture and caption, plus a splitter bar that resizes a
 * neighbouring control. A button turns mouse, shortcut and action events into a face state, and
 * painting passes that state to its glyph holder, which lays out picture and caption and draws
 * both. State pictures are built on first use and kept in lists shared by size through a
 * per-thread cache, so changes of strip or palette must release them before the next paint.
 * Buttons under one parent with the same nonzero group index keep each other exclusive. The styled
 * button reuses this behaviour and replaces the painting and colours.
 */
#include "ui/GraphicButtons.h"

#include <QAction>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <qdrawutil.h>

#include <algorithm>

namespace ui {

// --- glyph lists and the per-thread cache ---

namespace {

// Glyph holders keep plain pointers into these lists, so a cache has to stay alive while one of
// its lists has slots in use, even after it has stopped being the current one.
struct ThreadGlyphCaches {
    std::unique_ptr<TGlyphCache> current;
    // Caches forgotten by `ResetGlyphCacheReference` that still hold lists in use.
    std::vector<std::unique_ptr<TGlyphCache>> forgotten;
};

// Each thread has its own set, and nothing here locks. A glyph's pictures therefore have to be
// released on the thread that built them, because the lookup in `forgotten` sees that thread's
// caches alone.
thread_local ThreadGlyphCaches glyphCaches;

// Gives a list back to its cache; a forgotten cache that became empty is freed.
void GiveBackList(TGlyphList* list) {
    // The owner is read first because `ReleaseList` may destroy the list. The current cache is not
    // in `forgotten`, so the erase below finds nothing for it; `~TButtonGlyph` frees that one when
    // it is empty.
    TGlyphCache* owner = list->Owner();
    if (!owner) return;
    owner->ReleaseList(list);
    if (!owner->IsEmpty()) return;
    auto& forgotten = glyphCaches.forgotten;
    forgotten.erase(
        std::remove_if(forgotten.begin(), forgotten.end(),
                       [owner](const std::unique_ptr<TGlyphCache>& c) { return c.get() == owner; }),
        forgotten.end());
}

// Drops the alpha byte so that colours can be compared with pixels masked the same way.
QRgb RgbOf(TColor color) {
    return ToQColor(color).rgb() & 0x00FFFFFFu;
}

// The callers read scan lines as `QRgb` values, which holds only for a 32-bit format.
QImage Argb(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

bool TGlyphList::IsUsed(int index) const {
    return index >= 0 && index < Count() && used_[static_cast<std::size_t>(index)];
}

// Reuses the first free slot before growing, so indexes held by other glyphs stay valid. The slot
// is marked here but counted in `AddMaskedImage`, which has to follow.
int TGlyphList::AllocateSlot() {
    auto free = std::find(used_.begin(), used_.end(), false);
    std::size_t slot = static_cast<std::size_t>(free - used_.begin());
    if (free == used_.end()) {
        QImage empty(width_, height_, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        images_.push_back(empty);
        used_.push_back(false);
    }
    used_[slot] = true;
    return static_cast<int>(slot);
}

// Copies the part of the image that fits the list's size and makes every pixel of the key colour
// fully transparent. With `clDefault` the key is the colour of the image's top-left pixel, so a
// picture with a magenta corner loses all its magenta. Alpha plays no part in the comparison.
int TGlyphList::AddMaskedImage(const QImage& image, TColor maskColor) {
    const int slot = AllocateSlot();
    QImage masked(width_, height_, QImage::Format_ARGB32);
    masked.fill(Qt::transparent);
    const QImage source = Argb(image);
    for (int y = 0; y < std::min(height_, source.height()); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        // A smaller image leaves the rest of the slot transparent, and a larger one is cut: a
        // 20x20 image in a 16x16 list keeps its top-left 16x16 pixels.
        auto* out = reinterpret_cast<QRgb*>(masked.scanLine(y));
        std::copy(in, in + std::min(width_, source.width()), out);
    }
    if (!source.isNull()) {
        const QRgb key = maskColor == clDefault ? (source.pixel(0, 0) & 0x00FFFFFFu) : RgbOf(maskColor);
        for (int y = 0; y < height_; ++y) {
            auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
            for (int x = 0; x < width_; ++x)
                if ((line[x] & 0x00FFFFFFu) == key) line[x] = 0;
        }
    }
    images_[static_cast<std::size_t>(slot)] = masked;
    ++usedCount_;
    return slot;
}

// An index that is out of range or already free is ignored, so a second release can't lower
// `usedCount_` twice. The pixels stay until the slot is reused.
void TGlyphList::ReleaseSlot(int index) {
    if (!IsUsed(index)) return;
    --usedCount_;
    used_[static_cast<std::size_t>(index)] = false;
}

void TGlyphList::Draw(QPainter& canvas, int x, int y, int index) const {
    if (index < 0 || index >= Count()) return;
    canvas.drawImage(QPoint(x, y), images_[static_cast<std::size_t>(index)]);
}

// Searches from the newest list back and makes one when no size matches. Buttons with equally
// large pictures thus share a list, each holding its own slots. The owner is recorded so that
// `GiveBackList` can find the cache later.
TGlyphList* TGlyphCache::ListForSize(int width, int height) {
    for (auto it = lists_.rbegin(); it != lists_.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height) return it->get();
    lists_.push_back(std::make_unique<TGlyphList>(width, height));
    lists_.back()->owner_ = this;
    return lists_.back().get();
}

// Destroys the list once its last slot is free, so the caller's pointer must not be used
// afterwards. A list with used slots stays.
void TGlyphCache::ReleaseList(TGlyphList* list) {
    if (!list || list->UsedCount() != 0) return;
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(),
                                [list](const std::unique_ptr<TGlyphList>& l) { return l.get() == list; }),
                 lists_.end());
}

// Returns null when there is no cache yet and `make` is false.
TGlyphCache* CurrentGlyphCache(bool make) {
    if (!glyphCaches.current && make) glyphCaches.current = std::make_unique<TGlyphCache>();
    return glyphCaches.current.get();
}

// Detaches the current cache so that the next request starts a new one. A cache with lists still
// in it moves to `forgotten`, which keeps the glyphs' pointers valid until `GiveBackList` empties
// it.
void ResetGlyphCacheReference() {
    if (!glyphCaches.current) return;
    if (glyphCaches.current->IsEmpty())
        glyphCaches.current.reset();
    else
        glyphCaches.forgotten.push_back(std::move(glyphCaches.current));
}

// --- TButtonGlyph ---

TButtonGlyph::~TButtonGlyph() {
    // Releasing comes first, since it may remove the last list and so leave the current cache
    // empty and ready to be freed.
    ReleaseImages();
    if (glyphCaches.current && glyphCaches.current->IsEmpty()) glyphCaches.current.reset();
}

// Guesses the number of pictures when the width is a multiple of the height: 64x16 gives 4, 16x16
// gives 1, and 80x16 would be 5, which is out of range and becomes 1. With any other shape, such
// as 40x16, the earlier count stays, so `SetNumGlyphs` has to come after this call to override the
// guess.
void TButtonGlyph::SetGlyph(const QImage& bitmap) {
    ReleaseImages();
    bitmap_ = bitmap;
    if (bitmap_.height() > 0 && bitmap_.width() > 0) {
        if (bitmap_.width() % bitmap_.height() == 0) {
            const int count = bitmap_.width() / bitmap_.height();
            numGlyphs_ = count >= 1 && count <= 4 ? count : 1;
        }
    }
    Changed();
}

// Zero, negative and unchanged counts are ignored, and a count above 4 is stored as 4.
void TButtonGlyph::SetNumGlyphs(int count) {
    if (count <= 0 || count == numGlyphs_) return;
    numGlyphs_ = std::min(count, 4);
    Changed();
}

// Takes the strip's bottom-left pixel as its transparent colour, which the recoloured disabled
// picture uses, and drops the cached pictures before telling the owner to repaint.
void TButtonGlyph::Changed() {
    if (bitmap_.width() > 0 && bitmap_.height() > 0)
        transparentColor_ = FromQColor(QColor::fromRgb(bitmap_.pixel(0, bitmap_.height() - 1)));
    ReleaseImages();
    if (OnChange) OnChange();
}

// The size of one picture, not of the strip: 64x16 with 4 pictures gives 16x16. A strip narrower
// than its picture count gives width 0, and `GetStateImage` then returns -1.
QSize TButtonGlyph::ImageSize() const {
    if (bitmap_.width() <= 0 || bitmap_.height() <= 0) return QSize(0, 0);
    return QSize(bitmap_.width() / numGlyphs_, bitmap_.height());
}

// Returns the list index of the picture for a state, building it on the first request and reusing
// it until `ReleaseImages`. An empty picture gives -1.
int TButtonGlyph::GetStateImage(TButtonFaceState state) {
    // With fewer than three pictures there is none for the pressed state, so it shares the cached
    // entry of `bfsUp` instead of building a copy.
    if (state == bfsDown && numGlyphs_ < 3) state = bfsUp;
    // A reference, so the index assigned at the end lands in the cache entry itself.
    int& index = indexes_[state];
    if (index != -1) return index;
    const QSize size = ImageSize();
    if (size.width() <= 0 || size.height() <= 0) return -1;
    const int w = size.width();
    const int h = size.height();
    if (!list_) list_ = CurrentGlyphCache(true)->ListForSize(w, h);

    const QColor face = ToQColor(clBtnFace);
    QImage work(w, h, QImage::Format_ARGB32);
    // The picture is drawn over the button face, so partly transparent pixels blend with that
    // colour. This bakes the system colour into the cached copy, which is why a palette change has
    // to drop it.
    work.fill(face);
    // The state's value is the picture's position in the strip, and a state beyond the strip falls
    // back to picture 0. With 16x16 pictures, number 2 is cut from x = 32.
    const int number = state >= numGlyphs_ ? 0 : static_cast<int>(state);
    QImage source = Argb(bitmap_.copy(number * w, 0, w, h));

    if (state != bfsDisabled) {
        QPainter painter(&work);
        painter.drawImage(0, 0, source);
    } else if (numGlyphs_ == 1) {
        // The shape of the image (its pixels that are neither white nor the background colour of its
        // top-left corner) embossed: highlight one pixel right and down, shadow in place.
        const QRgb background = source.pixel(0, 0) & 0x00FFFFFFu;
        // Recorded before anything is drawn, one flag per pixel by rows: in a 16x16 picture, pixel
        // (3, 5) is entry 5 * 16 + 3 = 83. The top-left pixel is the background itself and so
        // stays out of the shape.
        std::vector<bool> shape(static_cast<std::size_t>(w * h), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = source.pixel(x, y);
                const QRgb rgb = p & 0x00FFFFFFu;
                shape[static_cast<std::size_t>(y * w + x)] =
                    qAlpha(p) != 0 && rgb != 0x00FFFFFFu && rgb != background;
            }
        const QRgb highlight = ToQColor(clBtnHighlight).rgb();
        const QRgb shadow = ToQColor(clBtnShadow).rgb();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (shape[static_cast<std::size_t>(y * w + x)] && x + 1 < w && y + 1 < h)
                    work.setPixel(x + 1, y + 1, highlight);
        // Shadow goes on in a second pass so that it wins where the two overlap. If (3, 5) and (4,
        // 6) both belong to the shape, the highlight cast on (4, 6) is covered again. Pixel (0, 0)
        // gets neither colour and keeps the face colour, which becomes the transparent key below.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (shape[static_cast<std::size_t>(y * w + x)]) work.setPixel(x, y, shadow);
    } else {
        // The strip's own disabled image, recoloured to the system colours.
        const QRgb white = 0x00FFFFFFu;
        const QRgb grey = 0x00808080u;
        const QRgb transparent = RgbOf(transparentColor_);
        const QRgb highlight = ToQColor(clBtnHighlight).rgb();
        const QRgb shadow = ToQColor(clBtnShadow).rgb();
        const QRgb faceRgb = face.rgb();
        for (int y = 0; y < h; ++y) {
            // `source` is a separate copy of one picture, so recolouring it in place leaves the
            // strip as it was. The tests run in order: a strip whose transparent colour is white
            // has its white pixels turned into highlight, not face.
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb rgb = line[x] & 0x00FFFFFFu;
                if (rgb == white)
                    line[x] = highlight;
                else if (rgb == grey)
                    line[x] = shadow;
                else if (rgb == transparent)
                    line[x] = faceRgb;
            }
        }
        QPainter painter(&work);
        painter.drawImage(0, 0, source);
    }
    // With `clDefault` the finished picture's own top-left pixel is the key, so a picture's
    // background disappears when its corner shows that background.
    index = list_->AddMaskedImage(work, clDefault);
    return index;
}

void TButtonGlyph::DrawImage(QPainter& canvas, QPoint glyphPos, bool transparent, TButtonFaceState state) {
    if (bitmap_.width() <= 0 || bitmap_.height() <= 0) return;
    const int index = GetStateImage(state);
    if (index < 0 || !list_) return;
    // A latched button keeps what is already behind the picture, such as the dotted pattern laid
    // by `TGraphicButton::PaintButton`, which a face-coloured rectangle would cover.
    if (!transparent && state != bfsLatched)
        canvas.fillRect(QRect(glyphPos, QSize(list_->Width(), list_->Height())), ToQColor(clBtnFace));
    list_->Draw(canvas, glyphPos.x(), glyphPos.y(), index);
}

void TButtonGlyph::DrawCaption(QPainter& canvas, const QString& caption, TColor textColor, TColor raisedColor,
                               bool rightToLeft, TButtonFaceState state, const QRect& textBounds) const {
    if (caption.isEmpty()) return;
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    // Disabled text looks engraved: the raised colour goes one pixel right and down, then the
    // shadow colour on top. The order matters because the two texts overlap, and `textColor` is
    // not used here.
    if (state == bfsDisabled) {
        canvas.setPen(ToQColor(raisedColor));
        canvas.drawText(textBounds.translated(1, 1), flags, caption);
        canvas.setPen(ToQColor(clBtnShadow));
        canvas.drawText(textBounds, flags, caption);
    } else {
        canvas.setPen(ToQColor(textColor));
        canvas.drawText(textBounds, flags, caption);
    }
    canvas.restore();
}

// Places picture and caption along the layout's main axis and centres each on the other axis. A
// margin or spacing of -1 means that the value is computed from the free room. The results are in
// the painter's coordinates, with `offset` added to both.
void TButtonGlyph::ComputeLayout(const QFontMetrics& metrics, const QRect& client, QPoint offset,
                                 const QString& caption, TButtonLayout layout, int margin, int spacing,
                                 bool rightToLeft, QPoint& glyphPos, QRect& textBounds) const {
    const QSize clientSize = client.size();
    const QSize glyphSize = ImageSize();
    const QSize textSize = caption.isEmpty() ? QSize(0, 0) : metrics.size(Qt::TextShowMnemonic, caption);
    // Only left and right trade places when reading from right to left; the top and bottom layouts
    // stay.
    if (rightToLeft) {
        if (layout == blGlyphLeft)
            layout = blGlyphRight;
        else if (layout == blGlyphRight)
            layout = blGlyphLeft;
    }
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    QPoint glyph(0, 0);
    QPoint text(0, 0);
    if (horizontal) {
        glyph.setY((clientSize.height() - glyphSize.height() + 1) / 2);
        text.setY((clientSize.height() - textSize.height() + 1) / 2);
    } else {
        glyph.setX((clientSize.width() - glyphSize.width() + 1) / 2);
        text.setX((clientSize.width() - textSize.width() + 1) / 2);
    }
    // With one part missing there is nothing to separate, even when spacing was -1. A lone picture
    // with margin -1 is then centred: 16 wide in 100 gives (100 - 16 + 1) / 2 = 42.
    if (textSize.width() == 0 || glyphSize.width() == 0) spacing = 0;
    const int clientExtent = horizontal ? clientSize.width() : clientSize.height();
    const int glyphExtent = horizontal ? glyphSize.width() : glyphSize.height();
    const int textExtent = horizontal ? textSize.width() : textSize.height();
    if (margin == -1) {
        if (spacing == -1) {
            // Both automatic: the free room is split in three. Width 100 with a 16 wide picture
            // and a 30 wide text leaves 54, so margin, spacing and the far side each get 18.
            margin = (clientExtent - (glyphExtent + textExtent)) / 3;
            spacing = margin;
        } else {
            // Picture, gap and text are centred as one block. With the same sizes and spacing 4,
            // the block is 50 wide and the margin is 51 / 2 = 25.
            margin = (clientExtent - (glyphExtent + spacing + textExtent) + 1) / 2;
        }
    } else if (spacing == -1) {
        // The margin is fixed and the text is centred in what remains beside the picture. Margin 5
        // with the same sizes leaves 49, so spacing is 24 and the text starts at 45.
        spacing = (clientExtent - (margin + glyphExtent) - textExtent) / 2;
    }
    // Margin is measured from the picture's side of the client area. For the centred block above,
    // the left layout puts the picture at 25 and the text at 45; the right layout mirrors this,
    // with the picture at 59 and the text at 25.
    switch (layout) {
    case blGlyphLeft:
        glyph.setX(margin);
        text.setX(glyph.x() + glyphSize.width() + spacing);
        break;
    case blGlyphRight:
        glyph.setX(clientSize.width() - margin - glyphSize.width());
        text.setX(glyph.x() - spacing - textSize.width());
        break;
    case blGlyphTop:
        glyph.setY(margin);
        text.setY(glyph.y() + glyphSize.height() + spacing);
        break;
    case blGlyphBottom:
        glyph.setY(clientSize.height() - margin - glyphSize.height());
        text.setY(glyph.y() - spacing - textSize.height());
        break;
    }
    glyphPos = glyph + client.topLeft() + offset;
    textBounds = QRect(text + client.topLeft() + offset, textSize);
}

// Measures with the font already set on the canvas, so the caller has to set it first. Returns the
// rectangle the caption was given.
QRect TButtonGlyph::Draw(QPainter& canvas, const QRect& client, QPoint offset, const QString& caption,
                         TButtonLayout layout, int margin, int spacing, TButtonFaceState state,
                         bool transparent, bool rightToLeft, TColor textColor, TColor raisedColor) {
    QPoint glyphPos;
    QRect textBounds;
    ComputeLayout(QFontMetrics(canvas.font()), client, offset, caption, layout, margin, spacing, rightToLeft,
                  glyphPos, textBounds);
    DrawImage(canvas, glyphPos, transparent, state);
    DrawCaption(canvas, caption, textColor, raisedColor, rightToLeft, state, textBounds);
    return textBounds;
}

void TButtonGlyph::ReleaseImages() {
    if (list_) {
        for (int& index : indexes_) {
            if (index != -1) list_->ReleaseSlot(index);
            index = -1;
        }
        // The member is cleared before the list goes back, since `GiveBackList` may destroy it.
        // The slots have to be free by then, because a list with used slots is not removed.
        TGlyphList* list = list_;
        list_ = nullptr;
        GiveBackList(list);
    }
    std::fill(std::begin(indexes_), std::end(indexes_), -1);
}

// --- accelerators ---

QString AcceleratorChar(const QString& caption) {
    // Returns the character after the last single `&`, or an empty string. A doubled `&` stands
    // for a literal one and a trailing `&` is ignored: "&Open" gives "O", "R&&D" gives nothing,
    // and "&Save &As" gives "A".
    QString result;
    const int length = static_cast<int>(caption.size());
    for (int i = 0; i < length; ++i) {
        if (caption[i].isHighSurrogate()) {
            ++i; // the second half of a character is not a prefix
            continue;
        }
        if (caption[i] == QLatin1Char('&') && i + 1 < length) {
            ++i;
            if (caption[i] != QLatin1Char('&')) {
                // A character stored as a surrogate pair is returned whole, as two units.
                result = caption.mid(i, caption[i].isHighSurrogate() && i + 1 < length ? 2 : 1);
                if (caption[i].isHighSurrogate()) ++i;
            }
        }
    }
    return result;
}

// Ignores case, and a caption without an accelerator matches nothing, not even an empty character.
bool MatchesAccelerator(const QString& character, const QString& caption) {
    const QString accelerator = AcceleratorChar(caption);
    return !accelerator.isEmpty() && !character.isEmpty() &&
           accelerator.compare(character, Qt::CaseInsensitive) == 0;
}

// --- TGraphicButton ---

TGraphicButton::TGraphicButton(QWidget* parent) : QWidget(parent) {
    resize(23, 22);
    // Moves have to arrive with no button held, because `mouseMoveEvent` also switches the hover
    // on.
    setMouseTracking(true);
    glyph_.OnChange = [this] { update(); };
}

// The callback captures this button, so it is cut before the members and the widget base are
// destroyed.
TGraphicButton::~TGraphicButton() {
    glyph_.OnChange = nullptr;
}

void TGraphicButton::SetGroupIndex(int value) {
    if (value == groupIndex_) return;
    groupIndex_ = value;
    UpdateExclusive();
}

void TGraphicButton::SetDown(bool value) {
    if (value == down_) return;
    if (down_ && !allowAllUp_ && groupIndex_ != 0) return; // the last down button of a group stays down
    down_ = value;
    if (value) {
        // No repaint is requested when the face was already `bfsDown`, which is why
        // `mouseReleaseEvent` repaints by itself after latching.
        if (state_ == bfsUp) update();
        state_ = bfsLatched;
        // Comes after `down_` is set, because the siblings read it through `Down()` to decide
        // whether to come up.
        UpdateExclusive();
    } else {
        state_ = bfsUp;
        update();
    }
}

// The flag belongs to the whole group: the call below makes siblings with the same index copy it.
void TGraphicButton::SetAllowAllUp(bool value) {
    if (value == allowAllUp_) return;
    allowAllUp_ = value;
    UpdateExclusive();
}

void TGraphicButton::SetLayout(TButtonLayout value) {
    if (value == layout_) return;
    layout_ = value;
    update();
}

void TGraphicButton::SetSpacing(int value) {
    if (value == spacing_) return;
    spacing_ = value;
    update();
}

void TGraphicButton::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    // An opaque button promises Qt to cover its whole area, so the background is not erased first.
    // A transparent one needs what lies behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

void TGraphicButton::SetMargin(int value) {
    // -1 asks `ComputeLayout` for an automatic margin; anything lower is refused.
    if (value == margin_ || value < -1) return;
    margin_ = value;
    update();
}

void TGraphicButton::SetFlat(bool value) {
    if (value == flat_) return;
    flat_ = value;
    update();
}

void TGraphicButton::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    update();
}

void TGraphicButton::SetCaption(const QString& value) {
    if (value == caption_) return;
    caption_ = value;
    // The grabbed shortcut belongs to the old caption's accelerator, so it is exchanged together
    // with the text.
    UpdateShortcut();
    update();
}

void TGraphicButton::SetGlyph(const QImage& bitmap) {
    glyph_.SetGlyph(bitmap);
    update();
}

void TGraphicButton::SetNumGlyphs(int value) {
    // Limiting before the comparison lets a request for 7 on a strip of 4 end here, without
    // rebuilding the pictures.
    value = std::min(value, 4);
    if (value == glyph_.NumGlyphs()) return;
    glyph_.SetNumGlyphs(value);
    update();
}

// The button's own handler takes precedence: with `OnClick` set, the action is not triggered.
void TGraphicButton::Click() {
    if (OnClick)
        OnClick();
    else if (action_)
        action_->trigger();
}

// Ties the button to an action: caption, enabled state and visibility are copied now and again on
// each change signal, while the icon is read once in this call. A null action ends the tie and
// leaves the button's present look.
void TGraphicButton::SetAction(QAction* action, QSize imageSize) {
    if (action_) disconnect(action_, nullptr, this, nullptr);
    action_ = action;
    if (!action) return;
    auto follow = [this] {
        if (!action_) return;
        SetCaption(action_->text());
        setEnabled(action_->isEnabled());
        // Acts only when the action's visibility disagrees with the button's own hidden flag, so
        // other changes of the action don't touch it.
        if (action_->isVisible() == isHidden()) setVisible(action_->isVisible());
    };
    follow();
    connect(action, &QAction::changed, this, follow);
    if (!action->icon().isNull()) {
        // The icon is laid on a magenta ground, which becomes transparent later through the
        // top-left pixel. A square `imageSize` such as 16x16 counts as one picture, so its
        // disabled look is embossed; 32x16 would be taken as a strip of two.
        QImage glyph(imageSize, QImage::Format_RGB32);
        glyph.fill(QColor(255, 0, 255));
        QPainter painter(&glyph);
        painter.drawPixmap(0, 0, action->icon().pixmap(imageSize));
        painter.end();
        SetGlyph(glyph);
    }
}

// Returns true only when the character matched and the click was carried out, so a caller can
// offer it to other controls otherwise.
bool TGraphicButton::DialogChar(const QString& character) {
    if (!MatchesAccelerator(character, caption_)) return false;
    if (!isEnabled() || isHidden() || !parentWidget() || !parentWidget()->isVisible()) return false;
    Click();
    return true;
}

// Called on each sibling by the button that changed. It resets the fields directly, since
// `SetDown(false)` would refuse to raise the down button of a group that doesn't allow all up.
void TGraphicButton::ButtonPressed(int groupIndex, TGraphicButton* sender) {
    if (groupIndex != groupIndex_ || sender == this) return;
    if (sender->Down() && down_) {
        down_ = false;
        state_ = bfsUp;
        update();
    }
    allowAllUp_ = sender->AllowAllUp();
}

// Group 0 means no group. Only direct children of the same parent are told, so equal indexes under
// different parents don't affect each other.
void TGraphicButton::UpdateExclusive() {
    if (groupIndex_ == 0 || !parentWidget()) return;
    for (QObject* child : parentWidget()->children())
        if (auto* button = dynamic_cast<TGraphicButton*>(child)) button->ButtonPressed(groupIndex_, this);
}

void TGraphicButton::UpdateShortcut() {
    if (shortcutId_ != 0) releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    // Qt's key codes for letters are those of the capitals. An accelerator whose upper-case form
    // takes more than one unit, such as a surrogate pair or "ß", which becomes "SS", gets no
    // shortcut.
    const QString accelerator = AcceleratorChar(caption_).toUpper();
    if (accelerator.size() == 1)
        shortcutId_ =
            grabShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(accelerator[0].unicode()))));
}

void TGraphicButton::AdjustDrawState(int&) {}

bool TGraphicButton::Inside(const QPoint& point) const {
    return point.x() >= 0 && point.x() < width() && point.y() >= 0 && point.y() <= height();
}

// A latched button keeps its face while pressed, but tracking still starts, because the release
// handler ignores a release without it.
void TGraphicButton::Press() {
    if (!isEnabled()) return;
    if (!down_) {
        state_ = bfsDown;
        update();
    }
    tracking_ = true;
}

void TGraphicButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Press();
    event->accept();
}

void TGraphicButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Qt sends the second press of a double click as this event instead of a press, so the
        // press has to be repeated for the second release to count. The double-click handler runs
        // only on a button that is down.
        Press();
        if (down_ && OnDblClick) OnDblClick();
    }
    event->accept();
}

void TGraphicButton::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (tracking_) {
        // While the button is held, the face follows the pointer: pressed inside, up outside. A
        // latched face doesn't change.
        const TButtonFaceState next = down_ ? bfsLatched : (Inside(point) ? bfsDown : bfsUp);
        if (next != state_) {
            state_ = next;
            update();
        }
    } else if (!hover_) {
        // An enter event is not taken while a widget grabs the mouse, so a later move gives the
        // hover another chance.
        TrackMouse(&point);
    }
    event->accept();
}

void TGraphicButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    // Cleared before any `TrackMouse` call, since `MouseLeft` keeps the hover while tracking is
    // on.
    tracking_ = false;
    const QPoint point = event->position().toPoint();
    const bool click = Inside(point);
    // A plain push button comes up at once. Its hover is switched off too, and `TrackMouse` brings
    // it back after the click if the pointer is still inside.
    if (groupIndex_ == 0 && !allowAllUp_) {
        state_ = bfsUp;
        hover_ = false;
        if (click) update();
    } else if (click) {
        const bool wasDown = down_;
        SetDown(!down_);
        // The latched face is drawn immediately, so it shows before the click handler runs,
        // however long that takes.
        if (down_ && !wasDown) repaint();
    } else {
        // Released outside: the face of the button's own state comes back, whatever the last move said.
        state_ = down_ ? bfsLatched : bfsUp;
        update();
    }
    if (!click) {
        TrackMouse(&point);
        return;
    }
    // A click may run a modal dialog while the pointer goes elsewhere (or close the button's
    // window): the hover follows where the pointer is once the click returns.
    const QPointer<TGraphicButton> alive(this);
    const QPoint before = QCursor::pos();
    Click();
    // The handler may have deleted the button, and everything below uses its members.
    if (!alive) return;
    const QPoint now = QCursor::pos();
    // With the pointer unmoved, the event's own position serves; otherwise the new screen position
    // is mapped to the button.
    const QPoint at = now == before ? point : mapFromGlobal(now);
    TrackMouse(&at);
}

void TGraphicButton::enterEvent(QEnterEvent* event) {
    MouseEntered();
    QWidget::enterEvent(event);
}

void TGraphicButton::leaveEvent(QEvent* event) {
    MouseLeft();
    QWidget::leaveEvent(event);
}

void TGraphicButton::MouseEntered() {
    // Hover exists only for enabled flat buttons, and none starts while a widget holds an explicit
    // mouse grab.
    if (flat_ && !hover_ && isEnabled() && QWidget::mouseGrabber() == nullptr) {
        hover_ = true;
        update();
    }
}

void TGraphicButton::MouseLeft() {
    // A press that began here keeps its hover when the pointer leaves, until the release settles
    // it.
    if (flat_ && hover_ && isEnabled() && !tracking_) {
        hover_ = false;
        update();
    }
}

// Sets the hover from a given point, or from Qt's own `underMouse()` when the point is null, as
// after a change of the enabled state.
void TGraphicButton::TrackMouse(const QPoint* point) {
    if (!flat_ || !isEnabled()) return;
    const bool inside = point ? Inside(*point) : underMouse();
    if (inside)
        MouseEntered();
    else
        MouseLeft();
}

void TGraphicButton::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::EnabledChange:
        // Builds the picture for the new condition ahead of the repaint. `state_` itself changes
        // later, in `PreparePaintState`.
        glyph_.GetStateImage(isEnabled() ? bfsUp : bfsDisabled);
        TrackMouse(nullptr);
        update();
        break;
    case QEvent::PaletteChange:
        // The cached pictures contain system colours, so they are dropped and the one for the
        // present state is built anew.
        glyph_.ReleaseImages();
        glyph_.GetStateImage(state_);
        update();
        break;
    case QEvent::FontChange: update(); break;
    default: break;
    }
    QWidget::changeEvent(event);
}

bool TGraphicButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        // The button's own shortcut counts as handled even when the button can't be clicked at the
        // moment.
        if (shortcut->shortcutId() == shortcutId_ && shortcutId_ != 0) {
            if (isEnabled() && !isHidden() && parentWidget() && parentWidget()->isVisible()) Click();
            return true;
        }
    }
    return QWidget::event(event);
}

void TGraphicButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintButton(painter);
}

// Brings `state_` into line with the enabled flag before each paint. Disabling also ends tracking,
// so a release that follows doesn't click; a button enabled again returns to latched if it is down
// in a group.
void TGraphicButton::PreparePaintState() {
    if (!isEnabled()) {
        state_ = bfsDisabled;
        tracking_ = false;
    } else if (state_ == bfsDisabled) {
        state_ = down_ && groupIndex_ != 0 ? bfsLatched : bfsUp;
    }
}

void TGraphicButton::PaintButton(QPainter& painter) {
    PreparePaintState();
    painter.setFont(font());
    QRect client = rect();
    const QPalette pal = palette();
    const QBrush face(ToQColor(clBtnFace));
    const bool pressed = state_ == bfsDown || state_ == bfsLatched;
    if (!flat_) {
        qDrawWinButton(&painter, client, pal, pressed, &face);
        // Leaves the two-pixel frame outside the area for picture and caption; a flat button
        // reserves one pixel, whether or not its panel is drawn.
        client.adjust(2, 2, -2, -2);
    } else {
        if (pressed || (hover_ && state_ != bfsDisabled))
            qDrawShadePanel(&painter, client, pal, pressed, 1, transparent_ ? nullptr : &face);
        else if (!transparent_)
            painter.fillRect(client, ToQColor(color_));
        client.adjust(1, 1, -1, -1);
    }
    // A latched button gets a dotted mix of face and highlight colours, except a flat one under
    // the pointer, which keeps its plain panel.
    if (state_ == bfsLatched && (!flat_ || !hover_)) {
        painter.fillRect(client, face);
        painter.fillRect(client, QBrush(ToQColor(clBtnHighlight), Qt::Dense4Pattern));
    }
    // Picture and caption move one pixel right and down with the pressed face.
    const QPoint offset = pressed ? QPoint(1, 1) : QPoint(0, 0);
    glyph_.Draw(painter, client, offset, caption_, layout_, margin_, spacing_, state_, transparent_,
                layoutDirection() == Qt::RightToLeft, clBlack, clBtnHighlight);
}

// --- TCustomStyleButton ---

TCustomStyleButton::TCustomStyleButton(QWidget* parent)
    : TGraphicButton(parent), hotColor_(ThemeHotColor), downColor_(ThemeDownColor),
      hotDownColor_(ThemeHotDownColor), fontColor_(ThemeFontColor), hotFontColor_(ThemeHotFontColor),
      downFontColor_(ThemeDownFontColor) {
    // Hover tracking works only for flat buttons, so the hot colours depend on this setting.
    SetFlat(true);
    SetTransparent(true);
}

void TCustomStyleButton::SetHotColor(TColor value) {
    hotColor_ = value;
    update();
}
void TCustomStyleButton::SetDownColor(TColor value) {
    downColor_ = value;
    update();
}
void TCustomStyleButton::SetHotDownColor(TColor value) {
    hotDownColor_ = value;
    update();
}
void TCustomStyleButton::SetFontColor(TColor value) {
    fontColor_ = value;
    update();
}
void TCustomStyleButton::SetHotFontColor(TColor value) {
    hotFontColor_ = value;
    update();
}
void TCustomStyleButton::SetDownFontColor(TColor value) {
    downFontColor_ = value;
    update();
}

// A pressed or latched caption has the same colour with or without hover; the hot colour applies
// only to a raised button. Disabled text ignores the result, as `DrawCaption` uses its own two
// colours.
TColor TCustomStyleButton::CaptionColor() const {
    const bool pressed = state_ == bfsDown || state_ == bfsLatched;
    if (hover_ && state_ != bfsDisabled) return pressed ? downFontColor_ : hotFontColor_;
    return pressed ? downFontColor_ : fontColor_;
}

// Picks the background by precedence: hover first, then pressed, then the button's own colour if
// it is opaque. A latched button under the pointer gets `hotDownColor_`, and `downColor_` once the
// pointer leaves. False means nothing is to be filled, and `fill` is left untouched.
bool TCustomStyleButton::FaceFill(TColor& fill) const {
    const bool pressed = state_ == bfsDown || state_ == bfsLatched;
    if (hover_ && state_ != bfsDisabled) {
        fill = pressed ? hotDownColor_ : hotColor_;
        return true;
    }
    if (pressed) {
        fill = downColor_;
        return true;
    }
    if (!Transparent()) {
        fill = Color();
        return true;
    }
    return false;
}

void TCustomStyleButton::PaintButton(QPainter& painter) {
    PreparePaintState();
    painter.setFont(font());
    QRect client = rect();
    const bool pressed = state_ == bfsDown || state_ == bfsLatched;
    if (!Flat()) {
        const QBrush face(ToQColor(clBtnFace));
        qDrawWinButton(&painter, client, palette(), pressed, &face);
        client.adjust(2, 2, -2, -2);
    } else {
        TColor fill = 0;
        if (FaceFill(fill)) painter.fillRect(client, ToQColor(fill));
        client.adjust(1, 1, -1, -1);
    }
    const QPoint offset = pressed ? QPoint(1, 1) : QPoint(0, 0);
    const QImage& hot = hotGlyph_.Glyph();
    // The hot picture replaces the normal one under the pointer or when pressed, but only if one
    // was set; otherwise the normal picture serves all states.
    TButtonGlyph& holder = (hover_ || pressed) && hot.width() > 0 && hot.height() > 0 ? hotGlyph_ : glyph_;
    holder.Draw(painter, client, offset, Caption(), Layout(), Margin(), Spacing(), state_, Transparent(),
                layoutDirection() == Qt::RightToLeft, CaptionColor(), clBtnHighlight);
}

// --- TCustomStyleSplitter ---

TCustomStyleSplitter::TCustomStyleSplitter(QWidget* parent) : QWidget(parent), color_(ThemeFaceColor) {
    resize(6, height());
    setCursor(Qt::SplitHCursor);
}

// The side tells which dimension of the control a drag changes, and the cursor follows it: left
// and right change the width, top and bottom the height.
void TCustomStyleSplitter::SetAlign(TAlign align) {
    align_ = align;
    setCursor(align == alLeft || align == alRight ? Qt::SplitHCursor : Qt::SplitVCursor);
    update();
}

void TCustomStyleSplitter::SetColor(TColor value) {
    color_ = value;
    update();
}

void TCustomStyleSplitter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(dragged_ ? ThemeHotDownColor : color_));
    painter.setPen(QPen(ToQColor(ThemeLineColor), 1));
    switch (align_) {
    case alLeft: painter.drawLine(0, 0, 0, height() - 1); break;
    case alRight: painter.drawLine(width() - 1, 0, width() - 1, height() - 1); break;
    case alTop: painter.drawLine(0, height(), width() - 1, height()); break; // below the area: not seen
    case alBottom: painter.drawLine(0, 0, width() - 1, 0); break;
    }
}

void TCustomStyleSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragged_ = true;
    repaint();
    // Screen coordinates are used because the splitter may itself move as the control is resized,
    // which would shift positions measured inside it.
    pressGlobal_ = event->globalPosition().toPoint();
    // The size at the press is the base for the whole drag, so `mouseMoveEvent` adds the full
    // distance each time and no rounding or clamping builds up.
    if (control_) pressSize_ = align_ == alLeft || align_ == alRight ? control_->width() : control_->height();
}

void TCustomStyleSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!dragged_ || !control_) return;
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    int size = pressSize_;
    // The sign depends on which side the control is docked to: from 200, a move of 30 to the right
    // gives 230 for `alLeft` and 170 for `alRight`.
    switch (align_) {
    case alLeft: size += delta.x(); break;
    case alRight: size -= delta.x(); break;
    case alTop: size += delta.y(); break;
    case alBottom: size -= delta.y(); break;
    }
    // Limits only from below. After a drag past the minimum, the size starts to change again when
    // the pointer comes back to the spot where it reached that limit.
    size = std::max(size, minSize_);
    // A fixed size sets both minimum and maximum, so a layout can't undo the dragged value.
    if (align_ == alLeft || align_ == alRight)
        control_->setFixedWidth(size);
    else
        control_->setFixedHeight(size);
    if (OnMoved) OnMoved();
}

// The release of any button ends the drag, and the repaint restores the normal colour.
void TCustomStyleSplitter::mouseReleaseEvent(QMouseEvent*) {
    dragged_ = false;
    update();
}

} // namespace ui
