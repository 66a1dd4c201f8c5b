/*
 * Turns drawing calls into short strings in one common list, so a test can compare their order
 * across kinds, and then forwards them to the inner canvas if there is one. Texts and images also
 * go to typed lists that hold details the strings leave out. LayoutText is answered but not
 * recorded, as it measures and draws nothing.
 */
#pragma once
// A canvas that records what the layout walks draw, in order, and hands every call on to another
// canvas when one is given (a painter canvas on a QImage, for text metrics and pixels).
#include "ui/LayoutCanvas.h"

#include <sstream>
#include <string>
#include <vector>

namespace layouttest {

struct TextCall {
    std::string text;
    ui::TLayoutRectF box;
    uint32_t color;
};
// The width and height are the image's own, the rectangle is where it is drawn; they differ when
// it is scaled.
struct ImageCall {
    int width;
    int height;
    ui::TLayoutRect rect;
};

class RecordingCanvas : public ui::ILayoutCanvas {
public:
    // The inner canvas is not owned and must outlive this one.
    explicit RecordingCanvas(ui::ILayoutCanvas* inner = nullptr) : inner_(inner) {}

    void FillRect(const ui::TLayoutRect& r, uint32_t color) override {
        Note("fill", r, color);
        if (inner_) inner_->FillRect(r, color);
    }
    void FrameRect(const ui::TLayoutRect& r, uint32_t color) override {
        Note("frame", r, color);
        if (inner_) inner_->FrameRect(r, color);
    }
    void DrawText(const std::string& text, const ui::TTextStyle& style, const ui::TLayoutRectF& box,
                  uint32_t color) override {
        Calls.push_back("text " + text);
        Texts.push_back({text, box, color});
        if (inner_) inner_->DrawText(text, style, box, color);
    }
    void DrawImage(const QImage& image, const ui::TLayoutRect& r) override;
    ui::TTextBlock LayoutText(const std::string& text, const ui::TTextStyle& style, double width,
                              double height) override {
        return inner_ ? inner_->LayoutText(text, style, width, height)
                      : ui::LayoutTextBlock(text, style, width, height);
    }

    std::vector<std::string> Calls;
    std::vector<TextCall> Texts;
    std::vector<ImageCall> Images;

private:
    void Note(const char* what, const ui::TLayoutRect& r, uint32_t color) {
        std::ostringstream s;
        // Gives for example "fill 1,2 30x4 #ff00" for 0x00ff00: the colour has no leading zeros,
        // and std::hex comes last so that the coordinates stay decimal.
        s << what << " " << r.x << "," << r.y << " " << r.w << "x" << r.h << " #" << std::hex << color;
        Calls.push_back(s.str());
    }
    ui::ILayoutCanvas* inner_;
};

} // namespace layouttest

#include <QImage>

// Stands after the QImage include because width() and height() need the complete type.
inline void layouttest::RecordingCanvas::DrawImage(const QImage& image, const ui::TLayoutRect& r) {
    std::ostringstream s;
    s << "image " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    Calls.push_back(s.str());
    Images.push_back({image.width(), image.height(), r});
    if (inner_) inner_->DrawImage(image, r);
}
