/*
 * Edits the shares of a random tile mix as a column or grid of cards whose percent sliders add up
 * to 100. Plain functions at the top hold the arithmetic; the window applies it to the cards and
 * to the pattern behind them. A slider move starts from a snapshot, rebalances the other sliders
 * and reaches the pattern once the slider is released, while drops and removals change the pattern
 * at once. Two static slots track the current editor and the one whose application-wide mouse
 * filter runs. Closing the window removes that filter, clears the slots and commits a single undo
 * step.
 */
#include "catalogue/DispersionEditor.h"

#include "catalogue/ColorBar.h"
#include "catalogue/Compute.h"
#include "catalogue/ImposerBox.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TileLibraryBox.h"
#include "scene/SceneServices.h"
#include "ui/LayoutPanel.h"
#include "ui/TableLayout.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace catalogue {

// ---- The rules ------------------------------------------------------------------------------

std::vector<double> RebalancedShares(std::vector<double>& snapshot, int changed, double value) {
    // With a snapshot of 50, 30, 20 and slider 0 moved to 60, d is 40 and rest is 50, so the
    // others become 40 * 30 / 50 = 24 and 40 * 20 / 50 = 16. They keep their ratio of 3 to 2.
    const int n = static_cast<int>(snapshot.size());
    std::vector<double> values = snapshot;
    // An index outside the snapshot changes nothing, neither the result nor the snapshot.
    if (changed < 0 || changed >= n) return values;
    // The cap matters only for a negative value: the others never get more than 100 to share.
    const double d = std::min(100.0 - value, 100.0);
    // Entries too small to scale share what the others leave.
    std::vector<int> small;
    // A slider at 0 would stay at 0 under pure scaling. With 0, 60, 30 the first entry becomes 100
    // - 90 = 10 before scaling; with 0, 100 it stays 0, as nothing is left over.
    double others = 0.0;
    for (int i = 0; i < n; ++i)
        if (snapshot[static_cast<std::size_t>(i)] < 0.1)
            small.push_back(i);
        else
            others += snapshot[static_cast<std::size_t>(i)];
    // Written into the caller's snapshot, so later calls of the same move start from the filled-in
    // values.
    for (int i : small)
        snapshot[static_cast<std::size_t>(i)] = (100.0 - others) / static_cast<double>(small.size());
    // Read after the small entries are filled in, because the moved slider may be one of them.
    const double rest = 100.0 - snapshot[static_cast<std::size_t>(changed)];
    for (int j = 0; j < n; ++j) {
        if (j == changed) continue;
        // When the moved slider held all 100 the others have no ratio to keep, so they split d
        // evenly: from 100, 0, 0 with slider 0 at 70 they get 15 each. With a single slider the
        // loop skips it, so n - 1 is never a divisor of 0.
        values[static_cast<std::size_t>(j)] =
            rest > 1e-9 ? d * snapshot[static_cast<std::size_t>(j)] / rest : d / static_cast<double>(n - 1);
    }
    values[static_cast<std::size_t>(changed)] = value;
    return values;
}

// Scales first, then tops up: 30 and 20 become 60 and 40, and the second step has nothing to do.
// Three zeros skip the scaling, since their sum cannot be a divisor, and each gets 100 / 3 from
// the top-up.
std::vector<double> NormalisedShares(std::vector<double> values) {
    if (values.empty()) return values;
    double sum = std::accumulate(values.begin(), values.end(), 0.0);
    if (sum > 0.0)
        for (double& v : values)
            v = v * 100.0 / sum;
    sum = std::accumulate(values.begin(), values.end(), 0.0);
    if (sum < 99.9999) {
        const double add = (100.0 - sum) / static_cast<double>(values.size());
        for (double& v : values)
            v += add;
    }
    return values;
}

// Shares here are fractions, not percent. For 0.5, 0.5 and a new 1/3 at index 2, keep is 2/3 and
// the old ones become 1/3 each, so the total is 1 again. This holds when the old shares added up
// to 1 before the new one joined.
std::vector<double> RescaledForNewItem(const std::vector<double>& shares, int added) {
    std::vector<double> result = shares;
    if (added < 0 || added >= static_cast<int>(shares.size())) return result;
    const float keep = 1.0f - static_cast<float>(shares[static_cast<std::size_t>(added)]);
    for (std::size_t i = 0; i < shares.size(); ++i)
        if (static_cast<int>(i) != added)
            result[i] = static_cast<float>(static_cast<float>(shares[i]) * keep);
    return result;
}

