#pragma once
// Layout nodes: the trees from which side panels, property panels and item templates are built.
//
// A node has a position relative to its parent, a width and a height described by dimension
// objects, inner margins, an alignment inside its parent and an ordered list of children.
// `Arrange` measures a tree and places every node relative to its parent; `MoveTo` then gives the
// wrapped window controls their bounds in the host panel.
//
// Ownership: nodes and the builders are reference-counted (std::shared_ptr). A node's value
// objects (dimensions, margins, alignments) and a table's columns and rows live inside their
// node; the references handed out for them are valid while the node lives.
// A parent holds its children counted; a child reaches its parent through a weak link only, so a
// child never keeps its parent alive. Nodes are made only through the static `Create` functions,
// which also append a node made with a parent to that parent's children.
//
// The interface names of the layout engine (`ILayout`, `IRowLayout`, ...) name the node classes
// themselves: a caller asks a node for its kind with `As<IRowLayout>(node)` or passes
// `LayoutIID<IRowLayout>` where a search takes an interface id.
#include "ui/LayoutCanvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class QImage;
class QPixmap;

namespace ui {

template <class T>
using Ref = std::shared_ptr<T>;

namespace detail {
// A reference to a value object that lives inside its holder (a node, a grid entry): it counts
// nothing and is valid as long as the holder lives. The holder's own accessors hand it out, so a
// node costs no allocation per value object.
template <class T>
Ref<T> InnerRef(T* value) {
    return Ref<T>(Ref<void>(), value);
}
} // namespace detail

// A 32-bit colour, alpha in the top byte.
using TColor32 = uint32_t;

// A point in the coordinates of a node's parent.
struct TLayoutPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TLayoutPoint&, const TLayoutPoint&) = default;
};

// Keyboard and mouse-button state handed to hit tests.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;
constexpr TShiftState ssLeft = 1u << 3;
constexpr TShiftState ssRight = 1u << 4;
constexpr TShiftState ssMiddle = 1u << 5;
constexpr TShiftState ssDouble = 1u << 6;

// Alignment modes of a node inside its parent.
constexpr uint8_t laStart = 0;   // left or top
constexpr uint8_t laCenter = 1;  // centre
constexpr uint8_t laEnd = 2;     // right or bottom
constexpr uint8_t laStretch = 3; // take the whole room

// Hit-test mode bits.
constexpr uint8_t htAlways = 1;      // hit whenever the point lies on the node
constexpr uint8_t htMouseButton = 2; // hit only while a mouse button is down

// Rounds num / den to the nearest integer, a half to the even neighbour. den must be positive.
int64_t RoundHalfEvenDiv(int64_t num, int64_t den);

class TLayoutDimension;
// The measured size of a node on one axis from its content extent (without margins): Auto takes
// the margins plus the content; otherwise the base size when the content fits in it.
int32_t LayoutOwnSize(const TLayoutDimension& dim, int32_t marginSum, int32_t content);

// ---- Value objects ----------------------------------------------------------------------------

// The alignment mode of one axis.
template <class Axis>
class TLayoutAxisAlignment {
public:
    uint8_t GetValue() const { return Value; }
    void SetValue(uint8_t value) { Value = value; }

private:
    uint8_t Value = laStart;
};
struct TLayoutHorzAxis;
struct TLayoutVertAxis;
using TLayoutHorzAlignment = TLayoutAxisAlignment<TLayoutHorzAxis>;
using TLayoutVertAlignment = TLayoutAxisAlignment<TLayoutVertAxis>;

class TLayoutAlignment {
public:
    TLayoutAlignment() = default;
    TLayoutAlignment(const TLayoutAlignment&) = delete;
    TLayoutAlignment& operator=(const TLayoutAlignment&) = delete;

    const Ref<TLayoutHorzAlignment>& GetHorz() const { return Horz; }
    const Ref<TLayoutVertAlignment>& GetVert() const { return Vert; }

private:
    TLayoutHorzAlignment HorzValue;
    TLayoutVertAlignment VertValue;
    Ref<TLayoutHorzAlignment> Horz = detail::InnerRef(&HorzValue);
    Ref<TLayoutVertAlignment> Vert = detail::InnerRef(&VertValue);
};

