// Rows, which stack their visible children, and flows, which wrap their children into lines.
#include "ui/Layouts.h"

#include <algorithm>

namespace ui {

namespace {

// Arranges child layouts in two ways, both starting from the inner room of the owner: its base
// size less the margins, or 0 for an auto dimension, so that the content alone decides. A row
// measures its visible children in one or two passes, sets its own measured size, then walks from
// the starting edge and places each child along and across. A flow first resets its members'
// sizes, then repeats line passes that break the members into lines and place them. A pass gives
// up when stretching a member changes its other size, because the lines were computed from the old
// one. Assigned sizes go down into Arrange and measured sizes come back, so measured values are
// read after a child's Arrange.
int32_t InnerSize(const TLayoutDimension& dim, int32_t marginSum) {
    return dim.GetAuto() ? 0 : dim.GetBase() - marginSum;
}

} // namespace

// ---- TRowLayout -------------------------------------------------------------------------------

TRowLayout::TRowLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                       uint8_t direction, std::string name)
    : TLayout(key, std::move(manager), parent, std::move(name) + "_Row"), Direction(direction) {}

Ref<TRowLayout> TRowLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, uint8_t direction,
                                   std::string name) {
    return Make<TRowLayout>(std::move(manager), parent, direction, std::move(name));
}

Ref<TLayout> TRowLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Direction, Name);
}

// A source of another kind still hands over the common layout state, while Direction keeps its
// present value.
void TRowLayout::Assign(TLayout& source) {
    TLayout::Assign(source);
    if (auto* row = dynamic_cast<TRowLayout*>(&source)) Direction = row->Direction;
}

// Measures first and places second, because a row running left or up starts from its own measured
// far edge.
void TRowLayout::Arrange() {
    const bool horizontal = Direction == rdRight || Direction == rdLeft;
    const int32_t mx = Margins->GetHorzSum();
    const int32_t my = Margins->GetVertSum();
    const int32_t a = InnerSize(*Width, mx);
    const int32_t b = InnerSize(*Height, my);

    int32_t sum = 0;
    int32_t big = 0;
    // Along the row a child is auto and finds its own size; across it the child is assigned the
    // offered size. Only the cross argument is therefore used. Both totals restart on each call,
    // and big starts at the offered size, so it never ends below it.
    auto measure = [&](int32_t width, int32_t height) {
        sum = 0;
        big = horizontal ? height : width;
        for (auto& child : Children) {
            if (!child->GetVisible()) continue;
            if (horizontal) {
                child->GetWidth()->SetAuto(true);
                child->GetHeight()->SetAssigned(height);
            } else {
                child->GetWidth()->SetAssigned(width);
                child->GetHeight()->SetAuto(true);
            }
            child->Arrange();
            const int32_t w = child->GetWidth()->GetMeasured();
            const int32_t h = child->GetHeight()->GetMeasured();
            sum += horizontal ? w : h;
            big = std::max(big, horizontal ? h : w);
        }
    };
    // In a vertical row 190 wide inside, children measuring 150 and 230 give big = 230, so both
    // are arranged again with 230. With an auto cross size the room is 0, and any child with a
    // positive cross size causes the second pass.
    measure(a, b);
    // A second pass gives the children the cross size of the widest (tallest) one; when none
    // exceeds the room the first pass had, that pass already arranged them for it.
    if (big != (horizontal ? b : a)) {
        if (horizontal)
            measure(sum, std::max(b, big));
        else
            measure(std::max(a, big), sum);
    }

    // The sums come from the last pass run, since a child given a new cross size may also have
    // changed its length.
    Width->SetMeasured(LayoutOwnSize(*Width, mx, horizontal ? sum : big));
    Height->SetMeasured(LayoutOwnSize(*Height, my, horizontal ? big : sum));

    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    // A row running left or up starts at the far inner edge and subtracts each child's size before
    // placing it. With width 300 and right margin 10, x starts at 290; an 80 wide child gets left
    // 210 and a 50 wide one after it 160.
    int32_t x = Direction == rdLeft ? w - Margins->GetRight() : Margins->GetLeft();
    int32_t y = Direction == rdUp ? h - Margins->GetBottom() : Margins->GetTop();

    // Placement across the row: by the vertical alignment in a horizontal row, by the horizontal
    // one in a vertical row. A stretched child takes the inner size without a new arrangement.
    auto placeAcross = [&](TLayout& child) {
        // The size along the row was read before this runs, so changing the cross dimension here
        // can't disturb the stacking.
        const uint8_t alignment = horizontal ? child.GetAlignment()->GetVert()->GetValue()
                                             : child.GetAlignment()->GetHorz()->GetValue();
        const int32_t size = horizontal ? h : w;
        const int32_t marginSum = horizontal ? my : mx;
        const int32_t start = horizontal ? Margins->GetTop() : Margins->GetLeft();
        TLayoutDimension& dim = horizontal ? *child.GetHeight() : *child.GetWidth();
        const int32_t c = dim.GetMeasured();
        int32_t pos = horizontal ? child.GetTop() : child.GetLeft();
        switch (alignment) {
        case laStart: pos = start; break;
        // With height 100, margins 10 above and 20 below and a child 40 high, centre gives 10 +
        // (100 - 30 - 40) / 2 = 25, and end gives 100 + 10 - 30 - 40 = 40, leaving the bottom
        // margin of 20 free.
        case laCenter: pos = start + (size - marginSum - c) / 2; break;
        case laEnd: pos = size + start - marginSum - c; break;
        case laStretch:
            dim.SetMeasured(size - marginSum);
            pos = start;
            break;
        // An alignment outside the four cases leaves the child at its present cross position.
        default: break;
        }
        if (horizontal)
            child.SetTop(pos);
        else
            child.SetLeft(pos);
    };

    for (auto& child : Children) {
        if (!child->GetVisible()) continue;
        const int32_t cw = child->GetWidth()->GetMeasured();
        const int32_t ch = child->GetHeight()->GetMeasured();
        switch (Direction) {
        case rdDown:
            child->SetTop(y);
            y += ch;
            break;
        case rdRight:
            child->SetLeft(x);
            x += cw;
            break;
        case rdUp:
            child->SetTop(y - ch);
            y -= ch;
            break;
        case rdLeft:
            child->SetLeft(x - cw);
            x -= cw;
            break;
        // This continues the loop over the children, so with an unknown direction a child is
        // placed neither along nor across.
        default: continue;
        }
        placeAcross(*child);
    }
}

