/*
 * Keeps a set of tile patterns with shares, from which a pattern is drawn at random for a cell.
 * TRandomTilesPattern owns the list in Members, and each item links to a pattern it does not own.
 * Patterns come in through AddPattern, which checks that the tiles fit together, or from a file,
 * where an item first reads an ID and finds its pattern later. The set's tile info takes its data
 * from the first member, while its preview is drawn from all of them, so changes to the members
 * drop the stored previews.
 */
#include "catalogue/RandomPatterns.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "ui/Theme.h"

#include <QFont>
#include <QPainter>

#include <cmath>

namespace catalogue {

using foundation::TBaseObject;
using foundation::TChildAnswer;
using foundation::TClusterReadContext;
using foundation::TClusterWriteContext;
using foundation::TObject;

// ---------------------------------------------------------------------------------------------
// TRandomPatternItem

void TRandomPatternItem::Create(TObject* owner) {
    TBaseSceneObject::Create(owner);
    if (owner) foundation::JournalAdded(this);
}

void TRandomPatternItem::Unlink(TBaseObject* other) {
    // The pattern is going away or letting go, so the pointer is cleared before the base class
    // handles the rest of the link.
    if (other == Pattern) Pattern = nullptr;
    TBaseSceneObject::Unlink(other);
}

void TRandomPatternItem::SetPattern(TTilePattern* pattern) {
    if (pattern == Pattern) return;
    // The journal is told before the change, while the old pattern is still in place; setting the
    // same pattern again leaves no entry.
    foundation::JournalChanged(this);
    if (Pattern) TBaseObject::BreakLink(this, Pattern);
    Pattern = pattern;
    if (Pattern) TBaseObject::Link(this, Pattern);
}

void TRandomPatternItem::SetShare(double share) {
    if (share == Share) return;
    foundation::JournalChanged(this);
    Share = share;
}

void TRandomPatternItem::WriteClusters(TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        if (Pattern) context.Writer->WriteCardinal(tagRandomItemPattern, Pattern->ID);
        context.Writer->WriteDouble(tagRandomItemShare, Share);
    }
    TBaseSceneObject::WriteClusters(context);
}

int TRandomPatternItem::ReadCluster(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagRandomItemPattern:
        // The pattern may not have been read yet, so only its ID is kept and ResolvePattern runs
        // as a task of the assigner.
        PendingPatternID = context.Reader->GetCardinal();
        if (context.Assigner)
            context.Assigner->AddIdentorTask(
                this, foundation::MakeIdentorEvent<&TRandomPatternItem::ResolvePattern>(this));
        return foundation::rrHandled;
    case tagRandomItemShare: Share = context.Reader->GetDouble(); return foundation::rrHandled;
    }
    return TBaseSceneObject::ReadCluster(context);
}

void TRandomPatternItem::ResolvePattern(foundation::TIdentor& ids) {
    if (PendingPatternID == 0) return;
    TObject* found = nullptr;
    TTilePattern* pattern = nullptr;
    if (ids.TryGetObject(PendingPatternID, found)) pattern = dynamic_cast<TTilePattern*>(found);
    if (!pattern) {
        // A step replayed: the pattern keeps its ID in the tile set above.
        TBaseObject* top = this;
        // Climbs to the outermost owner, so that the search by ID covers the whole tree and not
        // just this list.
        while (top->BaseOwner())
            top = top->BaseOwner();
        pattern = dynamic_cast<TTilePattern*>(top->FindByID(PendingPatternID));
    }
    // Cleared whether or not the pattern was found, so a second call does nothing.
    PendingPatternID = 0;
    // A random set may not be a member of another one; AddPattern of the set keeps the same rule.
    // An item refused here stays without a pattern.
    if (pattern && !dynamic_cast<TRandomTilesPattern*>(pattern)) {
        Pattern = pattern;
        TBaseObject::Link(this, Pattern);
    }
}

// ---------------------------------------------------------------------------------------------
// TRandomPatternList

