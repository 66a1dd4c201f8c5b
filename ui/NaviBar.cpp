#include "ui/NaviBar.h"

#include "foundation/Cp1251.h"
#include "foundation/OsPath.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/ProgramFolder.h"
#include "services/UserActionsLog.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ui {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Paints the drop-down entries in the bar's colours, one line each, vertically centred.
class TNaviEntryDelegate : public QStyledItemDelegate {
public:
    TNaviEntryDelegate(TNaviBar& bar, QObject* parent) : QStyledItemDelegate(parent), Bar(bar) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        painter->fillRect(option.rect, selected ? Bar.HotFillColor() : Bar.FillColor());
        painter->setPen(selected ? Bar.HotTextColor() : Bar.TextColor());
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(1, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(Bar.ItemHeight);
        return s;
    }

private:
    TNaviBar& Bar;
};

int WorkAreaHeight(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 768;
}

// The OS folder of a bar directory: "\" becomes "/", a relative one lies under the program folder.
fs::path OsFolder(const std::string& directory) {
    fs::path p = foundation::FormatPathToOs(directory);
    if (p.is_relative()) p = platform::ProgramFolder() / p;
    return p;
}

bool IsInsideFolder(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

} // namespace

// ---- Helpers ----------------------------------------------------------------------------------

std::string StripFolderMark(const std::string& name) {
    if (name.empty() || name[0] != '!') return name;
    size_t i = 1;
    while (i < name.size() && name[i] == ' ')
        ++i;
    return name.substr(i);
}

int CompareNaviPaths(const std::string& a, const std::string& b) {
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator.compare(Q(a), Q(b));
}

std::string RelativeNaviPath(const std::string& base, const std::string& path) {
    const std::string b = foundation::ExcludeTrailingSlash(base);
    const std::string p = foundation::ExcludeTrailingSlash(path);
    if (foundation::CompareTextCI(b, p) == 0) return {};
    if (p.size() > b.size() + 1 && (p[b.size()] == '\\' || p[b.size()] == '/') &&
        foundation::CompareTextCI(p.substr(0, b.size()), b) == 0)
        return p.substr(b.size() + 1);
    fs::path rel =
        fs::path(foundation::ToSlashPath(p)).lexically_relative(fs::path(foundation::ToSlashPath(b)));
    if (rel.empty()) return "..";
    return foundation::ToBackslashPath(rel.generic_string());
}

// ---- TNaviItem --------------------------------------------------------------------------------

TNaviItem::TNaviItem(TNaviBar& bar, const std::string& caption)
    : TInstrumentedComboBox(&bar), Bar(bar), Caption(caption) {
    setVisible(false);
    setEditable(false);
    setMaxVisibleItems(10);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new TNaviEntryDelegate(bar, this));
    setCurrentIndex(-1);
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        if (!DroppedDown || !view()) return;
        const QRect r = view()->visualRect(model()->index(index, 0));
        Bar.EntryHovered(this, index, QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size()));
    });
}

TNaviItem::~TNaviItem() = default;

void TNaviItem::SetHot(bool hot) {
    if (Hot == hot) return;
    Hot = hot;
    update();
}

void TNaviItem::SizeItem() {
    setFont(Bar.font());
    const QFontMetrics metrics(Bar.font());
    CaptionWidth = metrics.horizontalAdvance(Q(Caption));
    CaptionHeight = metrics.height();
    if (CaptionHeight % 2) ++CaptionHeight;
    setFixedSize(CaptionWidth + 16, Bar.ItemHeight);
    AdjustDropDown();
}

void TNaviItem::AdjustDropDown() {
    if (count() == 0) return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    if (view()) view()->setMinimumWidth(widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6);
    const int workArea = WorkAreaHeight(*this);
    const int entryHeight = std::max(1, Bar.ItemHeight);
    const int visible = count() * entryHeight < workArea / 2 ? count() : workArea / (2 * entryHeight);
    setMaxVisibleItems(std::max(1, visible));
}

