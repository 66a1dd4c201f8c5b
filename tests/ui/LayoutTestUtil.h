#pragma once
// Fixtures shared by the layout tests: a fake window control and small node makers.
#include "ui/Layouts.h"

#include <string>
#include <utility>
#include <vector>

namespace layouttest {

using namespace ui;

// A window control that only records what the layout does to it.
struct FakeControl : IWindowControl {
    FakeControl(int32_t w, int32_t h, int* freed = nullptr) : Width(w), Height(h), Freed(freed) {}
    int32_t GetWidth() const override { return Width; }
    int32_t GetHeight() const override { return Height; }
    void SetLeft(int32_t v) override { X = v; }
    void SetTop(int32_t v) override { Y = v; }
    void SetWidth(int32_t v) override { Width = v; }
    void SetHeight(int32_t v) override { Height = v; }
    void SetVisible(bool v) override { Visible = v; }
    void Free() override {
        if (Freed) ++*Freed;
    }
    int32_t X = -1, Y = -1, Width, Height;
    bool Visible = true;
    int* Freed;
};

// A plain node of a fixed size with the given alignments.
inline Ref<TLayout> Leaf(const Ref<TLayout>& parent, int32_t w, int32_t h, uint8_t horz = laStart,
                         uint8_t vert = laStart) {
    auto node = TLayout::Create(nullptr, parent);
    if (w > 0) node->GetWidth()->SetFixed(w);
    if (h > 0) node->GetHeight()->SetFixed(h);
    node->GetAlignment()->GetHorz()->SetValue(horz);
    node->GetAlignment()->GetVert()->SetValue(vert);
    return node;
}

struct Rect {
    int32_t x, y, w, h;
    friend bool operator==(const Rect&, const Rect&) = default;
};
inline Rect RectOf(const Ref<TLayout>& n) {
    return {n->GetLeft(), n->GetTop(), n->GetWidth()->GetMeasured(), n->GetHeight()->GetMeasured()};
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// Assigns a size to a root and arranges it.
inline void ArrangeAt(const Ref<TLayout>& root, int32_t w, int32_t h) {
    root->GetWidth()->SetAuto(w < 0);
    root->GetHeight()->SetAuto(h < 0);
    if (w >= 0)
        root->GetWidth()->SetAssigned(w);
    else
        root->GetWidth()->SetAuto(true);
    if (h >= 0)
        root->GetHeight()->SetAssigned(h);
    else
        root->GetHeight()->SetAuto(true);
    root->Arrange();
}

} // namespace layouttest
