/*
 * Pins the memory layout and the constants of the vector, matrix and box types, which code reading
 * them as raw component arrays depends on.
 */
#include "foundation/VectorTypes.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace foundation {
namespace {

TEST(MathTypes, LayoutsArePackedInDeclaredOrder) {
    EXPECT_EQ(offsetof(TVec3s, z), 8u);
    EXPECT_EQ(offsetof(TVec4d, w), 24u);
    // max follows the three doubles of min: 3 * 8 = 24.
    EXPECT_EQ(offsetof(TBox3d, max), 24u);
    TMat4d m = IdentityMat4d;
    m[3][0] = 5;
    const double* raw = &m.rows[0].x;
    EXPECT_EQ(raw[12], 5.0); // row 3 starts at the 13th double
    EXPECT_EQ(raw[15], 1.0);
    TVec3s arr[2] = {{1, 2, 3}, {4, 5, 6}};
    // Float 3 is the second vector's x only if array items have no padding between them.
    EXPECT_EQ((&arr[0].x)[3], 4.0f);
}

TEST(MathTypes, ConstantsHaveTheirValues) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(IdentityMat4d[i][j], i == j ? 1.0 : 0.0);
            EXPECT_EQ(IdentityMat4s[i][j], i == j ? 1.0f : 0.0f);
            EXPECT_EQ(ZeroMat4d[i][j], 0.0);
        }
    EXPECT_EQ(EmptyBox3d.min.y, 1e9);
    EXPECT_EQ(EmptyBox3d.max.z, -1e9);
    EXPECT_EQ(NegYAxis3d.y, -1.0);
    EXPECT_EQ(WAxis4s.w, 1.0f);
}

} // namespace
} // namespace foundation