bool AcceptsTileSize(bool hasPattern, double patternWidth, double patternHeight, double tileWidth,
                     double tileHeight) {
    // A pattern without a size, such as one that has yet to take its size from a tile, puts no
    // limit on the tile.
    if (!hasPattern || patternWidth <= 0 || patternHeight <= 0) return true;
    return std::abs(tileWidth - patternWidth) < 0.01 && std::abs(tileHeight - patternHeight) < 0.01;
}

std::string DispersionCaption(IRandomTilePattern* pattern) {
    if (!pattern) return {};
    std::string caption = pattern->GetSetName();
    const double w = pattern->GetWidth(), h = pattern->GetHeight();
    if (w > 0 && h > 0) caption += " (" + FormatGeneral(w) + "x" + FormatGeneral(h) + ")";
    return caption;
}

// Rounding affects the text alone; shares are computed from the slider's value, not from this
// label.
std::string PercentText(double percent) {
    return FormatGeneral(RoundHalfEven(percent, 0)) + "%";
}

// Fills a column as high as the desktop allows before adding another. Take a desktop height of
// 1040, border 1, caption 24, margin 4 and spacing 4: rows is 1011 / 89 = 11. Ten cards then need
// one column of 10 * 85 + 9 * 4 + 8 = 894 pixels, while 15 cards need two columns at the full 11
// rows, 983 pixels high.
QSize DispersionClientSize(int cards, const QRect& desktop, int anchorX, int border, int caption, int margin,
                           int spacing) {
    // The added spacing makes up for the last row, which has none below it. The lower bound of 1
    // keeps a very low desktop from giving a divisor of 0 below.
    const int n = std::max(0, cards);
    const int rows =
        std::max(1, (desktop.height() + spacing - 2 * margin - border - caption) / (spacing + PortionHeight));
    // Together these two lines round n / rows up, with at least one column: 15 cards in 11 rows
    // give k = 1, and 11 < 15 makes it 2 columns.
    const int k = std::max(1, n / rows);
    const int columns = rows * k >= n ? k : k + 1;
    // The first argument is the room between the desktop's left edge and the anchor, so many
    // columns cannot push the window off the left side; the container then has to show the cards
    // in less width.
    const int width = std::min(anchorX - desktop.left() - 2 * margin - 2 * border,
                               (columns - 1) * spacing + columns * PortionWidth + 2 * margin) +
                      2 * margin;
    // No cards still take the height of one, which is the place of the hint card.
    const int shown = std::max(1, n);
    const int height = columns == 1 ? shown * PortionHeight + (shown - 1) * spacing + 2 * margin
                                    : rows * PortionHeight + (rows - 1) * spacing + 2 * margin;
    return {std::max(1, width), height};
}

// ---- The current editor -----------------------------------------------------------------------

namespace {

// The QPointer turns null by itself when the form is deleted, for instance along with its anchor,
// so callers do not get a dangling pointer.
QPointer<TDispersionEditorForm>& CurrentSlot() {
    static QPointer<TDispersionEditorForm> editor;
    return editor;
}
// Kept apart from the current slot because an editor is hooked only between its first show and its
// close.
QPointer<TDispersionEditorForm>& HookedSlot() {
    static QPointer<TDispersionEditorForm> editor;
    return editor;
}

constexpr ui::TColor DarkCardColor = ui::RGBColor(54, 56, 59);
// The texts and markers on the dark cards: the theme's light text colour (its dark one would not
// show there).
ui::TColor CardTextColor() {
    return ui::ThemeHotFontColor;
}

// Without the auto-fill flag a child widget leaves its background to its parent, and the palette
// colour would not show.
void Paint(QWidget* widget, ui::TColor background) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(background));
    widget->setPalette(palette);
}

QLabel* CaptionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::ToQColor(CardTextColor()));
    label->setPalette(palette);
    return label;
}

// A missing tile, a missing preview or an empty preview image leaves a plain white square, so the
// card keeps its layout. The image is stretched to the square.
QPixmap TilePreview(TTileInfo* tile, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    if (TPreviewBitmap* preview = tile ? GetPreview(tile, size) : nullptr;
        preview && !preview->Image.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, size, size), preview->Image);
    }
    return QPixmap::fromImage(image);
}

