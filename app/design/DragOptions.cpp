/*
 * Keeps the options of a finished drop adjustable: a button, a digit key or a new orientation
 * undoes the drop's journal step and runs the drop again with the changed parameters. Record holds
 * the options, Stored holds a copy of the whole drop, and the buttons and the count display
 * Record. Update takes in a new drop, Refresh brings the controls in line with Record, and Reapply
 * does the undo, the command and the commit in that order. Changes have to reach Stored before
 * Reapply, which reads nothing else for the new run, and Refreshing keeps control updates from
 * starting a run of their own.
 */
#include "app/design/DragOptions.h"

#include "app/shell/Processor.h"
#include "app/shell/Seams.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseClass.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ElementLink.h"
#include "foundation/LogSink.h"
#include "foundation/UIText.h"
#include "scene/Scene.h"
#include "ui/GraphicButtons.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace app {

namespace {

QString Text(const foundation::TUITextPair& pair) {
    return QString::fromStdString(std::string(foundation::UIText(pair)));
}

constexpr int ButtonWidth = 26;
constexpr int ButtonHeight = 26;
// The same 10 that BuildLayout sets as the table's margins. SetCaptions subtracts it twice to find
// the room for the buttons, so both places have to change together.
constexpr int PanelMargin = 10;
constexpr int CaptionPadding = 12; // beside a caption, both sides together

// The text on two lines, broken at the space that makes the wider line narrowest; a single word
// stays on one.
QString BrokenInTwo(const QString& text, const QFontMetrics& metrics) {
    QString best = text;
    int bestWidth = -1;
    // Tries each space in turn. Counting characters as widths, "until the end" gives 7 for "until
    // / the end" and 9 for "until the / end", so the first break wins. The strict comparison below
    // keeps the earlier break on a tie.
    for (qsizetype at = text.indexOf(QLatin1Char(' ')); at >= 0;
         at = text.indexOf(QLatin1Char(' '), at + 1)) {
        const int wider =
            std::max(metrics.horizontalAdvance(text.left(at)), metrics.horizontalAdvance(text.mid(at + 1)));
        if (bestWidth < 0 || wider < bestWidth) {
            bestWidth = wider;
            best = text.left(at) + QLatin1Char('\n') + text.mid(at + 1);
        }
    }
    return best;
}

// The dropped tile across the undo of the drop's step. A drop from the catalogue takes its tile,
// and the tiles like it, into the project's tile set in the step of its rows: the undo takes them
// out again and frees them. Before the undo the set's tiles are copied; after it those the undo
// took out go back into the set, in their order, as the drop's start took them, and the dropped
// tile's new entry stands for it. Any other tile is only watched: one that the undo freed is gone.
class TDroppedTileKeeper {
public:
    // Has to be constructed before the undo, while the source and its set still exist. Full copies
    // are made only for a source that is a tile pattern owned by a tile set; for others the
    // constructor stops after setting up the link. A source whose link stays empty cannot be
    // watched and is held as a plain pointer.
    explicit TDroppedTileKeeper(foundation::TObject* source)
        : had_(source != nullptr), source_(foundation::TElementLink::Object(source)),
          unwatched_(source && source_.IsEmpty() ? source : nullptr) {
        auto* pattern = dynamic_cast<catalogue::TTilePattern*>(source);
        auto* lib = pattern ? dynamic_cast<catalogue::TTileLib*>(pattern->Owner) : nullptr;
        if (!lib) return;
        lib_ = foundation::TElementLink::Object(lib);
        sourceID_ = pattern->GetID();
        for (int i = 0; i < lib->Count; ++i) {
            catalogue::TTilePattern* entry = lib->Pattern(i);
            // The drop's start takes plain tiles; a pattern of another kind is never taken by it.
            if (!entry || typeid(*entry) != typeid(catalogue::TTilePattern) || !entry->Tile) continue;
            TKept kept;
            kept.ID = entry->GetID();
            // The tile's data is copied into an object owned here, because the undo may free the
            // entry together with its own data.
            kept.Tile.reset(foundation::TBaseObject::New<catalogue::TPatternTileInfo>(nullptr));
            kept.Tile->Assign(entry->Tile);
            kept.Factory = entry->PanelFactory();
            tiles_.push_back(std::move(kept));
        }
    }