class TLayoutMargins {
public:
    int32_t GetTop() const { return Top; }
    void SetTop(int32_t v) { Top = v; }
    int32_t GetLeft() const { return Left; }
    void SetLeft(int32_t v) { Left = v; }
    int32_t GetBottom() const { return Bottom; }
    void SetBottom(int32_t v) { Bottom = v; }
    int32_t GetRight() const { return Right; }
    void SetRight(int32_t v) { Right = v; }
    int32_t GetHorzSum() const { return Left + Right; }
    int32_t GetVertSum() const { return Top + Bottom; }
    void SetAll(int32_t v) { Top = Left = Bottom = Right = v; }

private:
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Bottom = 0;
    int32_t Right = 0;
};

// The width or the height of a node.
class TLayoutDimension {
public:
    virtual ~TLayoutDimension() = default;

    bool GetAuto() const { return Auto; }
    bool IsFixed() const { return Fixed > 0; }
    int32_t GetFixed() const { return Fixed; }
    void SetFixed(int32_t v) {
        Fixed = v;
        Auto = false;
    }
    void SetAuto(bool flag) {
        Auto = flag;
        if (flag) Assigned = 0;
    }
    int32_t GetAssigned() const { return Assigned; }
    void SetAssigned(int32_t v) { Assigned = v; }
    int32_t GetMeasured() const { return Measured; }
    void SetMeasured(int32_t v) { Measured = v; }

    // The size the node's own arrangement starts from: the fixed size when there is one, else
    // the assigned size.
    int32_t GetBase() const { return IsFixed() ? Fixed : Assigned; }

protected:
    bool Auto = false;    // the size follows the content
    int32_t Assigned = 0; // offered by the parent before arranging
    int32_t Measured = 0; // produced by arranging
    int32_t Fixed = 0;    // counts only when greater than 0
};

using ILayoutHorzAlignment = TLayoutHorzAlignment;
using ILayoutVertAlignment = TLayoutVertAlignment;
using ILayoutAlignment = TLayoutAlignment;
using ILayoutMargins = TLayoutMargins;
using ILayoutDimension = TLayoutDimension;

// ---- Nodes ------------------------------------------------------------------------------------

class TLayout;
using ILayout = TLayout;
class ILayoutManager; // the layout builder

// A window control placed by a control node. The program wraps its widgets (TWidgetControl);
// tests use a fake.
class IWindowControl {
public:
    virtual ~IWindowControl() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetLeft(int32_t v) = 0;
    virtual void SetTop(int32_t v) = 0;
    virtual void SetWidth(int32_t v) = 0;
    virtual void SetHeight(int32_t v) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Destroys the control itself (the node owned it).
    virtual void Free() = 0;
};

// An interface id: tells whether a node is of a kind.
using TLayoutIID = bool (*)(const TLayout&);
template <class I>
bool LayoutImplements(const TLayout& node) {
    return dynamic_cast<const I*>(&node) != nullptr;
}
template <class I>
inline constexpr TLayoutIID LayoutIID = &LayoutImplements<I>;

template <class I>
Ref<I> As(const Ref<TLayout>& node) {
    return std::dynamic_pointer_cast<I>(node);
}

using TEnumControlsCallback = std::function<void(const Ref<ILayout>& node, IWindowControl& control)>;

// The weak link from a node to its parent.
class TLayoutLink {
public:
    TLayoutLink() = default;
    explicit TLayoutLink(std::weak_ptr<TLayout> target) : Target(std::move(target)) {}
    // The parent, or nothing when it has been destroyed. The returned reference keeps it alive
    // while the caller uses it.
    Ref<TLayout> GetLayout() const { return Target.lock(); }

private:
    std::weak_ptr<TLayout> Target;
};