void TNaviItem::showPopup() {
    if (count() == 0) return;
    DroppedDown = true;
    TInstrumentedComboBox::showPopup();
    if (view() && view()->window()) view()->window()->installEventFilter(this);
    update();
}

void TNaviItem::hidePopup() {
    if (view() && view()->window()) view()->window()->removeEventFilter(this);
    TInstrumentedComboBox::hidePopup();
    const bool was = DroppedDown;
    DroppedDown = false;
    if (was) Bar.EntryHovered(this, -1, QRect());
    update();
}

bool TNaviItem::eventFilter(QObject* watched, QEvent* event) {
    // While the drop-down is open it holds the mouse: moving onto another item opens that one.
    if (event->type() == QEvent::MouseMove && DroppedDown) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        for (size_t i = 0; i < Bar.GetItems().Count(); ++i) {
            TNaviItem* other = Bar.GetItems().Get(i);
            if (other == this || !other->isVisible()) continue;
            if (other->rect().contains(other->mapFromGlobal(global))) {
                QEnterEvent enter(other->mapFromGlobal(QPointF(global)), QPointF(global), QPointF(global));
                QApplication::sendEvent(other, &enter);
                return true;
            }
        }
    }
    return TInstrumentedComboBox::eventFilter(watched, event);
}

void TNaviItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor text = Hot ? Bar.HotTextColor() : Bar.TextColor();
    painter.fillRect(rect(), Hot ? Bar.HotFillColor() : Bar.FillColor());
    const int t = (height() - CaptionHeight) / 2;
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(QRect(2, t, CaptionWidth + 2, CaptionHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Q(Caption));
    if (count() == 0) return;
    const int x0 = CaptionWidth + 7;
    const int y0 = t + CaptionHeight / 2;
    // Each line without its end point, as the lines of a triangle.
    for (int n = 3; n >= 1; --n) {
        if (DroppedDown)
            painter.drawLine(x0 + 2 - n, y0 + 2 - n, x0 + 2 + n - 1, y0 + 2 - n);
        else
            painter.drawLine(x0 + 4 - n, y0 - n, x0 + 4 - n, y0 + n - 1);
    }
}

void TNaviItem::enterEvent(QEnterEvent* event) {
    TInstrumentedComboBox::enterEvent(event);
    Bar.ItemEntered(this);
    if (count() > 0) {
        if (!Hot && Bar.GetItems().CloseOtherDropDowns(this)) {
            Hot = true;
            setFocus(Qt::MouseFocusReason);
            showPopup();
            return;
        }
    }
    Hot = true;
    update();
}

void TNaviItem::leaveEvent(QEvent* event) {
    TInstrumentedComboBox::leaveEvent(event);
    Bar.ItemLeft(this);
    Hot = false;
    update();
}

void TNaviItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int zone = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (!DroppedDown && count() > 0 && event->position().x() < width() - zone) {
        Hot = true;
        showPopup();
    }
}

void TNaviItem::mouseReleaseEvent(QMouseEvent*) {}

void TNaviItem::focusInEvent(QFocusEvent*) {
    update();
}
void TNaviItem::focusOutEvent(QFocusEvent*) {
    update();
}

// ---- TNaviItems -------------------------------------------------------------------------------

TNaviItems::~TNaviItems() {
    Clear();
}

TNaviItem* TNaviItems::Add(const std::string& caption) {
    TNaviItem* item = Bar.NewItem(caption);
    const QString name = Q("Navi" + foundation::ToIdentifier(caption));
    bool taken = false;
    for (TNaviItem* other : Items)
        taken = taken || other->objectName() == name;
    if (!taken) item->setObjectName(name);
    item->SizeItem();
    Items.push_back(item);
    return item;
}

void TNaviItems::RemoveFrom(size_t index) {
    while (Items.size() > index) {
        TNaviItem* item = Items.back();
        Items.pop_back();
        if (item->IsDroppedDown()) item->hidePopup();
        delete item;
    }
}

int TNaviItems::IndexOf(const TNaviItem* item) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == item) return static_cast<int>(i);
    return -1;
}

