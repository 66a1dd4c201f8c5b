// The session's quick results (a ring clear of the kept boundary takes no operation) against the
// operation itself: the same objects, class by class, bit for bit.
#include "geometry/Contours.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

using Ring = std::vector<std::pair<double, double>>;

TOwned<TContours> Set(const std::vector<Ring>& rings) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    for (const Ring& r : rings) {
        TContour* ring = set->AddContour();
        for (auto [x, y] : r)
            ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
    }
    return set;
}

// The anchor room's shape (an L with a chamfer and a hole), scaled down, and a second room whose
// rings start where tiles lie to their left (the kept ring's first middle then meets tile rows).
std::vector<TOwned<TContours>> Rooms() {
    std::vector<TOwned<TContours>> rooms;
    rooms.push_back(Set({{{0, 0}, {42, 0}, {42, 22}, {27, 22}, {27, 36}, {4, 36}, {0, 32}},
                         {{10, 12}, {16, 12}, {16, 8}, {10, 8}}}));
    rooms.push_back(
        Set({{{30, 10}, {30, 30}, {0, 30}, {0, 0}, {30, 0}}, {{20, 15}, {20, 12}, {22, 12}, {22, 15}}}));
    return rooms;
}

// One random tile: a rotated rectangle or a 3- to 7-gon, either orientation, sometimes off the grid,
// with a vertex on an edge's line, a repeated vertex, a bare vertex or a line of another class, and
// marks, attributes, carried values and a group flag to be carried over.
TOwned<TContours> RandomTile(std::mt19937& rng, double extent) {
    std::uniform_real_distribution<double> u(0, 1);
    const double cx = -2 + u(rng) * (extent + 4), cy = -2 + u(rng) * (extent + 4);
    const double size = u(rng) < 0.2 ? 0.001 + u(rng) * 0.01 : 0.3 + u(rng) * 2.5;
    std::vector<std::pair<double, double>> pts;
    const int kind = static_cast<int>(u(rng) * 3);
    if (kind == 0) { // a rotated rectangle
        const double a = u(rng) * std::numbers::pi, w = size, h = size * (0.3 + u(rng));
        const double c = std::cos(a), s = std::sin(a);
        for (auto [du, dv] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
            pts.push_back({cx + c * du - s * dv, cy + s * du + c * dv});
    } else { // a 3- to 7-gon around the centre (angles in order: a simple ring)
        const int n = 3 + static_cast<int>(u(rng) * 5);
        const double a0 = u(rng) * 2 * std::numbers::pi;
        for (int k = 0; k < n; ++k) {
            const double a = a0 + 2 * std::numbers::pi * (k + 0.3 * u(rng)) / n,
                         r = size * (0.6 + 0.4 * u(rng));
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
    }
    if (kind == 2) { // on the grid of whole hundredths: tiles may touch the room's edges exactly
        for (auto& [x, y] : pts) {
            x = std::round(x * 100) / 100;
            y = std::round(y * 100) / 100;
        }
    }
    const double extra = u(rng);
    if (extra < 0.15) { // a vertex in the middle of an edge (merged away by the operation)
        const auto a = pts[0], b = pts[1];
        pts.insert(pts.begin() + 1, {(a.first + b.first) / 2, (a.second + b.second) / 2});
    } else if (extra < 0.2) { // a vertex repeated, or a hair apart (alike on the grid)
        pts.insert(pts.begin() + 2, {pts[1].first + (u(rng) < 0.5 ? 0 : 1e-12), pts[1].second});
    }
    if (u(rng) < 0.5) std::reverse(pts.begin(), pts.end());
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* ring = set->AddContour();
    ring->GroupFlag = u(rng) < 0.3 ? 1 : 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const double pick = u(rng);
        TContourPoint* v = pick < 0.05  ? ring->AddPoint<TContourPoint>()
                           : pick < 0.2 ? ring->AddPoint<TGLExContourLineSegment>()
                                        : ring->AddPoint<TContourLineSegment>();
        v->Position = {pts[k].first, pts[k].second, u(rng) < 0.1 ? 1.5 : 0.0};
        v->Carried = u(rng) < 0.3 ? u(rng) : 0.0;
        if (TContourSegment* s = v->AsSegment()) {
            s->Mark = u(rng) < 0.3 ? 1 : 0;
            s->SegmentAttribute = static_cast<std::uint8_t>(u(rng) * 8);
            s->SourceStart = {u(rng), u(rng), 0};
            s->SourceEnd = {u(rng), 0, u(rng)};
        }
    }
    return set;
}

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Object by object: the set's class and rings, each vertex's class, position (bits), carried
// value, mark, attribute, source points and ring links.
// The vertices of a ring name it, its set and their neighbours.
void ExpectLinkedTo(const TContours& set, int r) {
    const TContour* ring = set.GetContour(r);
    EXPECT_EQ(ring->Owner, &set);
    EXPECT_EQ(ring->OwnerSet(), &set);
    for (int k = 0; k < ring->Count; ++k) {
        const TContourPoint* v = ring->GetPoint(k);
        EXPECT_EQ(v->OwnerRing, ring);
        EXPECT_EQ(v->Owner, ring);
        EXPECT_EQ(v->OperandList, &set);
    }
}

std::string Differences(const TContours& got, const TContours& want) {
    if (foundation::ClassOfObject(&got) != foundation::ClassOfObject(&want)) return "set class";
    if (got.Count != want.Count)
        return "ring count " + std::to_string(got.Count) + " " + std::to_string(want.Count);
    for (int r = 0; r < got.Count; ++r) {
        const TContour* a = got.GetContour(r);
        const TContour* b = want.GetContour(r);
        const std::string at = "ring " + std::to_string(r);
        if (a->Count != b->Count) return at + " vertex count";
        if (a->GroupFlag != b->GroupFlag) return at + " group";
        if (a->Intersected != b->Intersected || a->SavedIntersected != b->SavedIntersected ||
            a->Inside != b->Inside)
            return at + " flags";
        for (int k = 0; k < a->Count; ++k) {
            const TContourPoint* p = a->GetPoint(k);
            const TContourPoint* q = b->GetPoint(k);
            const std::string v = at + " vertex " + std::to_string(k);
            if (foundation::ClassOfObject(p) != foundation::ClassOfObject(q)) return v + " class";
            for (int c = 0; c < 3; ++c)
                if (Bits(p->Position[c]) != Bits(q->Position[c])) return v + " position";
            if (Bits(p->Carried) != Bits(q->Carried) || p->Attribute != q->Attribute) return v + " carried";
            if (p->Next != a->GetPoint((k + 1) % a->Count) ||
                p->Prev != a->GetPoint((k + a->Count - 1) % a->Count))
                return v + " links";
            const TContourSegment* s = const_cast<TContourPoint*>(p)->AsSegment();
            const TContourSegment* t = const_cast<TContourPoint*>(q)->AsSegment();
            if (!s || !t) {
                if (s != t) return v + " segment";
                continue;
            }
            if (s->Mark != t->Mark || s->SegmentAttribute != t->SegmentAttribute || s->Kind != t->Kind)
                return v + " mark";
            for (int c = 0; c < 3; ++c)
                if (Bits(s->SourceStart[c]) != Bits(t->SourceStart[c]) ||
                    Bits(s->SourceEnd[c]) != Bits(t->SourceEnd[c]))
                    return v + " source points";
        }
    }
    return {};
}

// The plain operations while it lives: the second operand loaded anew every time.
class PlainOperations {
public:
    PlainOperations() : was_(KeepRepeatedOperands(false)) {}
    ~PlainOperations() { KeepRepeatedOperands(was_); }
    PlainOperations(const PlainOperations&) = delete;
    PlainOperations& operator=(const PlainOperations&) = delete;

private:
    bool was_;
};

// The flags of the set's rings and vertices, one after the other.
std::vector<std::uint32_t> Flags(const TContours& set) {
    std::vector<std::uint32_t> flags;
    for (int r = 0; r < set.Count; ++r) {
        const TContour* ring = set.GetContour(r);
        flags.push_back(ring->Flags);
        for (int k = 0; k < ring->Count; ++k)
            flags.push_back(ring->GetPoint(k)->Flags);
    }
    return flags;
}

TOwned<TContours> Copy(const TContours& set) {
    TOwned<TContours> copy(TBaseObject::New<TSimpleContours>(nullptr));
    copy->Assign(const_cast<TContours*>(&set));
    return copy;
}

} // namespace

