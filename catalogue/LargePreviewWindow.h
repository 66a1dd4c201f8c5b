#pragma once
// The hover window: an enlarged preview of the item under the mouse, with its description under
// it. One window per window class lives for the whole run (TPreviewWindowsList); the item grids
// and the breadcrumb bar below this layer reach them through ui::IPreviewWindows, which
// InstallPreviewWindows sets. The window never takes the activation.
#include "catalogue/PreviewGen.h"
#include "ui/GridItems.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

namespace catalogue {

class TLargePreviewWindow;

// Paints the preview it holds (a weak reference) at its top left; the mouse over it hides its
// window.
class TLargePreviewImage : public QWidget {
public:
    explicit TLargePreviewImage(TLargePreviewWindow* window);
    void SetBitmap(TPreviewBitmap* bitmap);
    TThreadSafeBitmap Bitmap;
    bool ShowFrame = true;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TLargePreviewWindow* window_;
};

class TLargePreviewWindow : public QWidget {
public:
    TLargePreviewWindow();
    ~TLargePreviewWindow() override;

    // Shows the item's preview of size x size, placed by the anchor (may be nil) and the screen
    // rectangle (may be empty). Showing the item already shown only makes the window visible.
    void Show(TItemInfo* item, QWidget* anchor, bool anchoredAtBottom, bool withCaption, const QRect& rect,
              int size);
    void HideWindow();
    // The item shown (nil when none or when it died).
    TItemInfo* ShownItem();
    TLargePreviewImage* Image() const { return image_; }
    QLabel* Label() const { return label_; }

private:
    TThreadSafeInfo info_;
    TLargePreviewImage* image_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* spacer_ = nullptr;
};

// Where a window of the size goes: by the anchor's screen rectangle (null: no anchor), the item's
// screen rectangle (null: none) and the work area of the screen.
QPoint PlacePreviewWindow(const QSize& windowSize, const QRect& anchor, const QRect& rect,
                          bool anchoredAtBottom, const QRect& workArea);

// The process-wide hover windows, one per class (empty: the large preview window).
class TPreviewWindowsList : public ui::IPreviewWindows {
public:
    ~TPreviewWindowsList() override;
    TLargePreviewWindow* PreviewWindowOfClass(const std::string& windowClass);
    // The window of the class when it was made, else nil.
    TLargePreviewWindow* ExistingWindow(const std::string& windowClass);
    void DestroyWindows();

    void ShowPreview(const std::string& windowClass, ui::IGridItem* item, QWidget* anchor, int size,
                     const QRect& screenRect, bool toolWindow, bool cornerAligned) override;
    void HidePreview(const std::string& windowClass) override;
    void ShowLargePreview(ui::IGridItem* item, QWidget* anchor, int size, bool above, bool toolWindow,
                          const QRect& screenRect) override;
    void HideLargePreview() override;

private:
    std::map<std::string, QPointer<TLargePreviewWindow>> windows_;
};

// The list of the process (made on first use).
TPreviewWindowsList& PreviewWindowsList();
// Installs the list as the preview windows of the item grids and the breadcrumb bar.
void InstallPreviewWindows();

} // namespace catalogue
