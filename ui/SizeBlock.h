#pragma once
// The size block: the small control beside the edits of a size property. One toggle per axis locks
// that axis; the tall link toggle beside them locks or frees all axes at once. Its state goes into
// every edit of the size as the lock mask of the set-size parameters (bit i: axis i locked).
// `TSizeBlockControl` serves three axes, `TSizeBlockControl2` two.
#include "ui/GraphicButtons.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace ui {

// The image index of the axis lock glyph in the small glyph strip.
inline constexpr int SizeBlockAxisGlyph = 25;

// The small glyph strip ("$RESOURCE\NEWICONS"), loaded on first use.
class TFileImageList;
const TFileImageList& NewIconsImageList();
// A bitmap resource of the program by name as an image (a null image when there is none).
QImage ProgramBitmap(const char* name);

class TSizeBlockControl : public QWidget {
public:
    explicit TSizeBlockControl(QWidget* parent = nullptr);

    // Bit i set when axis button i is down.
    std::int32_t GetLockMask() const;
    int AxisCount() const { return static_cast<int>(AxisButtons.size()); }
    TCustomStyleButton* AxisButton(int i) const { return AxisButtons.at(static_cast<std::size_t>(i)); }
    TCustomStyleButton* GetLinkButton() const { return LinkButton; }

    // What a click on an axis button or the link button does (the buttons call them).
    void AxisClicked();
    void LinkClicked();

protected:
    TSizeBlockControl(QWidget* parent, int axes);
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateButtons(int axes);
    void PlaceButtons();

    std::vector<TCustomStyleButton*> AxisButtons; // children of the control
    TCustomStyleButton* LinkButton = nullptr;
};

// Two axes.
class TSizeBlockControl2 : public TSizeBlockControl {
public:
    explicit TSizeBlockControl2(QWidget* parent = nullptr);
};

} // namespace ui