// Random tiles against rooms kept in a session, as either operand, with and without a placing
// matrix and a result class: every result equals the operation's, and most tiles take the quick way.
TEST(SessionQuickPath, QuickResultsEqualTheOperationObjectByObject) {
    std::mt19937 rng(20261219);
    const TMat4d turn = foundation::Mat4dMakeTranslation(TVec3d{0.375, -0.25, 0});
    const foundation::TBaseClass& exClass = foundation::ClassOf<TExContours>();
    for (const TOwned<TContours>& room : Rooms()) {
        for (bool keptFirst : {false, true})
            for (const TMat4d* m : {static_cast<const TMat4d*>(nullptr), &turn}) {
                TBooleanSession session(*room, keptFirst, m);
                const PlainOperations plain;
                int operations = 0;
                for (int i = 0; i < 700; ++i) {
                    TOwned<TContours> tile = RandomTile(rng, 42);
                    for (auto op : {TBooleanOperation::AND, TBooleanOperation::SUB}) {
                        const foundation::TBaseClass* cls = i % 5 == 0 ? &exClass : nullptr;
                        TOwned<TContours> got(session.Apply(*tile, op, 0, cls, m));
                        TOwned<TContours> want(keptFirst ? room->BooleanOp(op, tile.get(), cls, m)
                                                         : tile->BooleanOp(op, room.get(), cls, m));
                        ++operations;
                        const std::string diff = Differences(*got, *want);
                        ASSERT_TRUE(diff.empty())
                            << diff << " at tile " << i << " op " << static_cast<int>(op) << " kept first "
                            << keptFirst << " matrix " << (m != nullptr);
                    }
                }
                // The kept set first takes the quick way for AND only.
                const std::size_t quickOps = keptFirst ? operations / 2 : operations;
                EXPECT_GT(session.QuickResults(), quickOps / 3) << keptFirst;
                EXPECT_LT(session.QuickResults(), quickOps) << keptFirst;
            }
    }
}