// The plain container: its children overlap, each placed by its own alignment.
class TLayout : public std::enable_shared_from_this<TLayout> {
protected:
    // Only the Create functions make nodes.
    struct TCreateKey {
        explicit TCreateKey() = default;
    };

public:
    TLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, std::string name);
    virtual ~TLayout();
    TLayout(const TLayout&) = delete;
    TLayout& operator=(const TLayout&) = delete;

    static Ref<TLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                               std::string name = {});

    // The process-wide id counter; the next node made gets its value.
    static int32_t PeekNextLayoutId();

    int32_t GetID() const { return ID; }
    void SetID(int32_t id) { ID = id; }
    const std::string& GetName() const { return Name; }
    void SetName(std::string name) { Name = std::move(name); }
    uint8_t GetState() const { return State; }
    void SetState(uint8_t state) { State = state; }
    bool GetVisible() const { return Visible; }
    virtual void SetVisible(bool visible);
    Ref<ILayout> GetParent() const;
    void SetParent(const Ref<ILayout>& parent);
    const Ref<ILayoutAlignment>& GetAlignment() const { return Alignment; }
    int32_t GetLeft() const { return Left; }
    void SetLeft(int32_t v) { Left = v; }
    int32_t GetTop() const { return Top; }
    void SetTop(int32_t v) { Top = v; }
    int32_t GetMinWidth() const { return MinWidth; }
    void SetMinWidth(int32_t v) { MinWidth = v; }
    int32_t GetMinHeight() const { return MinHeight; }
    void SetMinHeight(int32_t v) { MinHeight = v; }
    const Ref<ILayoutDimension>& GetWidth() const { return Width; }
    const Ref<ILayoutDimension>& GetHeight() const { return Height; }
    const Ref<ILayoutMargins>& GetMargins() const { return Margins; }
    virtual int32_t GetChildCount() const;
    // Child i, or nothing when there is no such child.
    virtual Ref<ILayout> GetChild(int32_t index) const;
    int32_t GetData() const { return Data; }
    void SetData(int32_t v) { Data = v; }
    // (Left, Top) plus the offsets of every ancestor.
    TLayoutPoint GetAbsolutePosition() const;
    // Empties the whole subtree bottom-up and drops this node's own parent link.
    virtual void ClearChildren();
    // Appends the child unless it is there already (or is this node, one of its ancestors or a
    // node that has this one in its subtree); sets no link.
    void AddChild(const Ref<ILayout>& child);
    // Removes the child when it is there; touches no link.
    void RemoveChild(const Ref<ILayout>& child);
    // Measures the node and its subtree and places its children.
    virtual void Arrange();
    // Gives every control of the visible subtree its bounds; (x, y) is the parent's top-left
    // corner in the host panel.
    virtual void MoveTo(int32_t x, int32_t y);
    virtual void EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback);
    int32_t GetTag() const { return Tag; }
    void SetTag(int32_t v) { Tag = v; }
    bool GetTransparent() const { return Transparent; }
    void SetTransparent(bool v) { Transparent = v; }
    TColor32 GetColor() const { return Color; }
    void SetColor(TColor32 v) { Color = v; }
    int32_t GetBorderWidth() const { return BorderWidth; }
    void SetBorderWidth(int32_t v) { BorderWidth = v; }
    TColor32 GetBorderColor() const { return BorderColor; }
    void SetBorderColor(TColor32 v) { BorderColor = v; }
    // A new node of the same kind under the same parent, with this node's settings and clones of
    // its children.
    virtual Ref<ILayout> Clone();
    // Copies the settings and the children of another node (class operation).
    virtual void Assign(TLayout& source);

    // Searches. Points are in the coordinates of this node's parent.
    bool ContainsPoint(TLayoutPoint p) const;
    Ref<ILayout> FindAt(TLayoutPoint p, TLayoutIID iid = nullptr);
    Ref<ILayout> FindByTag(int32_t tag, TLayoutIID iid = nullptr);
    Ref<ILayout> FindByIDAt(int32_t id, TLayoutPoint p);
    Ref<ILayout> FindFirstChildByID(int32_t id, bool recursive) const;
    Ref<ILayout> FindLastChildByID(int32_t id, bool recursive) const;
    Ref<ILayout> GetPreviousChild(const Ref<ILayout>& child, bool sameId) const;
    Ref<ILayout> GetNextChild(const Ref<ILayout>& child, bool sameId) const;
    Ref<ILayout> FindPreviousByID(const Ref<ILayout>& child, int32_t id) const;
    Ref<ILayout> FindNextByID(const Ref<ILayout>& child, int32_t id) const;
    Ref<ILayout> GetPreviousSameID();
    Ref<ILayout> GetNextSameID();
    Ref<ILayout> FindAncestorByID(int32_t id) const;
    uint8_t GetHitTestMode() const { return HitTestMode; }
    void SetHitTestMode(uint8_t mode) { HitTestMode = mode; }
    // Appends the nodes hit at p to list, outermost first.
    void HitTest(TLayoutPoint p, TShiftState shift, std::vector<Ref<ILayout>>& list);
    const std::shared_ptr<void>& GetBoundObject() const { return BoundObject; }
    void SetBoundObject(std::shared_ptr<void> object) { BoundObject = std::move(object); }
    TLayout* GetLayoutObject() { return this; }
    const Ref<ILayoutManager>& GetManager() const { return Manager; }

    // A builder that continues a tree: with a builder given, at that builder's cursor; else, when
    // the node was made by a builder, at that builder's cursor; else an off-screen builder whose
    // root and cursor are this node. Its names start with namePrefix.
    Ref<ILayoutManager> OpenManager(std::string namePrefix, const Ref<ILayoutManager>& manager = nullptr);

    // Drawing. None of the walks reads Visible or sets a clip region on the canvas; a null
    // canvas draws nothing. (x, y) is this node's own top-left corner for Draw, DrawWithDrawer
    // and DrawContent, and its parent's for DrawClipped.
    // The background (unless Transparent) and the children; text and image nodes add their content.
    virtual void Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state);
    // The drawer may paint each node; the background where it did not, the children, the frame.
    virtual void DrawWithDrawer(ILayoutDrawer* drawer, ILayoutCanvas* canvas, int32_t x, int32_t y,
                                uint8_t state);
    // Only the nodes that meet the clip rectangle (with their subtrees), each announced to notify
    // first: background, content, children, frame.
    void DrawClipped(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip,
                     ILayoutDrawNotify* notify);
    // The node's own content at (x, y); the plain node has none.
    virtual void DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip);

