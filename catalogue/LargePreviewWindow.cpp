/*
 * Shows a floating, enlarged preview of a catalogue item with its description, and keeps one such
 * window per class name. Requests enter through the list, which finds the catalogue item behind
 * the grid item and creates the window on first need. The window refills itself when the item
 * changes, then works out its position and appears without taking the activation. Hiding it drops
 * its references to the item and the bitmap, so the next request starts afresh.
 */
#include "catalogue/LargePreviewWindow.h"

#include "foundation/UIText.h"
#include "services/UserActionsLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>

namespace catalogue {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The catalogue item behind a grid item (a folder of the breadcrumb bar comes in a holder).
TItemInfo* ItemOfGridItem(ui::IGridItem* item) {
    // A null item, or one of neither kind, gives null, which ShowPreview treats as a request to
    // hide.
    if (auto* info = dynamic_cast<TItemInfo*>(item)) return info;
    if (auto* holder = dynamic_cast<TFolderItemHolder*>(item)) return holder->Folder();
    return nullptr;
}

// A point on no screen falls back to the primary one. With no screen at all the rectangle is null,
// which PlacePreviewWindow reads as no limit.
QRect WorkAreaAt(const QPoint& point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// --- image

TLargePreviewImage::TLargePreviewImage(TLargePreviewWindow* window) : QWidget(window), window_(window) {
    // Without tracking, mouseMoveEvent would come only with a button held, and the window would
    // not hide under a passing mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TLargePreviewImage::SetBitmap(TPreviewBitmap* bitmap) {
    Bitmap.SetTarget(bitmap);
    update();
}

void TLargePreviewImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bitmap may be gone by the time of painting, in which case nothing is drawn. It is locked
    // only while it is being drawn, and the unlock follows in both cases.
    if (TPreviewBitmap* bitmap = Bitmap.LockBitmap()) {
        painter.drawImage(0, 0, bitmap->Image);
    }
    Bitmap.Unlock();
    if (ShowFrame) {
        painter.setPen(QColor(128, 128, 128));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TLargePreviewImage::mouseMoveEvent(QMouseEvent*) {
    window_->HideWindow();
}

// --- window

TLargePreviewWindow::TLargePreviewWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(QFont("Tahoma"));
    resize(300, 386);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    image_ = new TLargePreviewImage(this);
    image_->setFixedSize(256, 256);
    layout->addWidget(image_, 0, Qt::AlignTop);
    spacer_ = new QWidget(this);
    spacer_->setFixedHeight(2);
    layout->addWidget(spacer_);
    label_ = new QLabel(this);
    QFont labelFont("Tahoma");
    labelFont.setPointSize(10);
    label_->setFont(labelFont);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(label_, 1, Qt::AlignTop);
}

TLargePreviewWindow::~TLargePreviewWindow() = default;

TItemInfo* TLargePreviewWindow::ShownItem() {
    return info_.Expired() ? nullptr : info_.LockInfo();
}

void TLargePreviewWindow::Show(TItemInfo* item, QWidget* anchor, bool anchoredAtBottom, bool withCaption,
                               const QRect& rect, int size) {
    if (!item) {
        HideWindow();
        return;
    }
    // The lock is released at once because the pointer serves only for comparison with the new
    // item.
    TItemInfo* shown = info_.LockInfo();
    info_.Unlock();
    // An item already on view keeps its window where it is, even if the anchor or rectangle
    // differs.
    if (shown == item && isVisible()) return;
    if (shown != item) {
        try {
            info_.SetTarget(item);
            image_->setFixedSize(size, size);
            image_->SetBitmap(GetPreview(item, size));
            const std::string description = item->GetDescription();
            image_->ShowFrame = !withCaption;
            setWindowTitle(withCaption ? Q(description) : QString());
            label_->setText(Q(description));
            // The label's width must be fixed before the size is worked out, since the wrapped
            // description decides the height taken from sizeHint below.
            label_->setFixedWidth(size);
            adjustSize();
            resize(size, sizeHint().height());
        } catch (const std::exception& e) {
            services::LogError(std::string("Preview window: ") + e.what());
            // Hiding also detaches the half-set item, so a later request for it tries again
            // instead of taking it as shown.
            HideWindow();
            return;
        }
    }
    const QRect anchorRect = anchor ? QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()) : QRect();
    // The screen is chosen by the item's corner, else by the anchor's, else by the origin.
    const QPoint probe = rect.isNull() ? (anchor ? anchorRect.topLeft() : QPoint(0, 0)) : rect.topLeft();
    // Comes after the resize above because the placement depends on the window's final size. The
    // qualified call is needed as the parameter size hides the method.
    move(PlacePreviewWindow(QWidget::size(), anchorRect, rect, anchoredAtBottom, WorkAreaAt(probe)));
    show();
    raise();
}

// Detaching the item makes the next Show rebuild the content, even for the same item.
void TLargePreviewWindow::HideWindow() {
    hide();
    info_.Detach();
    image_->Bitmap.Detach();
}

// QRect's bottom and right are the last pixels inside, hence the + 1. With an anchor at (100, 100)
// of 200 x 400 and a 256 x 300 window, the bottom case gives (100, 200). The other case gives left
// 300 - 256 = 44; a rectangle top of 900 over a work area ending at 1040 is pulled up to 740.
// Without an anchor the rectangle's corner is used, and without a rectangle the origin.
QPoint PlacePreviewWindow(const QSize& windowSize, const QRect& anchor, const QRect& rect,
                          bool anchoredAtBottom, const QRect& workArea) {
    if (!anchor.isNull() && !rect.isNull()) {
        if (anchoredAtBottom) return QPoint(anchor.left(), anchor.bottom() + 1 - windowSize.height());
        const int left = anchor.right() + 1 - windowSize.width();
        int top = rect.top();
        if (!workArea.isNull() && top + windowSize.height() > workArea.bottom() + 1)
            top = workArea.bottom() + 1 - windowSize.height();
        return QPoint(left, top);
    }
    if (!rect.isNull()) return rect.topLeft();
    return QPoint(0, 0);
}

// --- list

TPreviewWindowsList::~TPreviewWindowsList() {
    DestroyWindows();
}

// The map is emptied before the windows are deleted, so nothing finds a dying window in it.
void TPreviewWindowsList::DestroyWindows() {
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [name, window] : windows)
        delete window.data();
}