// The catalogue box or tile set box a drag came from (the source or one of its ancestors).
template <class Box>
Box* SourceBox(QObject* source) {
    // The search starts at the source itself, since a drag may begin in an inner widget of the
    // box. A null source gives null.
    for (QObject* o = source; o; o = o->parent())
        if (auto* box = dynamic_cast<Box*>(o)) return box;
    return nullptr;
}

} // namespace

// The form has no parent widget. It ends through FreeDispersionEditor, through its own deferred
// deletion after closing, or with the anchor it was shown beside.
TDispersionEditorForm* CreateDispersionEditor() {
    auto* editor = new TDispersionEditorForm;
    CurrentSlot() = editor;
    return editor;
}

void FreeDispersionEditor() {
    TDispersionEditorForm* editor = CurrentSlot().data();
    // The slot is emptied before the close, so nothing that runs during it can find this editor as
    // the current one.
    CurrentSlot() = nullptr;
    if (!editor) return;
    // Closing runs FormClose synchronously, which commits the undo step; an editor that is not
    // visible is deleted without one. The deferred deletion that FormClose posts is dropped by Qt
    // when the object is deleted here.
    if (editor->isVisible()) editor->close();
    delete editor;
}

TDispersionEditorForm* CurrentDispersionEditor() {
    return CurrentSlot().data();
}

TDispersionEditorForm* HookedDispersionEditor() {
    return HookedSlot().data();
}

// ---- The window ---------------------------------------------------------------------------------

TDispersionEditorForm::TDispersionEditorForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("DispersionEditorForm"));
    Paint(this, ui::ThemeFaceColor);
    setAcceptDrops(true);
    Box = new TImposerBox(this);
    Box->setObjectName(QStringLiteral("Imposer"));
    Box->ItemWidth = Box->ExpandedWidth = PortionWidth;
    Box->ItemHeight = Box->ExpandedHeight = PortionHeight;
    Box->Spacing = 4;
    // The menu, its action and the container are children of the form, so Qt frees them with it.
    Popup = new QMenu(this);
    MakeUniform = Popup->addAction(QString::fromUtf8("Распределить равномерно"));
    QObject::connect(MakeUniform, &QAction::triggered, this, [this] { MakeUniformClick(); });
}

TDispersionEditorForm::~TDispersionEditorForm() {
    // A form deleted without being closed still has its filter on the application, so it is taken
    // off here too.
    RemoveHook();
    // The comparison keeps a form that was already replaced from clearing its successor's entry.
    if (CurrentSlot() == this) CurrentSlot() = nullptr;
    PatternRef.Detach();
}

void TDispersionEditorForm::AddIgnoredControl(QWidget* control) {
    if (control) Ignored.emplace_back(control);
}

IRandomTilePattern* TDispersionEditorForm::Pattern() {
    // The interface pointer alone cannot tell whether its object still lives; the weak reference
    // beside it can. Go through this method each time rather than keeping the result across calls
    // that may free the set.
    if (!EditedPattern) return nullptr;
    // A set freed under the window (an undo, a new project) leaves it without one.
    if (PatternRef.Expired() || !PatternRef.Get()) {
        EditedPattern = nullptr;
        return nullptr;
    }
    return EditedPattern;
}

// The weak reference needs a TObject, so the interface is cast to one first. A null pattern, one
// that is no TObject, or one the reference refuses leaves the editor without a pattern. Cards
// already present are not removed, so call this on a window that has none.
void TDispersionEditorForm::SetPattern(IRandomTilePattern* pattern) {
    EditedPattern = nullptr;
    PatternRef.Detach();
    if (auto* object = dynamic_cast<foundation::TObject*>(pattern)) {
        try {
            PatternRef.SetTarget(object);
            EditedPattern = pattern;
        } catch (const std::exception&) {
            EditedPattern = nullptr;
        }
    }
    if (IRandomTilePattern* p = Pattern())
        for (int i = 0; i < p->Count(); ++i)
            if (TTilePattern* member = p->PatternAt(i); member && member->TileInfo()) {
                // AddPortion appends its card last, which is why Cards.back() is the one to mark.
                // The 0 percent is replaced by the real share in FormShow.
                AddPortion(member->TileInfo(), 0.0);
                Cards.back()->Member = true;
            }
    UpdateCaption();
}

TPortionEditor* TDispersionEditorForm::Card(int index) const {
    return index >= 0 && index < CardCount() ? Cards[static_cast<std::size_t>(index)].get() : nullptr;
}

void TDispersionEditorForm::UpdateCaption() {
    setWindowTitle(QString::fromStdString(DispersionCaption(Pattern())));
}