protected:
    // Makes a node and appends it to the parent its constructor linked it to.
    template <class T, class... Args>
    static Ref<T> Make(Args&&... args) {
        auto node = std::make_shared<T>(TCreateKey{}, std::forward<Args>(args)...);
        // A node just made is in no list and has no children: it can close no cycle.
        if (auto parent = node->GetParent()) parent->Children.push_back(node);
        return node;
    }
    // A new node of this node's class for Clone, made with the builder, the parent and the name.
    virtual Ref<TLayout> NewOfSameKind();
    // The plain emptying of the subtree (children's ClearChildren, then the list).
    void ClearChildList();
    bool HasParentLink() const { return HasLink; }

    int32_t ID;
    std::string Name;
    int32_t Tag = 0;
    bool Transparent = true;
    TColor32 Color = 0x00FFFFFF;
    int32_t BorderWidth = 0;
    TColor32 BorderColor = 0;
    uint8_t State = 0;
    bool Visible = true;
    TLayoutLink ParentLink;
    bool HasLink = false;
    Ref<ILayoutManager> Manager;
    std::vector<Ref<ILayout>> Children;
    // The value objects live in the node; the references to them count nothing.
    TLayoutAlignment AlignmentValue;
    TLayoutDimension WidthValue;
    TLayoutDimension HeightValue;
    TLayoutMargins MarginsValue;
    Ref<ILayoutAlignment> Alignment = detail::InnerRef(&AlignmentValue);
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    Ref<ILayoutDimension> Width = detail::InnerRef(&WidthValue);
    Ref<ILayoutDimension> Height = detail::InnerRef(&HeightValue);
    Ref<ILayoutMargins> Margins = detail::InnerRef(&MarginsValue);
    int32_t Data = 0;
    uint8_t HitTestMode = 0;
    std::shared_ptr<void> BoundObject;