// Marks of shared pieces and self-intersection are the operation's business: a tile clear of the
// boundary still gives the same objects with any mark mode, and with self-intersection asked for.
TEST(SessionQuickPath, MarkModesAndSelfIntersectionGiveTheOperationsResult) {
    TOwned<TContours> room = std::move(Rooms()[0]);
    TOwned<TContours> tile = Set({{{20, 4}, {22, 4}, {22, 6}, {20, 6}}});
    static_cast<TContourSegment*>(tile->GetContour(0)->GetPoint(2))->Mark = 1;
    TBooleanSession session(*room);
    const PlainOperations plain;
    for (std::uint8_t mode : {0, 1, 2})
        for (bool self : {false, true}) {
            TOwned<TContours> got(session.Apply(*tile, TBooleanOperation::AND, mode, nullptr, nullptr, self));
            TOwned<TContours> want(
                tile->BooleanOpMarked(TBooleanOperation::AND, room.get(), mode, nullptr, nullptr, self));
            EXPECT_EQ(Differences(*got, *want), "") << int(mode) << self;
            EXPECT_DOUBLE_EQ(got->ContoursTotalArea(), 4.0);
        }
    EXPECT_EQ(session.QuickResults(), 3u);
}

// The item arrays of freed rings and sets serve the next ones: a list taking them starts with
// empty entries of the capacity it asked for, grows past the kept size, and gives them back.
TEST(SessionQuickPath, SpareItemArraysServeTheNextListsAsNew) {
    for (int round = 0; round < 3; ++round) {
        std::vector<TOwned<TContours>> sets;
        for (int i = 0; i < 40; ++i) {
            TOwned<TContours> set = Set({{{0, 0}, {1, 0}, {1, 1}}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}});
            TContour* ring = set->GetContour(1);
            ring->Clear(); // frees the vertices and gives the arrays up
            EXPECT_EQ(ring->Count, 0);
            EXPECT_EQ(ring->Capacity, 0);
            ring->SetCapacity(3 + i % 5);
            ASSERT_EQ(ring->Capacity, 3 + i % 5);
            ASSERT_EQ(ring->Items.size(), static_cast<std::size_t>(ring->Capacity));
            for (int k = 0; k < ring->Capacity; ++k) {
                EXPECT_EQ(ring->Items[static_cast<std::size_t>(k)], nullptr);
                EXPECT_EQ(ring->Data[static_cast<std::size_t>(k)], nullptr);
            }
            for (int k = 0; k < 100; ++k) // beyond what the spare store keeps
                ring->AddPoint<TContourLineSegment>()->Position = {k * 0.01, k * k * 0.001, 0};
            EXPECT_EQ(ring->Count, 100);
            EXPECT_EQ(ring->GetPoint(99)->Next, ring->GetPoint(0));
            EXPECT_EQ(set->GetContour(0)->Count, 3);
            sets.push_back(std::move(set));
        }
        sets.clear(); // every array goes back to the store or to the heap
    }
}