void TNaviItems::Arrange() {
    int x = 1;
    int y = 1;
    for (size_t i = 0; i < Items.size(); ++i) {
        TNaviItem* item = Items[i];
        if (i > 0 && x + item->width() >= Bar.width()) {
            x = 1;
            y += item->height();
        }
        item->move(x, y);
        item->show();
        x += item->width();
    }
    const int h = Items.empty() ? 0 : Items.back()->geometry().bottom() + 1 - Items.front()->y() + 2;
    if (Bar.height() != h) Bar.setFixedHeight(h);
}

bool TNaviItems::CloseOtherDropDowns(TNaviItem* except) {
    bool closed = false;
    for (TNaviItem* item : Items) {
        if (item == except || !item->IsDroppedDown()) continue;
        item->hidePopup();
        item->SetHot(false);
        closed = true;
    }
    return closed;
}

// ---- TNaviBar ---------------------------------------------------------------------------------

TNaviBar::TNaviBar(QWidget* parent) : QWidget(parent), Items(*this) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, FillColor());
    p.setColor(QPalette::WindowText, TextColor());
    setPalette(p);
}

TNaviBar::~TNaviBar() {
    Items.Clear();
}

QColor TNaviBar::FillColor() const {
    return ToQColor(ThemeNaviColor);
}
QColor TNaviBar::FrameColor() const {
    return ToQColor(ThemeNaviColor);
}
QColor TNaviBar::TextColor() const {
    return ToQColor(ThemeNaviFontColor);
}
QColor TNaviBar::HotTextColor() const {
    return ToQColor(ThemeNaviHotFontColor);
}
QColor TNaviBar::HotFillColor() const {
    return ToQColor(ThemeNaviHotColor);
}

void TNaviBar::ItemEntered(TNaviItem*) {}
void TNaviBar::ItemLeft(TNaviItem*) {}
void TNaviBar::EntryHovered(TNaviItem*, int, const QRect&) {}

TNaviItem* TNaviBar::NewItem(const std::string& caption) {
    return new TNaviItem(*this, caption);
}

void TNaviBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), FillColor());
    painter.setPen(FrameColor());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TNaviBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Items.Arrange();
}

// ---- TDirectoryNaviItem -----------------------------------------------------------------------

TDirectoryNaviItem::TDirectoryNaviItem(TDirectoryNaviBar& bar, const std::string& caption)
    : TNaviItem(bar, caption), DirBar(bar), FolderInfo(MakeFolderItem()), CatalogSource(bar.CatalogSource) {
    connect(this, &QComboBox::activated, this, [this](int) { Select(); });
}

TDirectoryNaviItem::~TDirectoryNaviItem() {
    ClearEntries();
}

void TDirectoryNaviItem::AddEntry(const std::string& text, const std::string& path) {
    addItem(Q(text));
    Paths.push_back(path);
    auto info = MakeFolderItem();
    if (std::string inSource; CatalogSource && DirBar.SourcePath(path, inSource)) {
        const std::string local = CatalogLocalPath(*CatalogSource, inSource);
        if (!local.empty()) info->LoadFolderPreview(local);
    }
    EntryInfos.push_back(std::move(info));
}

void TDirectoryNaviItem::ClearEntries() {
    clear();
    Paths.clear();
    EntryInfos.clear();
}

void TDirectoryNaviItem::SetDirectory(const std::string& path) {
    Directory = foundation::IncludeTrailingBackslash(path);
    ClearEntries();
    if (std::string inSource; CatalogSource && DirBar.SourceDirectory(Directory, &inSource)) {
        const std::string local = CatalogLocalPath(*CatalogSource, inSource);
        if (!local.empty()) FolderInfo->LoadFolderPreview(local);
    }
    auto entries = DirBar.ListSubfolders(Directory);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return CompareNaviPaths(a.second, b.second) < 0; });
    for (const auto& [text, entryPath] : entries)
        AddEntry(text, entryPath);
    setCurrentIndex(-1);
    AdjustDropDown();
    update();
}

void TDirectoryNaviItem::SelectEntryByText(const std::string& text) {
    setCurrentIndex(findText(Q(text), Qt::MatchExactly));
}