private:
    // Whether node is this node or one of its ancestors.
    bool IsSelfOrAncestor(const TLayout* node) const;
    // Whether node is this node or lies in its subtree (through the children lists, which need
    // not agree with the parent links).
    bool Reaches(const TLayout* node) const;
    void SetLinkTo(TLayout* parent);
    void DropLink();
};

// Wraps one window control.
class TControlLayout : public TLayout {
public:
    TControlLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, std::string name);
    ~TControlLayout() override;

    static Ref<TControlLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                      std::string name = {});

    const Ref<IWindowControl>& GetControl() const { return Control; }
    void SetControl(Ref<IWindowControl> control) { Control = std::move(control); }
    int32_t GetControlMinWidth() const { return ControlMinWidth; }
    void SetControlMinWidth(int32_t v) { ControlMinWidth = v; }
    int32_t GetControlMinHeight() const { return ControlMinHeight; }
    void SetControlMinHeight(int32_t v) { ControlMinHeight = v; }
    // Through a control node, the minimum sizes are the control's; through a plain `ILayout`
    // reference they are the node's own (which the control arrangement does not read).
    int32_t GetMinWidth() const { return ControlMinWidth; }
    void SetMinWidth(int32_t v) { ControlMinWidth = v; }
    int32_t GetMinHeight() const { return ControlMinHeight; }
    void SetMinHeight(int32_t v) { ControlMinHeight = v; }

    // Set by the builder when it made the control: the node then frees it.
    bool GetOwnsControl() const { return OwnsControl; }
    void SetOwnsControl(bool owns) { OwnsControl = owns; }
    int32_t GetControlX() const { return ControlX; }
    int32_t GetControlY() const { return ControlY; }
    int32_t GetControlWidth() const { return ControlWidth; }
    int32_t GetControlHeight() const { return ControlHeight; }

    void SetVisible(bool visible) override;
    void ClearChildren() override;
    void Arrange() override;
    void MoveTo(int32_t x, int32_t y) override;
    void EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback) override;

protected:
    Ref<TLayout> NewOfSameKind() override;

private:
    void FreeOwnedControl();

    Ref<IWindowControl> Control;
    bool OwnsControl = false;
    int32_t ControlMinWidth = 0;
    int32_t ControlMinHeight = 0;
    int32_t ControlX = 0;
    int32_t ControlY = 0;
    int32_t ControlWidth = 0;
    int32_t ControlHeight = 0;
};

// Row directions.
constexpr uint8_t rdDown = 0;
constexpr uint8_t rdRight = 1;
constexpr uint8_t rdUp = 2;
constexpr uint8_t rdLeft = 3;

// Stacks its visible children one after another.
class TRowLayout : public TLayout {
public:
    TRowLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, uint8_t direction,
               std::string name);

    static Ref<TRowLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, uint8_t direction,
                                  std::string name = {});

    uint8_t GetDirection() const { return Direction; }
    void SetDirection(uint8_t direction) { Direction = direction; }

    void Arrange() override;
    void Assign(TLayout& source) override;

protected:
    Ref<TLayout> NewOfSameKind() override;

private:
    uint8_t Direction;
};