// ---- TFlowLayout ------------------------------------------------------------------------------

TFlowLayout::TFlowLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                         bool vertical, bool rightToLeft, bool bottomToTop, std::string name)
    : TLayout(key, std::move(manager), parent, std::move(name)), Vertical(vertical), RightToLeft(rightToLeft),
      BottomToTop(bottomToTop) {}

Ref<TFlowLayout> TFlowLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, bool vertical,
                                     bool rightToLeft, bool bottomToTop, std::string name) {
    return Make<TFlowLayout>(std::move(manager), parent, vertical, rightToLeft, bottomToTop, std::move(name));
}

// The constructor arguments carry only the directions and the name; the spacings and UserFlag
// follow through Assign.
Ref<TLayout> TFlowLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Vertical, RightToLeft, BottomToTop, Name);
}

void TFlowLayout::Assign(TLayout& source) {
    TLayout::Assign(source);
    if (auto* flow = dynamic_cast<TFlowLayout*>(&source)) {
        Vertical = flow->Vertical;
        RightToLeft = flow->RightToLeft;
        BottomToTop = flow->BottomToTop;
        UserFlag = flow->UserFlag;
        ItemSpacing = flow->ItemSpacing;
        LineSpacing = flow->LineSpacing;
    }
}

// Notes the assigned size of a member just before the flow stretches it; axis 0 is the width, 1
// the height. Must be called before SetAssigned, or the grown size would be recorded as the
// natural one.
void TFlowLayout::RememberNatural(TLayout& member, int axis) {
    // A control starts from its minimum size anyway, and a fixed size ignores the assigned one.
    TLayoutDimension& dim = axis == 0 ? *member.GetWidth() : *member.GetHeight();
    if (dim.IsFixed() || dynamic_cast<TControlLayout*>(&member)) return;
    TNaturalSize& entry = Natural[&member];
    // The map is keyed by address, so a new layout may sit where a dead one was. An expired entry,
    // which a freshly inserted one also is, starts over with nothing recorded.
    if (entry.Member.expired()) entry = TNaturalSize{member.weak_from_this()};
    // The first record wins: later passes of the same Arrange see a size that is already
    // stretched.
    if (entry.Has[axis]) return;
    entry.Has[axis] = true;
    entry.Size[axis] = dim.GetAssigned();
}