    // Whether there was a tile to keep.
    bool HadSource() const { return had_; }
    // After the undo: the dropped tile while it lives, else its entry taken into the set again
    // (also in Retaken); nil when it is gone for good.
    foundation::TObject* SourceAfterUndo() {
        if (foundation::TObject* alive = source_.Target()) return alive;
        if (unwatched_) return unwatched_; // nothing tells of its end: it lives on as before
        auto* lib = dynamic_cast<catalogue::TTileLib*>(lib_.Target());
        if (!lib) return nullptr;
        // The IDs still in the set after the undo show what was removed. If the set held 5, 6 and
        // 7 before and holds only 5 now, then 6 and 7 are taken in again, in that order.
        std::vector<std::uint32_t> held;
        for (int i = 0; i < lib->Count; ++i)
            if (catalogue::TTilePattern* entry = lib->Pattern(i)) held.push_back(entry->GetID());
        foundation::TObject* source = nullptr;
        for (TKept& kept : tiles_) {
            if (std::find(held.begin(), held.end(), kept.ID) != held.end()) continue;
            catalogue::TTilePattern* pattern = nullptr;
            int index = -1;
            // An equal tile already in the set is used instead of adding a second one. Only a
            // newly added entry gets the kept factory; a found one keeps its own.
            if (lib->FindTile(kept.Tile.get(), index))
                pattern = lib->Pattern(index);
            else if (lib->AddTile(kept.Tile.get(), pattern) && pattern)
                pattern->SetPanelFactory(kept.Factory);
            // The dropped tile is recognised by the ID its copy was kept under, since the entry
            // now standing for it may have another.
            if (kept.ID == sourceID_) source = pattern;
        }
        // Set only on this path, so Retaken stays null when the source survived the undo and the
        // panel then reports no replaced tile.
        retaken_ = dynamic_cast<catalogue::TTilePattern*>(source);
        return source;
    }
    catalogue::TTilePattern* Retaken() const { return retaken_; }

private:
    struct TKept {
        std::uint32_t ID = 0;
        foundation::TOwned<catalogue::TPatternTileInfo> Tile;
        foundation::TPannoPatternFactoryRef Factory;
    };

    bool had_ = false;
    foundation::TElementLink source_;
    foundation::TObject* unwatched_ = nullptr; // a source no weak reference can watch
    foundation::TElementLink lib_;
    std::uint32_t sourceID_ = 0;
    std::vector<TKept> tiles_;
    catalogue::TTilePattern* retaken_ = nullptr;
};

// The row's tile replaced, the cached interface of the one before dropped with it (that one may be
// freed, and a new tile may have its address).
void RebindSource(foundation::TAddRowParams& params, foundation::TObject* source) {
    params.Source = nullptr;
    params.TileSource = nullptr;
    params.SetSource(source);
}

} // namespace

// The inner parameters store cutting the other way round: NoCutting 1 becomes CuttingRow 0.
// Without inner parameters only AllWalls is read and the other options keep their defaults.
TDragOptionsRecord DragOptionsOf(const foundation::TDragRowParams& params) {
    TDragOptionsRecord options;
    options.AllWalls = params.CtrlDown ? 1 : 0;
    if (const foundation::TInsertRowParams* inner = params.Inner) {
        options.CuttingRow = inner->NoCutting ? 0 : 1;
        options.RowCount = inner->RowCount;
        options.UntilEnd = inner->ShiftDown ? 1 : 0;
        options.VerticalRow = inner->Vertical ? 1 : 0;
        options.PasteAsInset = inner->AsInset ? 1 : 0;
    }
    return options;
}

// The inverse of DragOptionsOf, so writing options and reading them back gives the same on/off
// states and row count. Without inner parameters only CtrlDown is written.
void WriteDragOptions(const TDragOptionsRecord& options, foundation::TDragRowParams& params) {
    params.CtrlDown = options.AllWalls ? 1 : 0;
    if (foundation::TInsertRowParams* inner = params.Inner) {
        inner->NoCutting = options.CuttingRow ? 0 : 1;
        inner->RowCount = options.RowCount;
        inner->ShiftDown = options.UntilEnd ? 1 : 0;
        inner->Vertical = options.VerticalRow ? 1 : 0;
        inner->AsInset = options.PasteAsInset ? 1 : 0;
    }
}