// Cards without a member are skipped in the count: for the cards member, plain, member the third
// has index 1. The order of the member cards must therefore follow the pattern's order.
int TDispersionEditorForm::MemberIndex(int card) const {
    if (!Card(card) || !Card(card)->Member) return -1;
    int index = 0;
    for (int i = 0; i < card; ++i)
        if (Cards[static_cast<std::size_t>(i)]->Member) ++index;
    return index;
}

void TDispersionEditorForm::SetSlider(int card, double value) {
    TPortionEditor* c = Card(card);
    if (!c) return;
    // The label is built from the value read back from the bar, so both show the same number.
    c->Bar->SetValue(value);
    c->Percent->setText(QString::fromStdString(PercentText(c->Bar->Value())));
}

// The widgets belong to the panel, and the panel to the container; TPortionEditor merely points at
// them. Freeing a card's entry therefore does not free its widgets, and RemoveCard has to delete
// the panel itself.
void TDispersionEditorForm::AddPortion(TTileInfo* tile, double percent) {
    auto card = std::make_unique<TPortionEditor>();
    const int index = CardCount();
    auto* panel = new ui::TLayoutPanel(Box->Content());
    panel->setObjectName(QStringLiteral("Portion%1").arg(index));
    Paint(panel, DarkCardColor);
    panel->resize(PortionWidth, PortionHeight);
    card->Panel = panel;
    card->Preview = new QLabel(panel);
    card->Preview->setPixmap(TilePreview(tile, 75));
    card->Name = CaptionLabel(panel);
    card->Name->setText(QString::fromStdString(tile ? tile->TileName : std::string()));
    card->Collection = CaptionLabel(panel);
    card->Collection->setText(QString::fromUtf8("Коллекция: ") +
                              QString::fromStdString(tile ? tile->Collection : std::string()));
    card->Bar = new TColorBar(panel);
    card->Bar->Minimum = 0;
    card->Bar->Maximum = 100;
    card->Bar->SetValue(percent);
    // The tag is the card's index, by which SliderChanged finds the card. Retag renews it after a
    // removal.
    card->Bar->Tag = index;
    card->Bar->MarkerColor = card->Bar->MarkerOutlineColor = ui::ToQColor(CardTextColor());
    Paint(card->Bar, DarkCardColor);
    // Colours the bar as a gauge: the line colour up to the current value, the face colour beyond
    // it.
    card->Bar->OnGetColor = [](TColorBar* bar, double value) {
        return ui::ToQColor(value <= bar->Value() ? ui::ThemeLineColor : ui::ThemeFaceColor);
    };
    // The snapshot is taken before the value changes, as rebalancing needs the shares from the
    // start of the move.
    card->Bar->OnChanging = [this](TColorBar*) { TakeSnapshot(); };
    card->Bar->OnChange = [this](TColorBar* bar, bool held) { SliderChanged(bar, held); };
    // The cross of the remove button, in the theme's font.
    card->Remove = new QToolButton(panel);
    card->Remove->setText(QString::fromUtf8("✖"));
    card->Remove->setProperty("tag", index);
    card->Remove->setAutoRaise(true);
    {
        QPalette palette = card->Remove->palette();
        palette.setColor(QPalette::ButtonText, ui::ToQColor(CardTextColor()));
        card->Remove->setPalette(palette);
    }
    QFont font = card->Remove->font();
    if (!ui::ThemeFontName.empty()) font.setFamily(QString::fromStdString(ui::ThemeFontName));
    font.setPointSize(10);
    card->Remove->setFont(font);
    // The tag is read at click time and not captured as a number, because the index shifts when an
    // earlier card is removed.
    QObject::connect(card->Remove, &QToolButton::clicked, this,
                     [this, button = card->Remove] { RemoveCard(button->property("tag").toInt()); });
    card->Percent = CaptionLabel(panel);
    card->Percent->setText(QString::fromStdString(PercentText(card->Bar->Value())));

    auto m = panel->GetManager();
    // The card's inner columns: rows of 20, 20 and the rest.
    auto twoLinesAndTheRest = [&m] {
        m->GetTableRows()->GetRows().Get(0)->GetDimension()->SetFixed(20);
        m->GetTableRows()->GetRows().Get(1)->GetDimension()->SetFixed(20);
        m->GetTableRows()->GetRows().Get(2)->GetDimension()->SetWeight(1);
        m->GetTableColumns()->GetColumns().SetAllWeights(1);
    };
    // Three columns in one row: preview, texts with the slider, buttons. A margin of 5 above and
    // below in a card of 85 leaves exactly the 75 pixels of the preview. Cell positions are given
    // as column, then row.
    auto table = m->BeginTable(3, 1, "Portion");
    table->GetMargins()->SetAll(5);
    m->GetTableColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(75);
    m->GetTableColumns()->GetColumns().Get(1)->GetDimension()->SetWeight(1);
    // The buttons' column: 30 px, or wider where the widest percent ("100%") would not fit
    // between its margins of 4.
    const int percentWidth = card->Percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 1;
    m->GetTableColumns()->GetColumns().Get(2)->GetDimension()->SetFixed(std::max(30, percentWidth + 2 * 4));
    m->GetTableRows()->GetRows().SetAllWeights(1);
    m->AddCellControlInstance(0, 0, card->Preview);
    m->BeginArea(1, 0, "Text");
    m->BeginTable(1, 3, "Text");
    twoLinesAndTheRest();
    m->AddCellControlInstance(0, 0, card->Name);
    m->AddCellControlInstance(0, 1, card->Collection);
    m->AddCellControlInstance(0, 2, card->Bar);
    m->EndTable();
    m->EndArea();
    m->BeginArea(2, 0, "Buttons");
    auto buttons = m->BeginTable(1, 3, "Buttons");
    buttons->GetMargins()->SetAll(4);
    twoLinesAndTheRest();
    m->AddCellControlInstance(0, 0, card->Remove);
    m->AddCellControlInstance(0, 2, card->Percent);
    m->EndTable();
    m->EndArea();
    m->EndTable();
    panel->ResizeHandling();
    panel->show();
    // Added last, so until here CardCount() is still the new card's own index.
    Cards.push_back(std::move(card));
}