void TFlowLayout::RestoreNatural() {
    if (Natural.empty()) return;
    std::unordered_map<const TLayout*, TNaturalSize> natural;
    // Swapping empties the member map, so records are used once at most and the coming passes
    // start with none.
    natural.swap(Natural);
    // In child order; members that left the flow (or died) keep what they have.
    for (auto& child : Children) {
        auto it = natural.find(child.get());
        // The same address isn't enough: the record must still refer to this very child, not to an
        // earlier layout at that address.
        if (it == natural.end() || it->second.Member.lock() != child) continue;
        const TNaturalSize& n = it->second;
        bool changed = false;
        for (int axis = 0; axis < 2; ++axis) {
            TLayoutDimension& dim = axis == 0 ? *child->GetWidth() : *child->GetHeight();
            if (n.Has[axis] && dim.GetAssigned() != n.Size[axis]) {
                dim.SetAssigned(n.Size[axis]);
                changed = true;
            }
        }
        if (changed) child->Arrange();
    }
}

// Resets the members, runs line passes until one completes, then takes the size that pass arrived
// at.
void TFlowLayout::Arrange() {
    // A member this flow stretched last time starts again from the size it had before, so that
    // its grown size never feeds the next measure (a narrowed flow shrinks it again).
    RestoreNatural();
    // Children that were never measured get a first size: control nodes their controls'
    // minimum sizes, the others the default item sizes.
    for (auto& child : Children) {
        TLayoutDimension& w = *child->GetWidth();
        TLayoutDimension& h = *child->GetHeight();
        // Controls go back to their minimum sizes on every arrangement, not just the first, which
        // undoes any earlier stretch without a record.
        if (auto* control = dynamic_cast<TControlLayout*>(child.get())) {
            w.SetAssigned(control->GetControlMinWidth());
            h.SetAssigned(control->GetControlMinHeight());
            control->Arrange();
            continue;
        }
        bool sized = false;
        // A measured size of 0 counts as not measured yet. Each dimension is tested alone, so a
        // child with a width but no height keeps its width.
        if (w.GetMeasured() == 0) {
            w.SetAssigned(DefaultItemWidth);
            sized = true;
        }
        if (h.GetMeasured() == 0) {
            h.SetAssigned(DefaultItemHeight);
            sized = true;
        }
        if (sized) child->Arrange();
    }

    const int32_t mx = Margins->GetHorzSum();
    const int32_t my = Margins->GetVertSum();
    const int32_t a = InnerSize(*Width, mx);
    const int32_t b = InnerSize(*Height, my);
    int32_t resW = a;
    int32_t resH = b;
    // A stretched member whose other size keeps changing must not hang the panel: the passes
    // are bounded, and the sizes of the last one stay. The last pass places every line to the
    // end even where a size changed, so that no member is left where an earlier arrangement put
    // it.
    LastPassCount = 0;
    // A pass that returns false has left some member with a new size; the next one breaks the
    // lines again from the sizes now measured. With the last flag set a pass can't fail, so the
    // loop ends with all lines placed.
    while (LastPassCount < MaxPasses) {
        ++LastPassCount;
        if (LinePass(a, b, resW, resH, LastPassCount == MaxPasses)) break;
    }
    Width->SetMeasured(mx + std::max(a, resW));
    Height->SetMeasured(my + std::max(b, resH));
}