// Sets the quick answer leaves to the operation (a vertex off the coordinate range or not a number,
// two rings, a ring of two vertices, no ring) and a ring with a bare vertex of another class, which
// it takes: the results stay the operation's, classes included.
TEST(SessionQuickPath, RingsItCannotTakeGoToTheOperation) {
    TOwned<TContours> room = std::move(Rooms()[0]);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TOwned<TContours>> tiles;
    tiles.push_back(Set({{{20, 4}, {22, 4}, {22, nan}, {20, 6}}}));
    tiles.push_back(Set({{{20, 4}, {1e12, 4}, {22, 6}, {20, 6}}}));
    tiles.push_back(Set({{{20, 4}, {22, 4}, {22, 6}, {20, 6}}, {{30, 4}, {32, 4}, {32, 6}}}));
    tiles.push_back(Set({{{20, 4}, {22, 4}}}));
    tiles.push_back(Set({}));
    TOwned<TContours> spline = Set({{{20, 4}, {22, 4}, {22, 6}, {20, 6}}});
    TContourPoint* bare =
        spline->GetContour(0)->InsertPointOfClass(foundation::ClassOf<TContourSplinePoint>(), 1);
    bare->Position = {21, 3.5, 0};
    tiles.push_back(std::move(spline));
    TBooleanSession session(*room);
    const PlainOperations plain;
    for (const TOwned<TContours>& tile : tiles)
        for (auto op : {TBooleanOperation::AND, TBooleanOperation::SUB}) {
            TOwned<TContours> got(session.Apply(*tile, op));
            TOwned<TContours> want(tile->BooleanOp(op, room.get()));
            EXPECT_EQ(Differences(*got, *want), "");
        }
    EXPECT_EQ(session.QuickResults(), 2u); // the ring with the spline point, AND and SUB
}

// A set the journal does not follow takes the result of ApplyBooleanOp as a copy of BooleanOp's
// result would make it, object for object and flag for flag, whether its rings come through
// whole (and stay) or not: random tiles of every kind, as many rings of one set, against a room
// and against other tiles, for every operation, with and without the self-intersection pass and a
// matrix.
TEST(SessionQuickPath, ApplyBooleanOpGivesWhatACopyOfTheResultGives) {
    std::mt19937 rng(20261224);
    const TMat4d shift = foundation::Mat4dMakeTranslation(TVec3d{0.375, -0.25, 0});
    TOwned<TContours> room = std::move(Rooms()[0]);
    int kept = 0;
    for (int i = 0; i < 40; ++i) {
        TOwned<TContours> a(TBaseObject::New<TSimpleContours>(nullptr));
        TOwned<TContours> b(TBaseObject::New<TSimpleContours>(nullptr));
        for (int k = 0; k < 6; ++k)
            for (TContours* set : {a.get(), b.get()}) {
                TOwned<TContours> tile = RandomTile(rng, 42);
                set->AddContour()->Assign(tile->GetContour(0));
            }
        // Half the time on the grid already (an earlier result): its rings can stay.
        if (i % 2) a->ApplyBooleanOp(TBooleanOperation::ADD, nullptr);
        for (auto op : {TBooleanOperation::ADD, TBooleanOperation::SUB, TBooleanOperation::AND,
                        TBooleanOperation::XOR, TBooleanOperation::COL})
            for (const TContours* other : {room.get(), b.get()})
                for (bool self : {false, true})
                    for (const TMat4d* m : {static_cast<const TMat4d*>(nullptr), &shift}) {
                        TOwned<TContours> got = Copy(*a), want = Copy(*a);
                        const std::vector<foundation::TObject*> before(got->Items.begin(),
                                                                       got->Items.begin() + got->Count);
                        got->ApplyBooleanOp(op, other, m, self);
                        {
                            const PlainOperations plain;
                            TOwned<TContours> result(want->BooleanOp(op, other, nullptr, m, self));
                            want->Assign(result.get());
                        }
                        const std::string diff = Differences(*got, *want);
                        ASSERT_TRUE(diff.empty()) << diff << " at " << i << " op " << static_cast<int>(op);
                        ASSERT_EQ(Flags(*got), Flags(*want)) << i << " op " << static_cast<int>(op);
                        for (int r = 0; r < got->Count; ++r) {
                            ExpectLinkedTo(*got, r);
                            kept += std::find(before.begin(), before.end(),
                                              got->Items[static_cast<std::size_t>(r)]) != before.end();
                        }
                    }
    }
    EXPECT_GT(kept, 400); // rings that stayed
}