bool TDirectoryNaviItem::OpenPreview() {
    if (!HasPreview()) return false;
    return ui::OpenPreview(FolderInfo->GetPreviewFilePath());
}

void TDirectoryNaviItem::Select() {
    const int index = currentIndex();
    services::Log(services::LOG_NAVIDIR, index >= 0 ? itemText(index).toStdString() : std::string());
    DirBar.EntryChosen(this);
}

// ---- TDirectoryNaviBar ------------------------------------------------------------------------

TDirectoryNaviBar::TDirectoryNaviBar(QWidget* parent) : TNaviBar(parent) {}

TNaviItem* TDirectoryNaviBar::NewItem(const std::string& caption) {
    return new TDirectoryNaviItem(*this, caption);
}

TDirectoryNaviItem* TDirectoryNaviBar::Item(size_t index) const {
    return static_cast<TDirectoryNaviItem*>(const_cast<TNaviItems&>(Items).Get(index));
}

void TDirectoryNaviBar::SetRoot(const std::string& directory) {
    RootDirectory = directory;
    Items.Clear();
    auto* item = static_cast<TDirectoryNaviItem*>(
        Items.Add(std::string(foundation::UIText(foundation::uitext::Catalogue))));
    item->SetDirectory(directory);
    item->SizeItem();
    Items.Arrange();
}

std::string TDirectoryNaviBar::GetPath() const {
    if (Items.Count() == 0) return RootDirectory;
    return Item(Items.Count() - 1)->GetDirectory();
}

void TDirectoryNaviBar::RefreshItems() {
    for (size_t i = 0; i < Items.Count(); ++i) {
        TDirectoryNaviItem* item = Item(i);
        const QString chosen = item->currentText();
        item->SetDirectory(item->GetDirectory());
        item->setCurrentIndex(item->findText(chosen, Qt::MatchExactly));
        item->update();
    }
}

bool TDirectoryNaviBar::SourcePath(const std::string& directory, std::string& path) const {
    if (!CatalogSource) return false;
    if (CatalogSourceFolder.empty()) {
        path = directory;
        return true;
    }
    const std::string relative = RelativeNaviPath(CatalogSourceFolder, directory);
    for (const auto& part : foundation::SplitString("\\", relative))
        if (part == ".." || part == ".") return false;
    path = relative.empty() ? relative : foundation::IncludeTrailingBackslash(relative);
    return true;
}

foundation::TVirtualDirectory* TDirectoryNaviBar::SourceDirectory(const std::string& directory,
                                                                  std::string* path) const {
    std::string inSource;
    foundation::TVirtualDirectory* found = nullptr;
    if (!SourcePath(directory, inSource) || !CatalogSource->FindDirectory(inSource, found)) return nullptr;
    if (path) *path = inSource;
    return found;
}

std::vector<std::pair<std::string, std::string>>
TDirectoryNaviBar::ListSubfolders(const std::string& directory) const {
    std::vector<std::pair<std::string, std::string>> result;
    const std::string d = foundation::IncludeTrailingBackslash(directory);
    if (foundation::TVirtualDirectory* found = SourceDirectory(d)) {
        auto* subs = found->GetSubdirectories();
        for (int i = 0; subs && i < subs->Count; ++i) {
            const std::string& name = subs->DirectoryAt(i)->Name;
            result.emplace_back(StripFolderMark(name), d + name);
        }
        return result;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(OsFolder(RootDirectory.empty() ? d : RootDirectory), ec);
    if (ec) return result;
    // The folder itself is listed only inside the catalogue: a path through a link out of it
    // lists nothing.
    const fs::path folder = fs::canonical(OsFolder(d), ec);
    if (ec || !IsInsideFolder(root, folder)) return {};
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2)) continue;
        // A link is followed only when it stays inside the catalogue.
        if (it->is_symlink(e2)) {
            const fs::path target = fs::canonical(it->path(), e2);
            if (e2 || !IsInsideFolder(root, target)) continue;
        }
        const std::string name = it->path().filename().string();
        if (name == "." || name == "..") continue;
        result.emplace_back(StripFolderMark(name), d + name);
    }
    return result;
}