// Must follow each removal from Cards: once card 1 is gone, the former card 2 has index 1, and an
// old tag would point its slider and button at the wrong card or at none.
void TDispersionEditorForm::Retag() {
    for (int i = 0; i < CardCount(); ++i) {
        Cards[static_cast<std::size_t>(i)]->Bar->Tag = i;
        Cards[static_cast<std::size_t>(i)]->Remove->setProperty("tag", i);
    }
}

// Runs again after each added tile and when the last card goes, so each step must cope with a
// window already shown.
void TDispersionEditorForm::ShowBeside(QWidget* anchor) {
    Anchor = anchor;
    // The window goes with its anchor (the program's end frees the tile set box).
    if (anchor && anchor != AnchorWatched) {
        // Remembered so that repeated calls with the same anchor connect just once. The pointer
        // serves for comparison and is not dereferenced.
        AnchorWatched = anchor;
        QObject::connect(anchor, &QObject::destroyed, this, [this] { delete this; });
    }
    // 1. The hint card while there are no cards.
    if (Cards.empty() && !Hint) {
        Hint = new QWidget(Box->Content());
        Hint->setObjectName(QStringLiteral("DispersionHint"));
        Paint(Hint, DarkCardColor);
        Hint->resize(PortionWidth, PortionHeight);
        auto* label =
            new QLabel(QString::fromUtf8("Перетащите сюда плитку из каталога или буфера укладки"), Hint);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setFamily(QStringLiteral("Tahoma"));
        font.setPointSize(16);
        label->setFont(font);
        Paint(label, ui::ThemeFaceColor);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeHotColor));
        label->setPalette(palette);
        label->setGeometry(Hint->rect());
        Hint->show();
    } else if (!Cards.empty() && Hint) {
        // The hint must be gone before Arrange runs, or it would still be among the container's
        // children.
        delete Hint;
        Hint = nullptr;
    }
    // 2. The size.
    QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // Without an anchor the window goes to the desktop's right edge; QRect::right() is the last
    // pixel inside, hence the + 1.
    const int x = anchor ? anchor->mapToGlobal(QPoint(0, 0)).x() : desktop.right() + 1;
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QSize client =
        DispersionClientSize(CardCount(), desktop, x, border, caption, Box->Margin, Box->Spacing);
    resize(client);
    Box->setGeometry(rect());
    // 3. The place: the right edge at x, centred on the desktop's height.
    const int frameWidth = client.width() + 2 * border;
    const int frameHeight = client.height() + caption + 2 * border;
    // On a desktop 1040 high with its top at 0, a frame of 920 is placed at y = 60.
    move(x - frameWidth, desktop.top() + (desktop.height() - frameHeight) / 2);
    // 4. Arranged and shown.
    Box->Arrange();
    // The first show reaches FormShow through showEvent, which fills the sliders and starts the
    // filter. The frame can be measured only once the window is shown, so the correction below
    // follows it.
    show();
    // The window system's frame may differ from the metrics: the right edge goes to x all the same.
    if (const int off = frameGeometry().right() + 1 - x; off != 0) move(pos().x() - off, pos().y());
}

void TDispersionEditorForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Box->setGeometry(rect());
    // A repeated show event must not reset the sliders or install the filter again.
    if (!Hooked) FormShow();
}

void TDispersionEditorForm::FormShow() {
    IRandomTilePattern* p = Pattern();
    // A member's card shows its share from the pattern. Without a pattern the cards are split
    // evenly, so four cards get 25 each. A card without a member beside a pattern keeps its value
    // and just has its label renewed.
    for (int i = 0; i < CardCount(); ++i) {
        const int member = MemberIndex(i);
        if (p && member >= 0)
            SetSlider(i, p->ShareAt(member) * 100.0);
        else if (!p)
            SetSlider(i, 100.0 / static_cast<double>(CardCount()));
        else
            SetSlider(i, Card(i)->Bar->Value());
    }
    AfterChange();
    // Installed on the application, since presses on other windows must be seen too.
    qApp->installEventFilter(this);
    Hooked = true;
    HookedSlot() = this;
}

void TDispersionEditorForm::RemoveHook() {
    if (!Hooked) return;
    // The application object may already be gone when the form is deleted at the program's end.
    if (qApp) qApp->removeEventFilter(this);
    Hooked = false;
    if (HookedSlot() == this) HookedSlot() = nullptr;
}

void TDispersionEditorForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // An ignored close event leaves the window open, so its edits must not be committed yet.
    if (event->isAccepted()) FormClose();
}

void TDispersionEditorForm::FormClose() {
    // Guards against a second close while the deferred deletion is pending, which would commit
    // another step.
    if (Closing) return;
    Closing = true;
    RemoveHook();
    if (CurrentSlot() == this) CurrentSlot() = nullptr;
    // Deferred because the close may come from this form's own event filter, which still uses the
    // object after close() returns.
    deleteLater();
    // Every share change made while the window was open is one step.
    scene::CommitUndoStep(RandomPatternStepCode);
}

void TDispersionEditorForm::contextMenuEvent(QContextMenuEvent* event) {
    Popup->popup(event->globalPos());
    event->accept();
}

void TDispersionEditorForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Box->setGeometry(rect());
}

// With four cards each slider goes to 25 and each member's share to 0.25. The shares are written
// directly as fractions and not read back from the sliders.
void TDispersionEditorForm::MakeUniformClick() {
    const int n = CardCount();
    if (n == 0) return;
    IRandomTilePattern* p = Pattern();
    for (int i = 0; i < n; ++i)
        SetSlider(i, 100.0 / static_cast<double>(n));
    if (p)
        for (int i = 0; i < p->Count(); ++i)
            p->SetShare(i, 1.0 / static_cast<double>(n));
}

// Rebalancing from the start of the move preserves the ratios: if one slider is pulled to 100 the
// others drop to 0, and on the way back their old proportions would otherwise be lost. Members are
// read from the pattern, other cards from their sliders.
void TDispersionEditorForm::TakeSnapshot() {
    Snapshot.assign(static_cast<std::size_t>(CardCount()), 0.0);
    IRandomTilePattern* p = Pattern();
    for (int i = 0; i < CardCount(); ++i) {
        const int member = MemberIndex(i);
        Snapshot[static_cast<std::size_t>(i)] =
            p && member >= 0 ? p->ShareAt(member) * 100.0 : Card(i)->Bar->Value();
    }
}

void TDispersionEditorForm::SliderChanged(TColorBar* bar, bool held) {
    const int changed = bar->Tag;
    if (!Card(changed)) return;
    // Adding or removing a card clears the snapshot; the size check then takes a new one instead
    // of indexing an outdated one.
    if (Snapshot.size() != Cards.size()) TakeSnapshot();
    const std::vector<double> values = RebalancedShares(Snapshot, changed, bar->Value());
    // The moved slider is included, so that its percent label follows as well.
    for (int i = 0; i < CardCount(); ++i)
        SetSlider(i, values[static_cast<std::size_t>(i)]);
    // While the slider is held just the cards change; the pattern gets the final values.
    if (!held) WriteShares();
}