// A second operand that repeats is kept loaded, and loaded anew when it changes: a vertex moved,
// its carried value or mark changed, a vertex or ring put in or taken out, a vertex of another
// class or another object in the same place, another matrix, and the set freed and another one
// made (in its place, as the pool gives it back). Every result is the plain operation's.
TEST(SessionQuickPath, RepeatedSecondOperandFollowsItsChangesAndItsEnd) {
    std::mt19937 rng(7);
    std::vector<TOwned<TContours>> tiles;
    for (int i = 0; i < 12; ++i)
        tiles.push_back(RandomTile(rng, 42));
    TOwned<TContours> room = std::move(Rooms()[0]);
    const TMat4d shift = foundation::Mat4dMakeTranslation(TVec3d{0.5, 0.25, 0});
    const foundation::TMat4s shiftSingle = foundation::Mat4dToMat4s(shift);
    const TMat4d* matrix = nullptr;
    auto check = [&](const char* what) {
        const std::size_t usesBefore = KeptOperandUses();
        const foundation::TMat4s* single = matrix ? &shiftSingle : nullptr;
        for (const TOwned<TContours>& tile : tiles)
            for (auto op : {TBooleanOperation::AND, TBooleanOperation::SUB, TBooleanOperation::XOR}) {
                TOwned<TContours> got(tile->BooleanOp(op, room.get(), nullptr, matrix));
                TOwned<TContours> marked(tile->BooleanOpMarked(op, room.get(), 2, nullptr, single));
                TOwned<TContours> applied = Copy(*tile);
                applied->ApplyBooleanOp(op, room.get(), matrix);
                const PlainOperations plain;
                TOwned<TContours> want(tile->BooleanOp(op, room.get(), nullptr, matrix));
                TOwned<TContours> wantMarked(tile->BooleanOpMarked(op, room.get(), 2, nullptr, single));
                TOwned<TContours> wantApplied = Copy(*tile);
                wantApplied->ApplyBooleanOp(op, room.get(), matrix);
                ASSERT_EQ(Differences(*got, *want), "") << what;
                ASSERT_EQ(Differences(*marked, *wantMarked), "") << what;
                ASSERT_EQ(Differences(*applied, *wantApplied), "") << what;
            }
        // The operand was kept for all but the first few operations after each change.
        EXPECT_GT(KeptOperandUses() - usesBefore, tiles.size() * 3 * 3 / 2) << what;
    };
    check("as made");
    TContour* outer = room->GetContour(0);
    outer->GetPoint(2)->Position.x += 3.0; // written directly: no one is told
    check("a vertex moved");
    outer->GetPoint(3)->Carried = 0.25;
    check("a carried value");
    static_cast<TContourSegment*>(outer->GetPoint(1))->Mark = 1;
    check("a mark");
    outer->Delete(4);
    check("a vertex taken out");
    outer->InsertPointOfClass(foundation::ClassOf<TContourLineSegment>(), 4)->Position = {20, 36, 0};
    check("a vertex put in");
    {
        const TVec3d at = outer->GetPoint(1)->Position;
        outer->Delete(1);
        outer->InsertPointOfClass(foundation::ClassOf<TGLExContourLineSegment>(), 1)->Position = at;
    }
    check("a vertex of another class");
    {
        const TVec3d at = outer->GetPoint(1)->Position;
        outer->Delete(1);
        outer->InsertPointOfClass(foundation::ClassOf<TGLExContourLineSegment>(), 1)->Position = at;
    }
    check("another vertex in the same place");
    room->GetContour(1)->GroupFlag = 1;
    check("a group flag");
    TContour* extra = room->AddContour();
    for (auto [x, y] : {std::pair{30.0, 2.0}, {34.0, 2.0}, {34.0, 6.0}})
        extra->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
    check("a ring put in");
    room->Delete(1);
    check("a ring taken out");
    matrix = &shift;
    check("another matrix");
    matrix = nullptr;
    check("no matrix");
    const TContours* old = room.get();
    room.reset();
    room = Set({{{-5, -5}, {30, -5}, {30, 20}, {-5, 20}}});
    if (room.get() == old) SUCCEED() << "the new set took the old one's place";
    check("another set");
    room.reset();
    room = std::move(Rooms()[1]);
    check("a third set");
}
