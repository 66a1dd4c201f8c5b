#pragma once
// The sheet strip: the thumbnails of the sheet manager's sheets in a horizontal row under the print
// module's view, the current one highlighted, marked ones framed in red, and a "+" button after the
// last. Clicks and keys change nothing themselves: they send the module's sheet commands (85 new,
// 87 select, 86 delete) to the active work module, which journals and performs them. The strip
// watches its manager: it follows the manager's sheet list and empties itself when either goes.
#include <QAbstractScrollArea>
#include <QRect>

#include <vector>

namespace foundation {
class TBaseObject;
}

namespace print {

class TPrnSheetManager;

class TPrnSheetViewer : public QAbstractScrollArea {
public:
    struct TSheetRecord {
        QRect Picture, Label, Whole;
        bool Marked = false;
    };

    // The side of the thumbnails the sheets render (the strip stretches them into its pictures).
    static constexpr int ThumbnailPixels = 128;

    explicit TPrnSheetViewer(QWidget* parent = nullptr);
    ~TPrnSheetViewer() override;

    bool Centre = false;
    QRect ClientRect;
    int ThumbnailSize = 64;
    int Gap = 5;
    int StripWidth = 0;
    std::vector<TSheetRecord> Sheets;
    int ButtonWidth = 20;
    QRect ButtonRect;

    TPrnSheetManager* Manager() const { return manager_; }
    void SetManager(TPrnSheetManager* manager);
    void SetMarkedSheets(const std::vector<int>& indexes);
    void InvalidateThumbnails(bool all);
    void Layout();
    void ScrollCurrentIntoView();
    int Position() const;
    void SetPosition(int position);

    // Watch handlers.
    void ManagerFreed(foundation::TBaseObject* sender);
    void SheetsChanged(foundation::TBaseObject* sender);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void watch(bool on);
    void selectSheet(int index);
    TPrnSheetManager* manager_ = nullptr;
    foundation::TBaseObject* watchedList_ = nullptr;
};

} // namespace print
