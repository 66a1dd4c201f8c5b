// Contour outlines on a line canvas.
#include "geometry/ContourDrawing.h"

#include "foundation/Matrices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace geometry;

namespace {

// Turns the two canvas calls into short strings, so a whole drawing can be compared as one ordered
// list. The coordinates arrive as integers, so rounding has already been done by the drawing code.
struct RecordingLineCanvas : foundation::ICanvas {
    std::vector<std::string> calls;
    void MoveTo(std::int32_t x, std::int32_t y) override {
        calls.push_back("M" + std::to_string(x) + "," + std::to_string(y));
    }
    void LineTo(std::int32_t x, std::int32_t y) override {
        calls.push_back("L" + std::to_string(x) + "," + std::to_string(y));
    }
};

} // namespace

TEST(ContourDrawing, OneMoveAndLinePerSegmentThroughTheMatrixRoundedHalfToEven) {
    RegisterContourClasses();
    foundation::TOwned<TContours> set(foundation::TBaseObject::New<TContours>(nullptr));
    TContour* ring = set->AddContour();
    ring->AddPoint<TContourLineSegment>()->Position = {0.5, 1.5, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {2.5, 1.5, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {2.5, 3.49, 0};

    RecordingLineCanvas canvas;
    // The ring is closed: the third segment runs from the last vertex back to the first and ends
    // in "L0,2". A segment sends its own MoveTo even where the pen already stands, so three
    // vertices make six calls.
    DrawOnCanvas(*ring, canvas);
    // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"M0,2", "L2,2", "M2,2", "L2,3", "M2,3", "L0,2"}));

    // Through a matrix (shift by 10, 20; scale by 2): 0.5 -> 11, 1.5 -> 23, 2.5 -> 15, 3.49 -> 26.98.
    const TMat4d m = foundation::Mat4dMultiply(foundation::Mat4dMakeUniformScale(2),
                                               foundation::Mat4dMakeTranslation({10, 20, 0}));
    // The probe pins the order of the product: scaling comes first, 0.5 * 2 + 10 = 11. The other
    // order would give (0.5 + 10) * 2 = 21.
    const TVec3d probe = foundation::Vec3dTransformPoint({0.5, 1.5, 0}, m);
    ASSERT_DOUBLE_EQ(probe[0], 11);
    ASSERT_DOUBLE_EQ(probe[1], 23);
    canvas.calls.clear();
    DrawOnCanvas(*set, canvas, &m);
    EXPECT_EQ(canvas.calls,
              (std::vector<std::string>{"M11,23", "L15,23", "M15,23", "L15,27", "M15,27", "L11,23"}));

    // A second ring of the set is drawn after the first; a single segment draws one pair.
    TContour* second = set->AddContour();
    // -0.5 goes to 0 and -1.5 to -2. With one vertex the segment ends where it starts, and the
    // calls number 3 * 2 + 1 * 2 = 8.
    second->AddPoint<TContourLineSegment>()->Position = {-0.5, -1.5, 0};
    canvas.calls.clear();
    DrawOnCanvas(*set, canvas);
    ASSERT_EQ(canvas.calls.size(), 8u);
    EXPECT_EQ(canvas.calls[6], "M0,-2");
    EXPECT_EQ(canvas.calls[7], "L0,-2");
}