// Breaks the members into lines and places them; false asks for another pass. The main axis runs
// along a line, the cross axis from line to line; Vertical swaps the two. resW and resH restart
// from the inner room each time, so an earlier pass leaves no trace in them.
bool TFlowLayout::LinePass(int32_t a, int32_t b, int32_t& resW, int32_t& resH, bool last) {
    auto mainSize = [this](const TLayout& c) {
        return Vertical ? c.GetHeight()->GetMeasured() : c.GetWidth()->GetMeasured();
    };
    auto crossSize = [this](const TLayout& c) {
        return Vertical ? c.GetWidth()->GetMeasured() : c.GetHeight()->GetMeasured();
    };

    resW = a;
    resH = b;
    int32_t& mainExtent = Vertical ? resH : resW;
    int32_t& crossExtent = Vertical ? resW : resH;
    // The line length is at least that of the longest member, so every member fits on a line by
    // itself. An auto flow with members 50, 40 and 100 and spacing 5 gets a limit of 100: the
    // first two share a line (95), the third starts another.
    for (auto& child : Children)
        mainExtent = std::max(mainExtent, mainSize(*child));
    const int64_t limit = mainExtent;

    std::vector<TChildLine> lines;
    TChildLine line;
    for (auto& child : Children) {
        const int32_t main = mainSize(*child);
        const bool empty = line.Members.empty();
        const int64_t need = int64_t{main} + line.Length + (empty ? 0 : ItemSpacing);
        // A line without members accepts the next one whatever its size, so no empty line is ever
        // stored.
        if (need > limit && !empty) {
            lines.push_back(std::move(line));
            line = TChildLine();
        }
        // Tested again because the break above may have just started a new line; Length holds the
        // gaps between members but none before the first.
        if (!line.Members.empty()) line.Length += ItemSpacing;
        line.Length += main;
        line.Thickness = std::max(line.Thickness, crossSize(*child));
        line.Members.push_back(child.get());
    }
    if (!line.Members.empty()) lines.push_back(std::move(line));

    int64_t across = 0;
    for (auto& l : lines)
        across += l.Thickness;
    // Spacing lies only between lines: thicknesses 20 and 30 with spacing 5 give 55. The test for
    // an empty list keeps the unsigned size() - 1 from wrapping.
    if (!lines.empty()) across += int64_t{LineSpacing} * static_cast<int64_t>(lines.size() - 1);
    crossExtent = std::max(crossExtent, static_cast<int32_t>(across));

    const bool backwards = Vertical ? RightToLeft : BottomToTop;
    // Lines are stacked without margins here; PlaceLine adds them. Going backwards in an extent of
    // 100, lines of 20 and 30 with spacing 5 take 80 to 100 and 45 to 75.
    int32_t p = backwards ? crossExtent : 0;
    for (auto& l : lines) {
        int32_t s = p;
        int32_t e = p + l.Thickness;
        if (backwards) {
            s = p - l.Thickness;
            e = p;
            p -= l.Thickness + LineSpacing;
        } else {
            p += l.Thickness + LineSpacing;
        }
        // The remaining lines are left alone on a failure, as the next pass computes and places
        // them all anew.
        if (!PlaceLine(l, s, e, resW, resH, last)) return false;
    }
    return true;
}