// The key 0 stands for ten rows, 1 to 9 for themselves, and a result of 0 means no digit key. Qt's
// codes for the digit keys equal the character codes, so a key event's code can be passed in
// directly.
int DigitKeyCount(int key) {
    if (key == '0') return 10;
    return key >= '1' && key <= '9' ? key - '0' : 0;
}

// ---------------------------------------------------------------------------------------------

TNumRowsControl::TNumRowsControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NumRows"));
    QFont f = font();
    ui::ApplyFontName(f, ui::ThemeFontName);
    f.setPointSize(20);
    setFont(f);
    setAttribute(Qt::WA_TranslucentBackground);
    const QFontMetrics metrics(f);
    // Wide enough for two digits, which covers the 10 that the digit keys can give.
    resize(metrics.horizontalAdvance(QStringLiteral("99")) + 16, metrics.height() + 10);
}

void TNumRowsControl::SetValue(int value) {
    if (value == Number) return;
    Number = value;
    update();
}

void TNumRowsControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(ui::ToQColor(ui::ThemeFontColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::number(Number));
}

// ---------------------------------------------------------------------------------------------

TDragOptions::TDragOptions(QWidget* owner, bool firstTime, const TDragOptionsRecord& saved,
                           foundation::TDragRowParams& params, foundation::TBaseObject* surface, int kind,
                           TProcessor* controller)
    : ui::TLayoutPanel(owner), controller_(controller) {
    setObjectName(QStringLiteral("TDragOptions"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    setPalette(palette);
    if (QWidget* window = owner ? owner->window() : nullptr) setFont(window->font());
    if (firstTime)
        Record = DragOptionsOf(params);
    else {
        // Options saved from an earlier panel win over those of the drop. They are also written
        // into the caller's params, which is why these are taken by non-const reference.
        Record = saved;
        WriteDragOptions(Record, params);
    }
    Update(kind, surface, params);
}

TProcessor* TDragOptions::Controller() const {
    return controller_ ? controller_ : ProjectController;
}

void TDragOptions::BuildLayout() {
    Built = true;
    auto manager = GetManager();
    auto table = manager->BeginTable(2, 1, "DragOptions");
    table->GetMargins()->SetAll(10);
    manager->BeginArea(0, 0, "Buttons");
    ButtonRow = manager->BeginRow(ui::rdRight, "");
    ButtonRow->GetHeight()->SetFixed(ButtonHeight);
    for (int tag = 1; tag <= 5; ++tag) {
        auto* button = new ui::TCustomStyleButton(this);
        button->setObjectName(QStringLiteral("DragOption%1").arg(tag));
        button->setProperty("tag", tag);
        button->SetGroupIndex(tag - 1);
        button->SetAllowAllUp(true);
        button->resize(ButtonWidth * 4, ButtonHeight);
        button->OnClick = [this, tag] { ButtonChanged(tag); };
        Buttons[static_cast<std::size_t>(tag - 1)] = button;
        auto node = manager->AddControlInstance(button);
        node->GetWidth()->SetFixed(button->width());
        node->GetHeight()->SetFixed(button->height());
        ButtonNodes[static_cast<std::size_t>(tag - 1)] = node;
    }
    manager->EndRow();
    manager->EndArea();
    CountControl = new TNumRowsControl(this);
    // Its column is as wide as the count's own size: the node would otherwise measure nothing.
    if (auto node = manager->AddCellControlInstance(1, 0, CountControl)) {
        node->GetWidth()->SetFixed(CountControl->width());
        node->GetHeight()->SetFixed(CountControl->height());
    }
    manager->EndTable();
}

// Chooses one or two lines for all captions together. With a panel of 300 and a count 50 wide, the
// room is 300 - 20 - 50 = 230; three captions of 90, 80 and 70 need 240 + 36 = 276 with padding,
// so they are broken in two. Button visibility has to be set before this call, because hidden
// buttons are neither measured nor resized.
void TDragOptions::SetCaptions(const std::array<QString, 5>& captions) {
    // A parent that has no width yet would leave no room at all, so the scaled panel width stands
    // in for it.
    const int panel = parentWidget() && parentWidget()->width() > 0
                          ? std::min(parentWidget()->width(), ui::ScaledPanelWidth())
                          : ui::ScaledPanelWidth();
    const int room = panel - 2 * PanelMargin - CountControl->width();
    // isHidden looks at the button's own state. isVisible would be false for every button while
    // the panel itself is not shown yet.
    int oneLine = 0;
    for (int tag = 1; tag <= 5; ++tag)
        if (!Button(tag)->isHidden())
            oneLine +=
                Button(tag)->fontMetrics().horizontalAdvance(captions[static_cast<std::size_t>(tag - 1)]) +
                CaptionPadding;
    const bool twoLines = oneLine > room;
    int rowHeight = ButtonHeight;
    for (int tag = 1; tag <= 5; ++tag) {
        ui::TCustomStyleButton* button = Button(tag);
        const QString& caption = captions[static_cast<std::size_t>(tag - 1)];
        if (button->isHidden() || caption.isEmpty()) continue;
        const QFontMetrics metrics = button->fontMetrics();
        const QString shown = twoLines ? BrokenInTwo(caption, metrics) : caption;
        button->SetCaption(shown);
        // Measured with the mnemonic flag, so an ampersand marking a shortcut adds no width.
        const QSize text = metrics.size(Qt::TextShowMnemonic, shown);
        // At least 52 wide: a text of 30 gives 42 and is raised to 52, while a text of 60 gives
        // 72.
        const int width = std::max(2 * ButtonWidth, text.width() + CaptionPadding);
        const int height = std::max(ButtonHeight, text.height() + 6);
        rowHeight = std::max(rowHeight, height);
        button->resize(width, height);
        if (const auto& node = ButtonNodes[static_cast<std::size_t>(tag - 1)]) {
            node->GetWidth()->SetFixed(width);
            node->GetHeight()->SetFixed(height);
        }
    }
    if (ButtonRow) ButtonRow->GetHeight()->SetFixed(rowHeight);
}

void TDragOptions::TakeParams(const foundation::TDragRowParams& params) {
    Stored.Assign(params);
}

void TDragOptions::Update(int kind, foundation::TBaseObject* surface, foundation::TDragRowParams& params) {
    if (!Built) BuildLayout();
    // The surface is remembered by ID and exact class, not by pointer, because the undo in Reapply
    // may free or recreate it.
    SurfaceID = surface ? surface->GetID() : 0;
    SurfaceClass = surface ? &typeid(*surface) : nullptr;
    // A later drop of the same kind takes its parameters too, so that re-applying repeats the
    // drop the user made last; the options shown stay in effect.
    const bool newKind = kind != CurrentKind;
    CurrentKind = kind;
    // Comes before the options are written: the assignment brings the drop's own options into
    // Stored, and WriteDragOptions then replaces them with those in effect.
    TakeParams(params);
    // A digit held during the drop gave its count and released "Until the end", as a digit
    // pressed here does.
    const bool digit = params.Inner && params.Inner->DigitDown && !Record.PasteAsInset;
    if (digit) {
        Record.RowCount = params.Inner->RowCount;
        Record.UntilEnd = 0;
    }
    WriteDragOptions(Record, Stored);
    // A further drop of the same kind without a digit leaves Record as it was, so a visible panel
    // already shows the right state.
    if (newKind || digit || isHidden()) Refresh();
}

void TDragOptions::SetButtonDown(int tag, bool down) {
    if (ui::TCustomStyleButton* button = Button(tag)) button->SetDown(down);
}

// With the ID at 0, Reapply returns at once, so later input changes nothing in the scene. Record
// is kept.
void TDragOptions::Forget() {
    SurfaceID = 0;
    SurfaceClass = nullptr;
    hide();
}

void TDragOptions::Refresh() {
    if (!Built) BuildLayout();
    if (CurrentKind == 0) {
        Forget();
        return;
    }
    // Kinds 1 and 3 share the "until the end" and inset buttons, and only kind 1 adds "all walls".
    // The other non-zero kinds get the cutting and vertical row buttons.
    const bool wallKind = CurrentKind == 1 || CurrentKind == 3;
    Button(1)->setVisible(CurrentKind == 1);
    Button(2)->setVisible(!wallKind);
    Button(3)->setVisible(wallKind);
    Button(4)->setVisible(!wallKind);
    Button(5)->setVisible(wallKind);
    for (int tag = 1; tag <= 5; ++tag)
        if (const auto& node = ButtonNodes[static_cast<std::size_t>(tag - 1)])
            node->SetVisible(!Button(tag)->isHidden());
    if (wallKind)
        SetCaptions({Text(foundation::uitext::DragAllWalls), QString(),
                     Text(foundation::uitext::DragUntilTheEnd), QString(),
                     Text(foundation::uitext::DragPasteAsInset)});
    else
        SetCaptions({QString(), Text(foundation::uitext::DragCuttingRow), QString(),
                     Text(foundation::uitext::DragVerticalRow), QString()});
    show();
    // While this is set, ButtonChanged applies only its couplings. Without it, the loop below
    // would undo and repeat the drop for each of the five buttons.
    Refreshing = true;
    // Listed in the order of the tags 1 to 5, and copied because Couple can clear fields of Record
    // while the loop is still reading.
    const std::int32_t options[5] = {Record.AllWalls, Record.CuttingRow, Record.UntilEnd, Record.VerticalRow,
                                     Record.PasteAsInset};
    for (int tag = 1; tag <= 5; ++tag) {
        SetButtonDown(tag, options[tag - 1] != 0);
        ButtonChanged(tag);
    }
    CountControl->SetValue(Record.RowCount);
    // Has to follow the loop: the pass for button 5 shows the count whenever that button is up,
    // even if "until the end" is on and the count should be hidden.
    CountControl->setVisible(!(Record.UntilEnd || Record.PasteAsInset));
    Refreshing = false;
    ResizeHandling();
}

// Pressing button 1 or 3 releases and disables 5, and pressing 5 does the same to 1 and 3. The
// matching fields of Record are cleared as well, so a released option does not reach the
// parameters. Tags 2 and 4 have no coupling.
void TDragOptions::Couple(int tag, bool down) {
    // The couplings set the other buttons without firing their clicks.
    if (tag == 1 || tag == 3) {
        if (down) {
            SetButtonDown(5, false);
            Button(5)->setEnabled(false);
            Record.PasteAsInset = 0;
        } else {
            Button(5)->setEnabled(true);
        }
    } else if (tag == 5) {
        if (down) {
            for (int other : {1, 3}) {
                SetButtonDown(other, false);
                Button(other)->setEnabled(false);
            }
            Record.AllWalls = 0;
            Record.UntilEnd = 0;
            CountControl->hide();
        } else {
            for (int other : {1, 3})
                Button(other)->setEnabled(true);
            CountControl->show();
        }
    }
}

void TDragOptions::ButtonChanged(int tag) {
    ui::TCustomStyleButton* button = Button(tag);
    if (!button) return;
    const bool down = button->Down();
    Couple(tag, down);
    if (Refreshing) return;
    const std::int32_t value = down ? 1 : 0;
    switch (tag) {
    case 1: Record.AllWalls = value; break;
    case 2: Record.CuttingRow = value; break;
    case 3:
        Record.UntilEnd = value;
        CountControl->setVisible(!(Record.UntilEnd || Record.PasteAsInset));
        break;
    case 4: Record.VerticalRow = value; break;
    case 5: Record.PasteAsInset = value; break;
    default: break;
    }
    // Written as a whole, not just the changed field, because Couple may have cleared other
    // options too.
    WriteDragOptions(Record, Stored);
    if (Stored.Inner) Record.RowCount = Stored.Inner->RowCount;
    Reapply();
}

// False means the key changed nothing, and keyPressEvent then passes it on to the base class. With
// a count of 3 in effect, pressing 3 is such a case; with "until the end" on, the same key
// switches that off and lays three rows.
bool TDragOptions::DigitKey(int key) {
    const int count = DigitKeyCount(key);
    if (count == 0) return false;
    if (Record.PasteAsInset) return false;
    if (!Record.UntilEnd && count == Record.RowCount) return false;
    if (CountControl) CountControl->SetValue(count);
    Record.RowCount = count;
    if (Stored.Inner) Stored.Inner->RowCount = count;
    // Setting the state does not run the click handler, so the coupling is called by hand to
    // enable button 5 again.
    SetButtonDown(3, false);
    Couple(3, false);
    Record.UntilEnd = 0;
    WriteDragOptions(Record, Stored);
    if (CountControl) CountControl->show();
    Reapply();
    return true;
}

void TDragOptions::keyPressEvent(QKeyEvent* event) {
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9 && DigitKey(event->key())) {
        event->accept();
        return;
    }
    ui::TLayoutPanel::keyPressEvent(event);
}

void TDragOptions::SetOrientation(int orientation) {
    if (!Stored.Inner) return;
    // The orientation is no part of Record, so it goes directly into Stored.
    Stored.Inner->Orientation = orientation;
    Reapply();
}

void TDragOptions::Reapply() {
    if (!SurfaceID) return;
    TProcessor* controller = Controller();
    QPointer<TDragOptions> alive(this);
    Relaying = true;
    // Clears Relaying on every way out, exceptions included, and leaves it alone when the panel no
    // longer exists.
    struct TRelayEnd {
        QPointer<TDragOptions>& Panel;
        ~TRelayEnd() {
            if (Panel) Panel->Relaying = false;
        }
    } relayEnd{alive};
    try {
        foundation::TDragRowParams copy;
        // The command works on a copy, and Stored takes over its values only after a handled run.
        copy.Assign(Stored);
        copy.Drop = 1;
        copy.Reapply = 1;
        // Both flags are cleared because Stored may carry them from an earlier handled run; the
        // check after the command must see only this run's answer.
        copy.Handled = false;
        if (copy.Inner) copy.Inner->Handled = false;
        foundation::TChangeMonitor* journal = controller ? controller->Journal : nullptr;
        TDroppedTileKeeper tile(copy.Inner ? copy.Inner->Source : nullptr);
        // Without a successful undo the drop is not run again, since it would then be laid a
        // second time on top of the first.
        if (journal && journal->Undo()) {
            foundation::TObject* source = tile.SourceAfterUndo();
            if (copy.Inner) RebindSource(*copy.Inner, source);
            // Stored is rebound as well as the copy: the next re-application starts from it, and
            // the old pointer may refer to a freed tile.
            if (alive && Stored.Inner) RebindSource(*Stored.Inner, source);
            scene::TScene* scene = controller->Project ? controller->Project->Scene() : nullptr;
            auto* found =
                dynamic_cast<foundation::TBaseObject*>(scene ? scene->FindByID(SurfaceID) : nullptr);
            if (alive && tile.Retaken() && OnTileTakenAgain) OnTileTakenAgain(tile.Retaken());
            if (!source && tile.HadSource()) {
                // The dropped tile went with the undo: the undone drop stays undone.
                if (alive) Forget();
            } else if (found && SurfaceClass && typeid(*found) == *SurfaceClass) {
                // Reached only if the object found under the ID has the same exact class as the
                // surface of the drop.
                found->ExecuteCommand(foundation::cmDragRowPreview, &copy);
                // An unhandled command commits no step, and the drop then stays undone.
                if (copy.Handled) {
                    journal->CommitStep(foundation::cmDragRowPreview);
                    if (alive) {
                        // Takes back what the command left in the parameters, so the buttons and
                        // the count show what was really used.
                        Stored.Assign(copy);
                        Record = DragOptionsOf(Stored);
                        Refresh();
                    }
                }
            }
        }
        // Also needed when the drop was not repeated, because the undo alone may have changed the
        // scene.
        if (controller) controller->InvalidateView();
    } catch (const std::exception& e) {
        // The exception ends here instead of travelling into the event handler that started the
        // run. The panel closes, so the failed drop is not offered for further changes.
        foundation::FoundationLog(foundation::LogCategoryError,
                                  std::string("Re-applying the drop failed: ") + e.what());
        if (alive) Forget();
    } catch (...) {
        foundation::FoundationLog(foundation::LogCategoryError, "Re-applying the drop failed");
        if (alive) Forget();
    }
}

} // namespace app