// Places its children one after another and wraps them into further lines (or columns).
class TFlowLayout : public TLayout {
public:
    TFlowLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, bool vertical,
                bool rightToLeft, bool bottomToTop, std::string name);

    static Ref<TFlowLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, bool vertical,
                                   bool rightToLeft, bool bottomToTop, std::string name = {});

    // The most line passes one arrangement makes.
    static constexpr int MaxPasses = 101;

    bool GetVertical() const { return Vertical; }
    void SetVertical(bool v) { Vertical = v; }
    bool GetRightToLeft() const { return RightToLeft; }
    void SetRightToLeft(bool v) { RightToLeft = v; }
    bool GetBottomToTop() const { return BottomToTop; }
    void SetBottomToTop(bool v) { BottomToTop = v; }
    uint8_t GetUserFlag() const { return UserFlag; }
    void SetUserFlag(uint8_t v) { UserFlag = v; }
    int32_t GetItemSpacing() const { return ItemSpacing; }
    void SetItemSpacing(int32_t v) { ItemSpacing = v; }
    int32_t GetLineSpacing() const { return LineSpacing; }
    void SetLineSpacing(int32_t v) { LineSpacing = v; }
    int32_t GetDefaultItemWidth() const { return DefaultItemWidth; }
    void SetDefaultItemWidth(int32_t v) { DefaultItemWidth = v; }
    int32_t GetDefaultItemHeight() const { return DefaultItemHeight; }
    void SetDefaultItemHeight(int32_t v) { DefaultItemHeight = v; }

    // The number of line passes the last arrangement made.
    int GetLastPassCount() const { return LastPassCount; }

    void Arrange() override;
    void Assign(TLayout& source) override;

protected:
    Ref<TLayout> NewOfSameKind() override;

private:
    struct TChildLine {
        std::vector<TLayout*> Members;
        int32_t Length = 0;
        int32_t Thickness = 0;
    };
    // One line pass; false when a stretched member changed its other size (never on the last
    // pass).
    bool LinePass(int32_t a, int32_t b, int32_t& resW, int32_t& resH, bool last);
    bool PlaceLine(const TChildLine& line, int32_t s, int32_t e, int32_t resW, int32_t resH, bool last);
    // Keeps the size a member was assigned before this flow first stretched it on an axis (0
    // width, 1 height), so that the next arrangement measures it from there again.
    void RememberNatural(TLayout& member, int axis);
    // Gives the stretched members that are still children their natural sizes back.
    void RestoreNatural();

    // The assigned sizes of stretched members before the flow grew them, by member.
    struct TNaturalSize {
        std::weak_ptr<TLayout> Member;
        int32_t Size[2] = {0, 0};
        bool Has[2] = {false, false};
    };
    std::unordered_map<const TLayout*, TNaturalSize> Natural;

    bool Vertical;
    bool RightToLeft;
    bool BottomToTop;
    uint8_t UserFlag = 0;
    int32_t ItemSpacing = 0;
    int32_t LineSpacing = 0;
    int32_t DefaultItemWidth = 0;
    int32_t DefaultItemHeight = 0;
    int LastPassCount = 0;
};

// Draws a text (the drawing lives with the layout drawing).
class TTextLayout : public TLayout {
public:
    TTextLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent);
    static Ref<TTextLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent);

    const std::string& GetText() const { return Text; }
    void SetText(std::string text) {
        Text = std::move(text);
        Fits = true;
    }
    const std::string& GetFontName() const { return FontName; }
    void SetFontName(std::string v) { FontName = std::move(v); }
    float GetFontSize() const { return FontSize; }
    void SetFontSize(float v) { FontSize = v; }
    int32_t GetTrimming() const { return Trimming; }
    void SetTrimming(int32_t v) { Trimming = v; }
    int32_t GetTextAlignment() const { return TextAlignment; }
    void SetTextAlignment(int32_t v) { TextAlignment = v; }
    uint8_t GetVertPlacement() const { return VertPlacement; }
    void SetVertPlacement(uint8_t v) { VertPlacement = v; }
    TColor32 GetTextColor() const { return TextColor; }
    void SetTextColor(TColor32 v) { TextColor = v; }
    TColor32 GetTextColor1() const { return TextColor1; }
    void SetTextColor1(TColor32 v) { TextColor1 = v; }
    TColor32 GetTextColor2() const { return TextColor2; }
    void SetTextColor2(TColor32 v) { TextColor2 = v; }
    TColor32 GetTextColor3() const { return TextColor3; }
    void SetTextColor3(TColor32 v) { TextColor3 = v; }
    bool GetFits() const { return Fits; }

    void Assign(TLayout& source) override;
    // The background and children, then the text over them in the colour of the draw state.
    void Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) override;
    // The text alone, in TextColor.
    void DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip) override;
    // The colour of a draw state: TextColor1 to TextColor3 for states 1 to 3, else TextColor.
    TColor32 ColorOfState(uint8_t state) const;