void TRandomPatternList::AddPatterns(const std::vector<TTilePattern*>& patterns) {
    // The share is taken from the number passed in, not the number accepted. If one of four is
    // refused, the other three keep 0.25 each and PickPattern gives the remainder to the first.
    for (TTilePattern* p : patterns)
        AddPattern(p, 1.0 / static_cast<double>(patterns.size()));
}

bool TRandomPatternList::AddPattern(TTilePattern* pattern, double share) {
    if (!pattern) return false;
    if (Count > 0) {
        TTilePattern* first = PatternAt(0);
        // Every member must have the width and height of the first, and the same tile may be in
        // the list only once. A first item without a pattern leaves nothing to compare with, so
        // the addition is refused.
        if (!first || first->TileInfo()->Width != pattern->TileInfo()->Width ||
            first->TileInfo()->Height != pattern->TileInfo()->Height || ContainsTile(pattern->TileInfo()))
            return false;
    }
    foundation::JournalChanged(this);
    auto* item = static_cast<TRandomPatternItem*>(AddNew(foundation::ClassOf<TRandomPatternItem>()));
    // Set directly and not through SetPattern, since the list's own change is already in the
    // journal; the link must therefore be made by hand.
    item->Pattern = pattern;
    TBaseObject::Link(item, pattern);
    item->Share = share;
    return true;
}

bool TRandomPatternList::ContainsTile(TTileInfo* tile) {
    for (int i = 0; i < Count; ++i)
        if (TTilePattern* p = PatternAt(i); p && p->TileInfo()->IsSameTile(tile)) return true;
    return false;
}

bool TRandomPatternList::ContainsPattern(TTilePattern* pattern) {
    return pattern && ContainsTile(pattern->TileInfo());
}

void TRandomPatternList::SetShare(int index, double share) {
    if (TRandomPatternItem* item = index >= 0 && index < Count ? Item(index) : nullptr) item->SetShare(share);
}

void TRandomPatternList::DeleteItem(int index) {
    if (index < 0 || index >= Count) return;
    foundation::JournalChanged(this);
    Delete(index);
}

// Takes the shares off a random number until it is used up. With shares 0.5, 0.3 and 0.2 a draw of
// 0.7 leaves 0.2, then -0.1, and so picks the second.
TTilePattern* TRandomPatternList::PickPattern() {
    if (Count == 0) return nullptr;
    double r = NextTileRandom();
    for (int i = 0; i < Count; ++i) {
        r -= ShareAt(i);
        if (!(r > 0.0)) return PatternAt(i);
    }
    // Reached when the shares add up to less than the draw, through rounding or because they were
    // set so; the first member takes the remainder.
    return PatternAt(0);
}

// ---------------------------------------------------------------------------------------------
// TRandomTilesPattern

namespace {

TBaseObject* ProvideRandomPreview(void* self, render::TItemInfo*, int size) {
    // The cast holds because both places that set this provider pass a TRandomTilesPattern as
    // self.
    return static_cast<TRandomTilesPattern*>(self)->RenderPreview(size);
}

} // namespace

void RandomPreviewGrid(int members, int size, int& columns, int& pitch, int& picture) {
    columns = static_cast<int>(std::lround(std::sqrt(static_cast<double>(members))));
    // Rounding can give too few columns: five members round to 2, and 2 * 2 < 5 makes it 3.
    if (columns * columns < members) ++columns;
    columns = std::max(columns, 1);
    pitch = (size - 1) / columns;
    picture = pitch;
    // Small cells would make the pictures unreadable, so they stay 16 wide and overlap instead.
    // With 16 members in 48 pixels the pitch is 47 / 4 = 11, which becomes (48 - 16) / 4 = 8; the
    // last picture starts at 24 and ends at 40.
    if (pitch <= 15) {
        pitch = (size - 16) / columns;
        picture = 16;
    }
}

void TRandomTilesPattern::AfterCreate() {
    TTilePattern::AfterCreate();
    Include(Members);
}

void TRandomTilesPattern::Create(TObject* owner) {
    TTilePattern::Create(owner);
    // Made before UpdateTileInfo, which reads its Count.
    Members = TBaseObject::New<TRandomPatternList>(this);
    UpdateTileInfo();
}

