/*
 * Shows the patterns of a tile library as a grid of previews, names and sizes, and turns clicks,
 * keys and a context menu into module commands. The box and the grid share one iterator, which
 * holds the library pointer: it supplies the item count and the drawing, and the box looks up
 * patterns by index through it. SetTileLib attaches and detaches a library and keeps the handlers
 * registered there in step with that pointer. A click sends the selected pattern as the current
 * tile; a change in the library comes back through LibChanged, which redraws the grid and sends
 * the selection again.
 */
#include "catalogue/TileLibraryBox.h"

#include "catalogue/DispersionEditor.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/UnitsService.h"
#include "foundation/JournalHooks.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "ui/LayoutManager.h"
#include "ui/Theme.h"

#include "foundation/UIText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace catalogue {

namespace {

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

void StyleText(const ui::Ref<ui::ITextLayout>& text) {
    text->SetTextColor(Argb(ui::ThemeFontColor));
    text->SetTextColor1(Argb(ui::ThemeGridSelectedFontColor));
    text->SetTextColor2(Argb(ui::ThemeHotFontColor));
    text->SetTextColor3(Argb(ui::ThemeGridSelectedFontColor));
}

// The tile's preview at a size on white, drawn with smoothing.
QImage PatternPreview(TTileInfo* tile, int size) {
    // A size of 0 or less still yields a 1 x 1 white image, so the caller gets something it can
    // draw instead of a null QImage.
    QImage image(std::max(size, 1), std::max(size, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    if (!tile || size <= 0) return image;
    if (TPreviewBitmap* preview = GetPreview(tile, size); preview && !preview->Image.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The target rectangle stretches a preview of other dimensions to the full square.
        painter.drawImage(QRect(0, 0, size, size), preview->Image);
    }
    return image;
}

// The slot is returned by reference, so SetTextQuery writes the same object that AskText reads; it
// is built on first use.
TTextQuery& QuerySlot() {
    static TTextQuery query;
    return query;
}

bool AskText(const std::string& caption, const std::string& prompt, std::string& text) {
    // A query that is set replaces the dialog entirely: its result and its edits to the text go
    // back to the caller as they are.
    if (QuerySlot()) return QuerySlot()(caption, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(
        QApplication::activeWindow(), QString::fromStdString(caption), QString::fromStdString(prompt),
        QLineEdit::Normal, QString::fromStdString(text), &ok);
    // Cancelling leaves the text untouched; an accepted empty answer does overwrite it and returns
    // true.
    if (ok) text = answer.toStdString();
    return ok;
}

} // namespace

// Setting an empty query brings the input dialog back.
void SetTextQuery(TTextQuery query) {
    QuerySlot() = std::move(query);
}

// ---- TTileLibraryIterator ------------------------------------------------------------------------

std::int32_t TTileLibraryIterator::GetCount() {
    return Lib ? Lib->Count : 0;
}

// The index is stored even when it is out of range. DrawItem goes through PatternAt, which checks
// the bounds again, so a bad position draws nothing.
bool TTileLibraryIterator::MoveTo(std::int32_t index) {
    Index = index;
    return index >= 0 && index < GetCount();
}

// Null for no library, a negative index or one past the end: with Count 3, indexes 0 to 2 pass and
// 3 gives null. Callers rely on this instead of checking the selected index themselves.
TTilePattern* TTileLibraryIterator::PatternAt(std::int32_t index) const {
    if (!Lib || index < 0 || index >= Lib->Count) return nullptr;
    return Lib->Pattern(index);
}

ui::IGridItem* TTileLibraryIterator::GetItemAt(std::int32_t index) {
    TTilePattern* pattern = PatternAt(index);
    return pattern ? pattern->TileInfo() : nullptr;
}

// Fills one node of the item layout from the pattern at Index and draws it in the same call, so
// content set for one item is replaced before the next is drawn. The tag picks what goes in; an
// unknown tag, a missing tile or a node of the wrong type returns false with nothing drawn.
bool TTileLibraryIterator::DrawItem(std::int32_t tag, ui::ILayoutCanvas& canvas,
                                    const ui::Ref<ui::ILayout>& node, std::int32_t x, std::int32_t y,
                                    std::uint8_t state) {
    TTilePattern* pattern = PatternAt(Index);
    TPatternTileInfo* tile = pattern ? pattern->TileInfo() : nullptr;
    if (!tile || !node) return false;
    if (tag == tagLibraryPreview) {
        auto image = ui::As<ui::TImageLayout>(node);
        if (!image) return false;
        // The preview is square, so the smaller measured side decides; the 75 x 75 cell of
        // MakeItemLayout asks for 75.
        const QImage preview = PatternPreview(
            tile, std::min(image->GetWidth()->GetMeasured(), image->GetHeight()->GetMeasured()));
        image->SetImage(&preview);
        image->Draw(&canvas, x, y, state);
        return true;
    }
    auto text = ui::As<ui::TTextLayout>(node);
    if (!text) return false;
    if (tag == tagLibraryName) {
        text->SetText(tile->TileName);
    } else if (tag == tagLibrarySize) {
        const IUnits& units = Units();
        // Sizes are stored in millimetres and formatted from metres: 300 x 600 passes 0.3 and 0.6.
        // When either side is not positive the text is set to empty, which also wipes what the
        // node showed for an earlier item.
        text->SetText(tile->Width > 0 && tile->Height > 0
                          ? units.FormatValue(tile->Width / 1000.0, false) + " x " +
                                units.FormatValue(tile->Height / 1000.0, false)
                          : std::string());
    } else {
        return false;
    }
    text->Draw(&canvas, x, y, state);
    return true;
}

// ---- TTileLibraryBox -----------------------------------------------------------------------------

ui::Ref<ui::ILayout> TTileLibraryBox::MakeItemLayout() {
    auto m = ui::TLayoutManager::Create();
    auto row = m->BeginRow(ui::rdRight, "TileSetItem");
    row->GetMargins()->SetAll(5);
    auto image = m->AddImage(tagLibraryPreview);
    image->GetWidth()->SetFixed(75);
    image->GetHeight()->SetFixed(75);
    m->AddSpacing(4);
    m->BeginRow(ui::rdDown, "TileSetText");
    auto name = m->AddTaggedText(tagLibraryName, ui::ThemeFontName, 8);
    name->GetWidth()->SetFixed(110);
    name->GetHeight()->SetFixed(25);
    StyleText(name);
    auto size = m->AddTaggedText(tagLibrarySize, ui::ThemeFontName, 8);
    size->GetWidth()->SetFixed(110);
    size->GetHeight()->SetFixed(18);
    StyleText(size);
    // Closes the text column; the next call closes the outer row. Each BeginRow needs its own
    // EndRow before the root is taken.
    m->EndRow();
    m->EndRow();
    ui::Ref<ui::ILayout> root = m->GetRoot();
    std::int32_t w = 0, h = 0;
    // Run for its effect on the nodes, whose measured sizes DrawItem reads; the totals in w and h
    // are not used.
    m->Measure(w, h);
    return root;
}

TTileLibraryBox::TTileLibraryBox(QWidget* parent)
    : ui::TMultibox(parent), Iterator_(std::make_shared<TTileLibraryIterator>()) {
    DragEnabled = true;
    SetBackColor(Argb(ui::ThemeGridColor));
    ItemColor = Argb(ui::ThemeGridColor);
    SetHoverColor(Argb(ui::ThemeHotColor));
    SetSelectedColor(Argb(ui::ThemeDownColor));
    SetSelectedHoverColor(Argb(ui::ThemeHotDownColor));
    StretchItems = 0;
    SetItemLayout(MakeItemLayout());
    SetIterator(Iterator_);

    Popup = new QMenu(this);
    Rename = Popup->addAction(QString::fromUtf8("Переименовать..."));
    NewSet = Popup->addAction(QString::fromUtf8("Создать новый набор плиток..."));
    Popup->addSeparator();
    RemoveUnused = Popup->addAction(
        QString::fromStdString(std::string(foundation::UIText(foundation::uitext::RemoveUnusedTiles))));
    QObject::connect(Rename, &QAction::triggered, this, [this] { RenameSelected(); });
    // Only random patterns are renamed.
    QObject::connect(Popup, &QMenu::aboutToShow, this, [this] {
        // Worked out each time the menu opens, because the selection may have changed since the
        // last time.
        Rename->setEnabled(dynamic_cast<TRandomTilesPattern*>(Iterator_->PatternAt(GetItemIndex())) !=
                           nullptr);
    });
    QObject::connect(NewSet, &QAction::triggered, this, [this] { NewRandomSet(); });
    QObject::connect(RemoveUnused, &QAction::triggered, this, [] {
        auto params = foundation::CreateCommandParams(foundation::cmSyncTileLibrary);
        SendModuleCommand(foundation::cmSyncTileLibrary, params.get());
    });
}

TTileLibraryBox::~TTileLibraryBox() {
    // Detaches first, so that the library keeps no handlers pointing at a destroyed box.
    SetTileLib(nullptr);
    if (auto layout = GetItemLayout())
        if (ui::Ref<ui::ILayoutManager> manager = layout->GetManager()) manager->Clear();
}

// Undoes the registration made in SetTileLib; both handlers must name the same methods and object
// as there. The pointer is cleared last, and without a library nothing happens.
void TTileLibraryBox::Detach() {
    TTileLib* old = Iterator_->GetTileLib();
    if (!old) return;
    old->RemoveChangeHandler(foundation::MakeNotifyEvent<&TTileLibraryBox::LibChanged>(this));
    old->RemoveNotification(foundation::MakeNotifyEvent<&TTileLibraryBox::LibFreed>(this));
    Iterator_->SetTileLib(nullptr);
}

void TTileLibraryBox::SetTileLib(TTileLib* lib) {
    // Passing the library already attached skips registration, so its handlers are not added
    // twice, but the grid is still refreshed.
    if (lib != Iterator_->GetTileLib()) {
        Detach();
        Iterator_->SetTileLib(lib);
        if (lib) {
            lib->AddNotification(foundation::MakeNotifyEvent<&TTileLibraryBox::LibFreed>(this));
            lib->AddChangeHandler(foundation::MakeNotifyEvent<&TTileLibraryBox::LibChanged>(this));
        }
    }
    Refresh();
}

void TTileLibraryBox::LibFreed(foundation::TBaseObject* sender) {
    // A notice from a library that is no longer the attached one must not clear the current one.
    if (sender != Iterator_->GetTileLib()) return;
    // The dying set drops its handlers itself.
    Iterator_->SetTileLib(nullptr);
    // The selected index referred to the freed library, and the iterator now counts 0 items.
    ClearSelection();
    Refresh();
}

void TTileLibraryBox::LibChanged(foundation::TBaseObject*) {
    // The template is measured only once the widget's window has been created; earlier changes
    // just refresh.
    if (testAttribute(Qt::WA_WState_Created)) MeasureTemplate();
    Refresh();
    // The selected index may now stand for a different pattern, so the current tile is sent again.
    Click();
}

// More than a getter: each call also logs the selected key, or an empty string when nothing is
// selected. Code that only needs the pattern, such as RenameSelected, asks the iterator directly.
TTilePattern* TTileLibraryBox::SelectedPattern() {
    TTilePattern* pattern = Iterator_->PatternAt(GetItemIndex());
    services::Log(services::LOG_ACTIVETILE, pattern ? pattern->TileKey() : std::string());
    return pattern;
}

// Searches from the end, so among equal names the highest index wins: for A, B, A the name A
// selects index 2. An unknown name leaves the selection as it is.
void TTileLibraryBox::SelectByName(const std::string& name) {
    TTileLib* lib = Iterator_->GetTileLib();
    if (!lib) return;
    for (int i = lib->Count - 1; i >= 0; --i)
        if (TTilePattern* p = lib->Pattern(i); p && p->TileInfo() && p->TileInfo()->TileName == name) {
            SetItemIndexQuiet(i);
            return;
        }
}

void TTileLibraryBox::Click() {
    TTilePattern* pattern = SelectedPattern();
    // With nothing selected no command goes out, so the current tile is not replaced by null.
    if (!pattern) return;
    auto params = foundation::CreateCommandParams(foundation::cmSetCurrentTile);
    if (auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params.get())) {
        current->Tile = pattern;
        SendModuleCommand(foundation::cmSetCurrentTile, current);
    }
}

// The handler is told about the pattern, which is null for an index out of range, but it cannot
// veto: the answer is true either way.
bool TTileLibraryBox::CanDragItem(Qt::KeyboardModifiers, std::int32_t, std::int32_t, std::int32_t index) {
    if (OnDrag) OnDrag(this, Iterator_->PatternAt(index));
    return true;
}

// Replaces any open editor with a new one for this pattern. The null test comes first, so a call
// without a pattern leaves an open editor alone; NewRandomSet relies on that test too.
void TTileLibraryBox::EditRandomPattern(TRandomTilesPattern* pattern) {
    if (!pattern) return;
    FreeDispersionEditor();
    TDispersionEditorForm* editor = CreateDispersionEditor();
    if (QWidget* panel = ActiveDesignCatalogPanel()) editor->AddIgnoredControl(panel);
    editor->SetPattern(pattern);
    editor->ShowBeside(this);
}

void TTileLibraryBox::NewRandomSet() {
    if (TTileLib* lib = TileLib()) EditRandomPattern(lib->NewRandomPattern());
}

void TTileLibraryBox::RenameSelected() {
    auto* random = dynamic_cast<TRandomTilesPattern*>(Iterator_->PatternAt(GetItemIndex()));
    if (!random) return;
    std::string name = random->GetSetName();
    // The dialog starts with the present name. Cancelling or keeping it returns here, before
    // anything is journalled, so no empty undo step appears.
    if (!AskText("Новое имя", "Имя шаблона:", name) || name == random->GetSetName()) return;
    // A step of its own, so that the project counts as changed and the name can be undone.
    foundation::JournalChanged(random->TileInfo());
    // The name changes between JournalChanged and the commit; moved outside that pair, the change
    // would not belong to this undo step.
    random->SetSetName(name);
    scene::CommitUndoStep(RandomPatternStepCode);
    Refresh();
}

void TTileLibraryBox::mouseDoubleClickEvent(QMouseEvent* event) {
    ui::TMultibox::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // Goes by the item under the pointer, not the selected one; a double click on empty space or
    // on an ordinary pattern opens nothing.
    const int index = ItemAtPoint(at.x(), at.y());
    if (auto* random = dynamic_cast<TRandomTilesPattern*>(Iterator_->PatternAt(index)))
        EditRandomPattern(random);
}

void TTileLibraryBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        if (TTilePattern* pattern = SelectedPattern()) {
            // Closed before the command is sent, so the editor is not left open on the pattern
            // while the command is handled.
            if (TDispersionEditorForm* editor = CurrentDispersionEditor()) editor->close();
            auto params = foundation::CreateCommandParams(foundation::cmSyncCurrentTile);
            if (auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params.get())) {
                current->Tile = pattern;
                SendModuleCommand(foundation::cmSyncCurrentTile, current);
            }
            // The key is consumed whenever a pattern was selected; without one, Delete goes on to
            // the base class.
            event->accept();
            return;
        }
    }
    ui::TMultibox::keyPressEvent(event);
}

void TTileLibraryBox::mouseReleaseEvent(QMouseEvent* event) {
    // The base class handles the release first, since Click reads the selected index afterwards. A
    // release over empty space sends nothing.
    ui::TMultibox::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton &&
        ItemAtPoint(event->position().toPoint().x(), event->position().toPoint().y()) >= 0)
        Click();
}

void TTileLibraryBox::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, unlike exec; the chosen action arrives later through its triggered
    // signal.
    Popup->popup(event->globalPos());
    event->accept();
}

// With OnBeginDrag set, the owner runs the drag and the base class is bypassed. RunningDrag blocks
// a second start while that handler is still running, for example when it processes events of its
// own.
void TTileLibraryBox::BeginItemDrag(std::int32_t index) {
    if (!OnBeginDrag) {
        ui::TMultibox::BeginItemDrag(index);
        return;
    }
    if (RunningDrag) return;
    RunningDrag = true;
    OnBeginDrag(this);
    RunningDrag = false;
}

} // namespace catalogue