protected:
    Ref<TLayout> NewOfSameKind() override;
    void DrawText(ILayoutCanvas& canvas, int32_t x, int32_t y, TColor32 color);
    std::string Text;
    std::string FontName = DefaultLayoutFontName;
    float FontSize = 8;
    int32_t Trimming = 3; // ellipsis character
    int32_t TextAlignment = 0;
    uint8_t VertPlacement = 0;
    TColor32 TextColor = 0xFF000000;
    TColor32 TextColor1 = 0xFF000000;
    TColor32 TextColor2 = 0xFF000000;
    TColor32 TextColor3 = 0xFF000000;
    bool Fits = false;
};

// Draws a picture aligned inside its box (the drawing lives with the layout drawing).
class TImageLayout : public TLayout {
public:
    TImageLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent);
    ~TImageLayout() override;
    static Ref<TImageLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent);

    const QImage* GetImage() const { return Image.get(); }
    // Stores a copy of the picture; nothing when image is null.
    void SetImage(const QImage* image);
    // Stores the graphic through its encoded form (saved as PNG, decoded again); nothing when
    // graphic is null. A graphic that cannot be encoded leaves no picture.
    void SetGraphic(const QPixmap* graphic);
    const Ref<ILayoutAlignment>& GetImageAlignment() const { return ImageAlignment; }

    void Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) override;
    void DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip) override;
    // Where the picture goes in a node of the given size at (x, y): squeezed to the node when
    // larger, at its own size when smaller, placed by ImageAlignment (stretch fills the node).
    TLayoutRect ImageRect(int32_t x, int32_t y) const;

protected:
    Ref<TLayout> NewOfSameKind() override;
    std::unique_ptr<QImage> Image;
    TLayoutAlignment ImageAlignmentValue;
    Ref<ILayoutAlignment> ImageAlignment = detail::InnerRef(&ImageAlignmentValue);
};

// The folder glyph of a catalogue group header.
class TFolderIconLayout : public TLayout {
public:
    using TLayout::TLayout;
    static Ref<TFolderIconLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                         std::string name = {});

    // Closed back top, back bottom, front top, front bottom; then the same for the open folder.
    struct TColors {
        TColor32 Values[8] = {};
    };
    bool GetOpen() const { return Open; }
    void SetOpen(bool open) { Open = open; }
    void SetColors(const TColors& colors) { Colors = colors; }
    const TColors& GetColors() const { return Colors; }
    // The closed or open folder, filled with its two gradients (ui/FolderIcons.cpp).
    void DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip) override;

protected:
    Ref<TLayout> NewOfSameKind() override;
    TColors Colors;
    bool Open = false;
};

// The expand/collapse arrow of a catalogue group header.
class TExpandCollapseIconLayout : public TLayout {
public:
    using TLayout::TLayout;
    static Ref<TExpandCollapseIconLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                                 std::string name = {});

    bool GetExpanded() const { return Expanded; }
    void SetExpanded(bool expanded) { Expanded = expanded; }
    // Through the icon node, the colour is the arrow's; through a plain `ILayout` reference it is
    // the background.
    void SetColor(TColor32 color) { IconColor = color; }
    TColor32 GetIconColor() const { return IconColor; }
    // The arrow, turned over when expanded (ui/FolderIcons.cpp).
    void DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip) override;

protected:
    Ref<TLayout> NewOfSameKind() override;
    TColor32 IconColor = 0;
    bool Expanded = false;
};

using IControlLayout = TControlLayout;
using IRowLayout = TRowLayout;
using IFlowLayout = TFlowLayout;
using ITextLayout = TTextLayout;
using IImageLayout = TImageLayout;
using IFolderIconLayout = TFolderIconLayout;
using IExpandCollapseIconLayout = TExpandCollapseIconLayout;

} // namespace ui

#include "ui/TableLayout.h"