TLargePreviewWindow* TPreviewWindowsList::PreviewWindowOfClass(const std::string& windowClass) {
    // The lookup adds an empty entry for a new class. An entry whose window was deleted elsewhere
    // is null too, and gets a new window.
    auto& window = windows_[windowClass];
    if (!window) {
        // The windows go before the application does.
        static const bool cleanup = [] {
            // Runs while the application object is being destroyed. The static's initialiser
            // registers it once, however many windows are made.
            qAddPostRoutine([] { PreviewWindowsList().DestroyWindows(); });
            return true;
        }();
        (void)cleanup;
        window = new TLargePreviewWindow();
    }
    return window.data();
}

// Unlike PreviewWindowOfClass this adds no entry, so hiding a class never shown creates no window.
TLargePreviewWindow* TPreviewWindowsList::ExistingWindow(const std::string& windowClass) {
    auto it = windows_.find(windowClass);
    return it == windows_.end() ? nullptr : it->second.data();
}

void TPreviewWindowsList::ShowPreview(const std::string& windowClass, ui::IGridItem* item, QWidget* anchor,
                                      int size, const QRect& screenRect, bool toolWindow,
                                      bool cornerAligned) {
    TItemInfo* info = ItemOfGridItem(item);
    if (!info) {
        HidePreview(windowClass);
        return;
    }
    // toolWindow becomes withCaption and cornerAligned becomes anchoredAtBottom; the order of the
    // two differs between the calls.
    PreviewWindowOfClass(windowClass)->Show(info, anchor, cornerAligned, toolWindow, screenRect, size);
}

void TPreviewWindowsList::HidePreview(const std::string& windowClass) {
    if (TLargePreviewWindow* window = ExistingWindow(windowClass)) window->HideWindow();
}

void TPreviewWindowsList::ShowLargePreview(ui::IGridItem* item, QWidget* anchor, int size, bool above,
                                           bool toolWindow, const QRect& screenRect) {
    ShowPreview(std::string(), item, anchor, size, screenRect, toolWindow, above);
}

void TPreviewWindowsList::HideLargePreview() {
    HidePreview(std::string());
}

TPreviewWindowsList& PreviewWindowsList() {
    // Lives until the end of the run; the windows go with the application's last widgets.
    static TPreviewWindowsList* list = new TPreviewWindowsList();
    return *list;
}

void InstallPreviewWindows() {
    ui::SetPreviewWindows(&PreviewWindowsList());
}

} // namespace catalogue