// Stretches and places the members of one line, which occupies s to e across. The extents must be
// final for the pass. False means that a member's size no longer matches the one its line was
// built from; with last set the result is always true.
bool TFlowLayout::PlaceLine(const TChildLine& line, int32_t s, int32_t e, int32_t resW, int32_t resH,
                            bool last) {
    auto mainDim = [this](TLayout& c) -> TLayoutDimension& {
        return Vertical ? *c.GetHeight() : *c.GetWidth();
    };
    auto crossDim = [this](TLayout& c) -> TLayoutDimension& {
        return Vertical ? *c.GetWidth() : *c.GetHeight();
    };
    auto mainAlignment = [this](TLayout& c) {
        return Vertical ? c.GetAlignment()->GetVert()->GetValue() : c.GetAlignment()->GetHorz()->GetValue();
    };
    auto crossAlignment = [this](TLayout& c) {
        return Vertical ? c.GetAlignment()->GetHorz()->GetValue() : c.GetAlignment()->GetVert()->GetValue();
    };
    const int32_t mainExtent = Vertical ? resH : resW;

    // Free space of the line goes to its stretched members, in shares of their sizes.
    std::vector<TLayout*> stretch;
    int64_t total = 0;
    for (TLayout* m : line.Members)
        if (mainAlignment(*m) == laStretch) {
            stretch.push_back(m);
            total += mainDim(*m).GetMeasured();
        }
    int64_t free = int64_t{mainExtent} - line.Length;
    // Without a positive total there are no sizes to share by, so stretched members of size 0 stay
    // as they are.
    if (free > 0 && total > 0) {
        for (size_t i = 0; i < stretch.size(); ++i) {
            TLayout& m = *stretch[i];
            const int32_t main = mainDim(m).GetMeasured();
            const int32_t crossBefore = crossDim(m).GetMeasured();
            RememberNatural(m, Vertical ? 1 : 0);
            // The last stretched member takes whatever is left, so rounding loses nothing. With
            // 100 free and sizes 30 and 60, the first gets a share of 33 and becomes 63, the
            // second gets 67 and becomes 127; together 190.
            if (i + 1 == stretch.size()) {
                mainDim(m).SetAssigned(static_cast<int32_t>(free + main));
            } else {
                // The total can reach 0 before the last member when the remaining ones have size
                // 0; the test avoids dividing by it.
                const int64_t share = total > 0 ? RoundHalfEvenDiv(free * main, total) : 0;
                mainDim(m).SetAssigned(static_cast<int32_t>(share + main));
                free -= share;
                total -= main;
            }
            m.Arrange();
            // The line's thickness was taken from the old cross size. The grown main size stays
            // assigned, so the next pass starts from it and usually finds less space to share out.
            if (crossDim(m).GetMeasured() != crossBefore && !last) return false;
        }
    }

    // Each direction flag serves either axis: RightToLeft orders the members of a horizontal flow
    // but the lines of a vertical one, and BottomToTop the reverse.
    const bool backwards = Vertical ? BottomToTop : RightToLeft;
    const int32_t mainStart = Vertical ? Margins->GetTop() : Margins->GetLeft();
    int32_t q = backwards ? mainExtent : 0;
    for (TLayout* m : line.Members) {
        const int32_t main = mainDim(*m).GetMeasured();
        int32_t pos;
        if (backwards) {
            // With an extent of 200, start margin 10 and spacing 5, a member of 60 goes to 150 and
            // a following one of 40 to 105, ending 5 short of the first.
            pos = q + mainStart - main;
            q -= main + ItemSpacing;
        } else {
            pos = q + mainStart;
            q += main + ItemSpacing;
        }
        if (Vertical)
            m->SetTop(pos);
        else
            m->SetLeft(pos);
    }

    const int32_t crossStart = Vertical ? Margins->GetLeft() : Margins->GetTop();
    for (TLayout* m : line.Members) {
        const int32_t c = crossDim(*m).GetMeasured();
        int32_t pos = Vertical ? m->GetLeft() : m->GetTop();
        bool failed = false;
        switch (crossAlignment(*m)) {
        case laStart: pos = s + crossStart; break;
        case laCenter:
            // For a line from 20 to 50, a member of 20 and a start margin of 10 this gives (20 +
            // 50 - 20) / 2 + 10 = 35.
            pos = static_cast<int32_t>(RoundHalfEvenDiv(int64_t{s} + e - c, 2)) + crossStart;
            break;
        case laEnd: pos = e + crossStart - c; break;
        case laStretch: {
            pos = s + crossStart;
            const int32_t mainBefore = mainDim(*m).GetMeasured();
            RememberNatural(*m, Vertical ? 0 : 1);
            // The member gets the thickness of its own line, not the whole cross extent of the
            // flow.
            crossDim(*m).SetAssigned(e - s);
            m->Arrange();
            // The positions along the line were set from the old main size, so a change makes them
            // stale. The result is held back until the member has its cross position.
            failed = mainDim(*m).GetMeasured() != mainBefore && !last;
            break;
        }
        default: break;
        }
        if (Vertical)
            m->SetLeft(pos);
        else
            m->SetTop(pos);
        if (failed) return false;
    }
    return true;
}

} // namespace ui