void TDispersionEditorForm::WriteShares() {
    IRandomTilePattern* p = Pattern();
    if (!p) return;
    // Sliders hold percent and the pattern holds fractions, hence the division by 100. Cards
    // without a member have nowhere to write to.
    for (int i = 0; i < CardCount(); ++i)
        if (const int member = MemberIndex(i); member >= 0)
            p->SetShare(member, Card(i)->Bar->Value() / 100.0);
}

void TDispersionEditorForm::RescaleForNewItem(int member) {
    IRandomTilePattern* p = Pattern();
    if (!p || member < 0 || member >= p->Count()) return;
    // All shares are read before the first one is written, so each is scaled from its value before
    // this step.
    std::vector<double> shares(static_cast<std::size_t>(p->Count()));
    for (int i = 0; i < p->Count(); ++i)
        shares[static_cast<std::size_t>(i)] = p->ShareAt(i);
    const std::vector<double> rescaled = RescaledForNewItem(shares, member);
    for (int i = 0; i < p->Count(); ++i)
        if (i != member) p->SetShare(i, rescaled[static_cast<std::size_t>(i)]);
    // The new member's own slider is left out, because AddEntry has already created it with its
    // share.
    for (int c = 0; c < CardCount(); ++c)
        if (const int m = MemberIndex(c); m >= 0 && m != member) SetSlider(c, p->ShareAt(m) * 100.0);
}

void TDispersionEditorForm::AfterChange() {
    RefreshDesignCatalog();
    // A single card has no other to take up the difference, so its slider is locked.
    const bool several = CardCount() > 1;
    for (auto& card : Cards)
        card->Bar->setEnabled(several);
    UpdateCaption();
}

void TDispersionEditorForm::RemoveCard(int index) {
    TPortionEditor* card = Card(index);
    if (!card) return;
    IRandomTilePattern* p = Pattern();
    // The member index counts the cards before this one, so it has to be found while the card is
    // still in the list.
    if (const int member = MemberIndex(index); p && member >= 0) {
        p->RemoveItem(member);
        setWindowTitle(QString::fromStdString(p->GetSetName()));
    }
    // The panel goes after the button's click has returned.
    card->Panel->hide();
    card->Panel->deleteLater();
    // Frees the entry that card points to, so the pointer must not be used below.
    Cards.erase(Cards.begin() + index);
    Snapshot.clear();
    Retag();
    Box->Arrange();
    // The shares scaled to 100 again.
    std::vector<double> values;
    for (auto& c : Cards)
        values.push_back(c->Bar->Value());
    // Removing 50 from 50, 30, 20 leaves 30 and 20, which become 60 and 40 and are then written to
    // the pattern.
    values = NormalisedShares(values);
    for (int i = 0; i < CardCount(); ++i)
        SetSlider(i, values[static_cast<std::size_t>(i)]);
    WriteShares();
    // Brings back the hint card and the one-card size.
    if (Cards.empty()) ShowBeside(Anchor);
    AfterChange();
}

bool TDispersionEditorForm::CanDropFrom(QObject* source) {
    IRandomTilePattern* p = Pattern();
    const bool sized = p != nullptr;
    const double pw = p ? p->GetWidth() : 0.0, ph = p ? p->GetHeight() : 0.0;
    if (auto* catalogue = SourceBox<TTileCatalogBoxWithGroups>(source)) {
        // The selection may be something other than a tile; the cast then gives null and the drop
        // is refused.
        auto* tile = dynamic_cast<TTileInfo*>(catalogue->SelectedItem());
        return tile && AcceptsTileSize(sized, pw, ph, tile->Width, tile->Height);
    }
    if (auto* library = SourceBox<TTileLibraryBox>(source)) {
        TTilePattern* entry = library->SelectedPattern();
        // An entry that is itself a random mix is refused, so a mix cannot be nested in another by
        // dropping.
        if (!entry || !entry->TileInfo() || dynamic_cast<TRandomTilesPattern*>(entry)) return false;
        return AcceptsTileSize(sized, pw, ph, entry->TileInfo()->Width, entry->TileInfo()->Height);
    }
    return false;
}