bool TDirectoryNaviBar::InsideRoot(const std::string& directory) const {
    if (SourceDirectory(foundation::IncludeTrailingBackslash(directory))) return true;
    std::error_code ec;
    const fs::path root = fs::canonical(OsFolder(RootDirectory), ec);
    if (ec) return false;
    const fs::path folder = fs::weakly_canonical(OsFolder(directory), ec);
    return !ec && IsInsideFolder(root, folder);
}

void TDirectoryNaviBar::BuildBelow(TDirectoryNaviItem* from, const std::string& relative) {
    foundation::TStringList parts;
    for (const auto& part : foundation::SplitString("\\", relative))
        if (!part.empty()) parts.push_back(part);
    std::string p = foundation::ExcludeTrailingSlash(from->GetDirectory());
    TDirectoryNaviItem* last = from;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto* item = static_cast<TDirectoryNaviItem*>(Items.Add(StripFolderMark(parts[i])));
        p += "\\" + parts[i];
        item->SetDirectory(p);
        if (i + 1 < parts.size()) item->SelectEntryByText(StripFolderMark(parts[i + 1]));
        last = item;
    }
    Items.Arrange();
    DoSelect(last);
}

void TDirectoryNaviBar::EntryChosen(TDirectoryNaviItem* item) {
    const int at = Items.IndexOf(item);
    if (at < 0) return;
    Items.RemoveFrom(static_cast<size_t>(at) + 1);
    repaint();
    const int index = item->currentIndex();
    if (index < 0 || index >= item->count()) {
        Items.Arrange();
        return;
    }
    BuildBelow(item, RelativeNaviPath(item->GetDirectory(), item->EntryPath(index)));
}

void TDirectoryNaviBar::SetPath(const std::string& directory) {
    if (RootDirectory.empty() || directory.empty()) return;
    const std::string r = RelativeNaviPath(RootDirectory, directory);
    const auto parts = foundation::SplitString("\\", r);
    // A path that climbs, or that a link leads out of the root, is refused.
    for (const auto& part : parts)
        if (part == ".." || part == ".") return;
    if (!InsideRoot(directory)) return;
    Items.RemoveFrom(1);
    repaint();
    if (Items.Count() == 0) return;
    TDirectoryNaviItem* root = Item(0);
    if (r.empty()) {
        root->setCurrentIndex(-1);
        Items.Arrange();
        DoSelect(root);
        return;
    }
    root->SelectEntryByText(StripFolderMark(parts[0]));
    BuildBelow(root, r);
}

void TDirectoryNaviBar::DoSelect(TDirectoryNaviItem*) {}

void TDirectoryNaviBar::ItemEntered(TNaviItem* item) {
    if (!ShowPreviews) return;
    auto* dirItem = dynamic_cast<TDirectoryNaviItem*>(item);
    IPreviewWindows* windows = PreviewWindows();
    if (!windows || !dirItem || !dirItem->HasPreview()) return;
    windows->ShowLargePreview(dirItem->GetFolderInfo(), PreviewAnchor.data(), PreviewSize, false, false,
                              QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void TDirectoryNaviBar::ItemLeft(TNaviItem*) {
    if (!ShowPreviews) return;
    if (IPreviewWindows* windows = PreviewWindows()) windows->HideLargePreview();
}

void TDirectoryNaviBar::EntryHovered(TNaviItem* item, int index, const QRect& screenRect) {
    if (!ShowPreviews) return;
    IPreviewWindows* windows = PreviewWindows();
    if (!windows) return;
    auto* dirItem = dynamic_cast<TDirectoryNaviItem*>(item);
    if (index < 0 || !dirItem || index >= dirItem->count()) {
        windows->HideLargePreview();
        return;
    }
    IFolderItem* info = dirItem->EntryFolderInfo(index);
    if (info && info->GetHasPreview())
        windows->ShowLargePreview(info, PreviewAnchor.data(), PreviewSize, false, false, screenRect);
    else
        windows->HideLargePreview();
}

} // namespace ui
