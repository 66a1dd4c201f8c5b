#include "geometry/BooleanEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace geometry;

namespace {

using Ring = std::vector<TPoint2d>;
using Region = std::vector<Ring>;

void Load(TBooleanEngine& e, int operand, const Region& region) {
    for (const Ring& r : region) {
        e.BeginRing(operand);
        for (const TPoint2d& p : r)
            e.AddVertex(p.x, p.y);
    }
}

TBooleanResult RunOp(const Region& a, const Region& b, TBooleanOperation op) {
    TBooleanEngine e;
    Load(e, TBooleanEngine::kA, a);
    Load(e, TBooleanEngine::kB, b);
    TBooleanResult r;
    e.Execute(op, 0, false, r);
    return r;
}

Ring Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
Ring Reversed(Ring r) {
    std::reverse(r.begin(), r.end());
    return r;
}

struct Case {
    const char* name;
    Region a, b;
    TBooleanOperation op;
    double area;
    int rings;
    int vertices;
    int negativeRings; // clockwise rings (holes)
};

class BooleanTable : public ::testing::TestWithParam<Case> {};

TEST_P(BooleanTable, AreaRingsVerticesOrientation) {
    const Case& c = GetParam();
    const TBooleanResult r = RunOp(c.a, c.b, c.op);
    EXPECT_NEAR(r.TotalArea(), c.area, 1e-9);
    EXPECT_EQ(static_cast<int>(r.rings.size()), c.rings);
    EXPECT_EQ(static_cast<int>(r.vertices.size()), c.vertices);
    int negative = 0;
    for (std::size_t i = 0; i < r.rings.size(); ++i)
        negative += r.SignedArea(i) < 0 ? 1 : 0;
    EXPECT_EQ(negative, c.negativeRings);
}

using Op = TBooleanOperation;
const Region kSq02 = {Rect(0, 0, 2, 2)};
const Region kSq13 = {Rect(1, 1, 3, 3)};
const Region kRight = {Rect(2, 0, 4, 2)};
const Region kInner = {Rect(0.5, 0.5, 1.5, 1.5)};
const Region kFar = {Rect(5, 5, 6, 6)};
const Region kFrame = {Rect(0, 0, 4, 4), Reversed(Rect(1, 1, 3, 3))};
const Region kBowTie = {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}; // touches itself at (1,1)

INSTANTIATE_TEST_SUITE_P(
    Cases, BooleanTable,
    ::testing::Values(Case{"overlap_add", kSq02, kSq13, Op::ADD, 7, 1, 8, 0},
                      Case{"overlap_sub", kSq02, kSq13, Op::SUB, 3, 1, 6, 0},
                      Case{"overlap_and", kSq02, kSq13, Op::AND, 1, 1, 4, 0},
                      Case{"overlap_xor", kSq02, kSq13, Op::XOR, 6, 2, 12, 1},
                      Case{"shared_add", kSq02, kRight, Op::ADD, 8, 1, 4, 0},
                      Case{"shared_and", kSq02, kRight, Op::AND, 0, 0, 0, 0},
                      Case{"shared_sub", kSq02, kRight, Op::SUB, 4, 1, 4, 0},
                      Case{"contained_sub", kSq02, kInner, Op::SUB, 3, 2, 8, 1},
                      Case{"contained_add", kSq02, kInner, Op::ADD, 4, 1, 4, 0},
                      Case{"contained_and", kSq02, kInner, Op::AND, 1, 1, 4, 0},
                      Case{"contained_xor", kSq02, kInner, Op::XOR, 3, 2, 8, 1},
                      Case{"disjoint_add", kSq02, kFar, Op::ADD, 5, 2, 8, 0},
                      Case{"disjoint_and", kSq02, kFar, Op::AND, 0, 0, 0, 0},
                      Case{"disjoint_xor", kSq02, kFar, Op::XOR, 5, 2, 8, 0},
                      Case{"nested_and_frame", kFrame, kSq02, Op::AND, 3, 1, 6, 0},
                      Case{"nested_add_into_hole", kFrame, {Rect(1.5, 1.5, 2.5, 2.5)}, Op::ADD, 13, 3, 12, 1},
                      Case{"nested_sub_hole", kFrame, kInner, Op::SUB, 11.25, 2, 12, 1},
                      Case{"bowtie_and", kBowTie, {Rect(0, 0, 2, 2)}, Op::AND, 2, 1, 6, 0},
                      Case{"empty_b_add", kSq02, {}, Op::ADD, 4, 1, 4, 0},
                      Case{"empty_b_and", kSq02, {}, Op::AND, 0, 0, 0, 0},
                      Case{"empty_a_add", {}, kSq02, Op::ADD, 4, 1, 4, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