void TDispersionEditorForm::AddEntry(TTilePattern* entry, TTileInfo* tile) {
    IRandomTilePattern* p = Pattern();
    int added = -1;
    if (p && entry) {
        // The new share is an even part of the enlarged set: with two members it is 1/3. After the
        // call Count() is 3, so the card's 100 / Count() is the same share in percent. If the
        // pattern refuses the entry, no card appears.
        if (p->AddPattern(entry, 1.0 / static_cast<double>(p->Count() + 1))) {
            UpdateCaption();
            AddPortion(entry->TileInfo(), 100.0 / static_cast<double>(p->Count()));
            Cards.back()->Member = true;
            added = p->Count() - 1;
        }
    } else if (tile) {
        AddPortion(tile, 0.0);
    }
    ShowBeside(Anchor);
    // Comes after the card is marked as a member, since the sliders are matched to the pattern
    // through the member cards.
    if (added >= 0) RescaleForNewItem(added);
    Snapshot.clear();
    AfterChange();
}

void TDispersionEditorForm::DropFrom(QObject* source) {
    if (!CanDropFrom(source)) return;
    if (auto* catalogue = SourceBox<TTileCatalogBoxWithGroups>(source)) {
        auto* tile = dynamic_cast<TTileInfo*>(catalogue->SelectedItem());
        auto* library = Anchor ? SourceBox<TTileLibraryBox>(Anchor.data()) : nullptr;
        TTileLib* lib = library ? library->TileLib() : nullptr;
        // A catalogue tile joins the pattern through its entry in the anchor's tile set. If the
        // anchor is in no such box, or its set does not hold the tile, there is no entry and the
        // tile gets a plain card at 0 percent.
        int index = -1;
        TTilePattern* entry = lib && tile && lib->FindTile(tile, index) ? lib->Pattern(index) : nullptr;
        AddEntry(entry, entry ? entry->TileInfo() : tile);
        return;
    }
    if (auto* library = SourceBox<TTileLibraryBox>(source))
        if (TTilePattern* entry = library->SelectedPattern()) AddEntry(entry, entry->TileInfo());
}

void TDispersionEditorForm::dragEnterEvent(QDragEnterEvent* event) {
    // Qt gives no source for a drag it does not know as its own; the catalogue's current drag
    // source then stands in.
    QObject* source = event->source() ? event->source() : CurrentDragSource();
    // Decided once on entering; the move events reuse the answer without looking at the selection
    // again.
    DropAccepted = CanDropFrom(source);
    if (DropAccepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDispersionEditorForm::dragMoveEvent(QDragMoveEvent* event) {
    if (DropAccepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDispersionEditorForm::dropEvent(QDropEvent* event) {
    QObject* source = event->source() ? event->source() : CurrentDragSource();
    if (!DropAccepted || !source) {
        event->ignore();
        return;
    }
    // Reset so that each drop needs a new enter event to allow it.
    DropAccepted = false;
    event->acceptProposedAction();
    DropFrom(source);
}

bool TDispersionEditorForm::IsInside(QWidget* target, QPoint global) const {
    // Tests the client area in screen coordinates. A control that was freed or is hidden does not
    // count.
    auto contains = [global](QWidget* w) {
        return w && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global);
    };
    // The frame includes the title bar, so dragging the window by it does not close it.
    if (frameGeometry().contains(global)) return true;
    for (const QPointer<QWidget>& control : Ignored)
        if (contains(control.data())) return true;
    // A popup of the window or of an ignored control belongs to it.
    for (QWidget* w = target; w;
         w = w->isWindow() && w->windowType() != Qt::Popup ? nullptr : w->parentWidget()) {
        if (w == this) return true;
        // The walk up the parents stops at a window, except at a popup, whose parent is still
        // followed. The form's context menu thus leads to the form and counts as inside, while a
        // dialog does not pass on its parent.
        for (const QPointer<QWidget>& control : Ignored)
            if (w == control.data()) return true;
    }
    return false;
}

bool TDispersionEditorForm::eventFilter(QObject* watched, QEvent* event) {
    // Each press reaches the filter for its window and for every widget it passes; the widgets'
    // deliveries carry the target.
    if (Hooked && !Closing && watched->isWidgetType() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::NonClientAreaMouseButtonPress)) {
        // Both event types tested above are mouse events in Qt, and the isWidgetType check makes
        // the cast to QWidget below valid.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            auto* target = static_cast<QWidget*>(watched);
            // Closing takes this filter off the application during the call, but the form itself
            // lives on until the event loop deletes it, so the return below still works.
            if (!IsInside(target, mouse->globalPosition().toPoint())) close();
        }
    }
    // The press goes on to its target.
    return QWidget::eventFilter(watched, event);
}

} // namespace catalogue