void TRandomTilesPattern::Destroy() {
    foundation::FreeAndNil(Members);
    TTilePattern::Destroy();
}

void TRandomTilesPattern::WriteClusters(TClusterWriteContext& context) {
    if (foundation::WritesChildren(context, this))
        context.Writer->WriteObject(context, Members, roleRandomMembers);
    TTilePattern::WriteClusters(context);
}

TChildAnswer TRandomTilesPattern::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleRandomMembers) {
        // The members about to be read change the picture, so stored previews no longer hold.
        DropPreviews();
        return Members;
    }
    return TTilePattern::SubObjectForTag(context, tag);
}

TTilePattern* TRandomTilesPattern::PickCellPattern() {
    return Members->PickPattern();
}

bool TRandomTilesPattern::AddPattern(TTilePattern* pattern, double share) {
    if (dynamic_cast<TRandomTilesPattern*>(pattern)) return false;
    bool added = Members->AddPattern(pattern, share);
    if (added) {
        // The tile info comes first, because the first member may replace its contents.
        UpdateTileInfo();
        DropPreviews();
    }
    return added;
}

void TRandomTilesPattern::RemoveItem(int index) {
    Members->DeleteItem(index);
    // Must come before the tile is replaced, as the previews are found through it.
    DropPreviews();
    if (Members->Count == 0) {
        // The last member is gone, and its size and other tile data go with it: a new, empty info
        // takes their place, so the next first member may set them again.
        foundation::FreeAndNil(Tile);
        Tile = TBaseObject::New<TPatternTileInfo>(this);
        Tile->TileName = EmptySetName;
        Tile->PreviewProvider = {&ProvideRandomPreview, this};
    }
}

void TRandomTilesPattern::UpdateTileInfo() {
    if (Members->Count == 0) {
        Tile->TileName = EmptySetName;
    } else if (Tile->TileName.empty() || Tile->TileName == EmptySetName) {
        if (TTilePattern* first = Members->PatternAt(0)) {
            Tile->Assign(first->TileInfo());
            Tile->TileName = SetNamePrefix + first->TileInfo()->TileName;
        }
    }
    // Set after Assign, so the set draws its own preview whatever was taken from the member.
    Tile->PreviewProvider = {&ProvideRandomPreview, this};
}

void TRandomTilesPattern::DropPreviews() {
    if (TPreviewsList* previews = Tile ? ItemPreviews(Tile) : nullptr) previews->Clear();
}

TPreviewBitmap* TRandomTilesPattern::RenderPreview(int size) {
    auto* bitmap = TBaseObject::New<TPreviewBitmap>(nullptr);
    bitmap->SetSize(size, size);
    bitmap->Image.fill(ui::ToQColor(ui::ThemeFaceColor));
    QPainter painter(&bitmap->Image);
    const int n = Members->Count;
    if (n == 0) {
        QFont font("Tahoma");
        font.setPointSize(24);
        painter.setFont(font);
        painter.setPen(QColor(192, 192, 192));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "?");
        return bitmap;
    }
    int columns = 1, pitch = 0, picture = 0;
    RandomPreviewGrid(n, size, columns, pitch, picture);
    for (int i = 0; i < n; ++i) {
        TTilePattern* member = Members->PatternAt(i);
        if (!member || picture <= 1) continue;
        // One pixel less than the cell, and drawn one pixel in, so a line of background shows
        // between pictures. At size 101 five members have a pitch of 33: the fifth is 32 wide and
        // starts at (34, 34).
        TPreviewBitmap* preview = GetPreview(member->TileInfo(), picture - 1);
        if (preview)
            painter.drawImage(QPoint(pitch * (i % columns) + 1, pitch * (i / columns) + 1), preview->Image);
    }
    return bitmap;
}

void RegisterRandomPatternClasses() {
    foundation::RegisterBaseClasses<TTilePattern, TRandomTilesPattern, TRandomPatternList,
                                    TRandomPatternItem>();
}

} // namespace catalogue
