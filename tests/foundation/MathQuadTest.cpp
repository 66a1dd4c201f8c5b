// The quad-precision arithmetic against the compiler's binary128 (__float128) as the oracle.

#include "foundation/ExactIntersect.h"
#include "foundation/VectorMath.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace foundation {
namespace {

using namespace mathtest;
using u128 = unsigned __int128;

// Exact: binary128 has the same bias and 112 stored bits after an implicit leading 1.
__float128 toF128(const TQuad& q) {
    // w[0] holds the sign in its top bit and a 15-bit exponent below it. w[1] to w[7] hold a
    // 112-bit fraction, highest word first, whose top bit is the explicit leading 1.
    u128 fraction = 0;
    for (int i = 1; i <= 7; ++i)
        fraction = (fraction << 16) | q.w[i];
    const u128 exponent = q.w[0] & 0x7FFF;
    // A zero with its sign bit set also comes back as plain 0.
    if (exponent == 0 && fraction == 0) return 0;
    const u128 mask112 = (u128(1) << 112) - 1;
    // Shifting left by one pushes the explicit leading 1 out of the 112 bits, and the mask drops
    // it. For 1.5 the fraction starts with binary 11, and only the second 1 is stored.
    const u128 bits = (u128(q.w[0] >> 15) << 127) | (exponent << 112) | ((fraction << 1) & mask112);
    __float128 r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

// Building the bits directly makes the power exact. 16383 + k must stay between 1 and 32766, which
// is not checked; k = -111 gives the exponent field 16272.
__float128 pow2(int k) {
    const u128 bits = u128(16383 + k) << 112;
    __float128 r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

__float128 absq(__float128 x) {
    return x < 0 ? -x : x;
}

// Stricter than a numeric comparison: the sign of a zero and the last fraction bit both count.
bool sameWords(const TQuad& a, const TQuad& b) {
    return std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

// The exponent is the biased one, so 16383 with empty fraction arguments gives 1. The fraction
// takes all of high and the lower 48 bits of low; the upper 16 bits of low are dropped.
TQuad makeQuad(int sign, int exponent, std::uint64_t high, std::uint64_t low) {
    TQuad q;
    q.w[0] = std::uint16_t((sign << 15) | exponent);
    high |= std::uint64_t(1) << 63; // the explicit leading bit
    for (int i = 0; i < 4; ++i)
        q.w[1 + i] = std::uint16_t(high >> (48 - 16 * i));
    for (int i = 0; i < 3; ++i)
        q.w[5 + i] = std::uint16_t(low >> (32 - 16 * i));
    return q;
}

// Draws quads of either sign whose power of two lies within spread of 2^0. A spread of 0 gives
// magnitudes from 1 up to, but not including, 2.
struct QuadRandom : MathRandom {
    std::uint64_t bits() { return engine(); }
    TQuad quad(int spread) {
        const int exponent = 16383 + int(uniform(-spread, spread));
        return makeQuad(int(bits() & 1), exponent, bits(), bits());
    }
};

TEST(MathQuad, RepresentationOfDoubles) {
    EXPECT_TRUE(sameWords(QuadFromDouble(1.0), {{16383, 0x8000, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(sameWords(QuadFromDouble(2.0), QuadTwo));
    EXPECT_TRUE(sameWords(QuadFromDouble(-1.5), {{0x8000 | 16383, 0xC000, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(sameWords(QuadFromDouble(0.0), QuadZero));
    EXPECT_TRUE(sameWords(QuadFromDouble(-0.0), QuadZero));
    EXPECT_TRUE(sameWords(QuadFromDouble(DBL_MIN / 4), QuadZero)) << "subnormal";
    EXPECT_TRUE(sameWords(QuadFromDouble(-DBL_TRUE_MIN), QuadZero));
    // The smallest normal double has the exponent field 1. Changing the bias from 1023 to 16383
    // adds 15360.
    EXPECT_EQ(QuadFromDouble(DBL_MIN).w[0], 1 + 15360);
    EXPECT_TRUE(std::isinf(double(toF128(QuadPlusInfinity))));
    EXPECT_LT(toF128(QuadMinusInfinity), 0);
}

// Every normal double survives the trip exactly, and its quad is exactly the same number.
TEST(MathQuad, DoublesRoundTripExactly) {
    QuadRandom rnd;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rnd.bits();
        // The range 1 to 2046 leaves out 0, used by zeros and subnormals, and 2047, used by
        // infinities and NaNs. The sign and the fraction stay random.
        const std::uint64_t field = 1 + bits % 2046; // a normal exponent
        bits = (bits & ~(std::uint64_t(0x7FF) << 52)) | (field << 52);
        const double x = std::bit_cast<double>(bits);
        const TQuad q = QuadFromDouble(x);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(QuadToDouble(q)), bits) << x;
        // The round trip alone would miss an error that both conversions share, so the quad is
        // also compared with binary128.
        ASSERT_TRUE(toF128(q) == __float128(x)) << x;
    }
    for (double x : {DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 1.0, -3.0})
        EXPECT_EQ(QuadToDouble(QuadFromDouble(x)), x);
}

TEST(MathQuad, ConversionToDoubleClampsAndTruncates) {
    // 2^1024 is the first power of two beyond the doubles. The clamp value 1e37 is far below
    // DBL_MAX, which still converts exactly, so a larger quad can give a smaller double.
    EXPECT_EQ(QuadToDouble(makeQuad(0, 16383 + 1024, 0, 0)), 1e37);
    EXPECT_EQ(QuadToDouble(makeQuad(1, 16383 + 5000, 0, 0)), -1e37);
    EXPECT_EQ(QuadToDouble(QuadPlusInfinity), 1e37);
    // 2^-1023 is half of the smallest normal double, so it becomes zero and loses its minus sign.
    const double tiny = QuadToDouble(makeQuad(1, 16383 - 1023, 0, 0));
    EXPECT_EQ(tiny, 0.0);
    EXPECT_FALSE(std::signbit(tiny)) << "below the range gives +0";
    // 1 + 2^-52 + 2^-53 + 2^-60 would round up; the conversion truncates.
    TQuad q = QuadAdd(QuadFromDouble(1 + 0x1p-52), QuadFromDouble(0x1p-53));
    q = QuadAdd(q, QuadFromDouble(0x1p-60));
    // Shows first that the quad holds all the bits, so a loss can only come from the conversion.
    // Rounding to nearest would give 1 + 2^-51.
    EXPECT_TRUE(toF128(q) == __float128(1 + 0x1p-52) + __float128(0x1p-53) + __float128(0x1p-60));
    EXPECT_EQ(QuadToDouble(q), 1 + 0x1p-52);
    // The cut goes toward zero for negative values too, not down to the next lower double.
    EXPECT_EQ(QuadToDouble(QuadNegate(q)), -(1 + 0x1p-52));
}

TEST(MathQuad, CompareTable) {
    const TQuad one = QuadFromDouble(1), two = QuadTwo, minusOne = QuadFromDouble(-1),
                minusTwo = QuadFromDouble(-2);
    // The rows cover a decision by sign, by exponent and, for 1.5 against 1, by fraction alone.
    // Between two negatives the larger magnitude is the smaller number.
    struct Case {
        TQuad a, b;
        int expected;
    } cases[] = {
        {one, two, -1},
        {two, one, 1},
        {one, one, 0},
        {minusOne, one, -1},
        {one, minusOne, 1},
        {minusOne, minusTwo, 1},
        {minusTwo, minusOne, -1},
        {minusTwo, minusTwo, 0},
        {QuadZero, one, -1},
        {QuadFromDouble(1.5), one, 1},
        {QuadFromDouble(-1.5), minusOne, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuadCompare(c.a, c.b), c.expected) << double(toF128(c.a)) << " vs " << double(toF128(c.b));
}

TEST(MathQuad, AdditionEdgeCases) {
    const TQuad one = QuadFromDouble(1);
    EXPECT_TRUE(sameWords(QuadSub(one, one), QuadZero));
    const TQuad x = makeQuad(1, 17000, 0x123456789ABCDEFull, 0xFEDCBA987654ull);
    EXPECT_TRUE(sameWords(QuadSub(x, x), QuadZero));
    EXPECT_TRUE(sameWords(QuadAdd(x, QuadNegate(x)), QuadZero));
    // 2^-120 lies 120 binary places below: the larger operand comes back unchanged.
    const TQuad small = makeQuad(0, 16383 - 120, 0, 0);
    // Both orders are tried, because the addition has to find the operand with the larger exponent
    // itself.
    EXPECT_TRUE(sameWords(QuadAdd(one, small), one));
    EXPECT_TRUE(sameWords(QuadAdd(small, one), one));
    // 2^-111 is the last bit of the fraction of 1.
    EXPECT_TRUE(toF128(QuadAdd(one, makeQuad(0, 16383 - 111, 0, 0))) == 1 + pow2(-111));
    // Cancellation down to the last bit is normalised exactly.
    const TQuad nearlyOne = QuadSub(one, makeQuad(0, 16383 - 100, 0, 0));
    EXPECT_TRUE(toF128(nearlyOne) == 1 - pow2(-100));
    const TQuad rest = QuadSub(one, nearlyOne);
    EXPECT_TRUE(toF128(rest) == pow2(-100));
    // One bit is left and must move up to the leading place. toF128 discards that place, so it
    // would not notice if the bit were missing.
    EXPECT_EQ(rest.w[1], 0x8000);
    EXPECT_TRUE(toF128(QuadAdd(QuadFromDouble(-3), QuadFromDouble(5))) == 2);
    EXPECT_TRUE(toF128(QuadAdd(QuadFromDouble(3), QuadFromDouble(-5))) == -2);
    // Overflow gives the infinity of the sign; cancellation below the range gives zero.
    const TQuad huge = makeQuad(1, 32766, 0, 0);
    // 32766 is the largest finite exponent field, and doubling needs 32767.
    EXPECT_TRUE(sameWords(QuadAdd(huge, huge), QuadMinusInfinity));
    // The difference is the last fraction bit alone. Normalising it would take 111 from an
    // exponent field of 1, which is below the range.
    const TQuad lowest = makeQuad(0, 1, 0, 1);
    EXPECT_TRUE(sameWords(QuadSub(lowest, makeQuad(0, 1, 0, 0)), QuadZero));
}

TEST(MathQuad, ProductAndQuotientEdgeCases) {
    EXPECT_TRUE(toF128(QuadMul(QuadFromDouble(3), QuadFromDouble(-5))) == -15);
    EXPECT_TRUE(toF128(QuadMul(QuadFromDouble(1.5), QuadFromDouble(1.5))) == 2.25);
    EXPECT_TRUE(toF128(QuadDiv(QuadFromDouble(10), QuadFromDouble(4))) == 2.5);
    const TQuad big = makeQuad(0, 30000, 0, 0);
    // The exponent fields give 30000 + 30000 - 16383 = 43617, beyond 32767. For the tiny operand
    // 3000 + 3000 - 16383 is negative, so the product falls to zero.
    EXPECT_TRUE(sameWords(QuadMul(big, big), QuadPlusInfinity));
    EXPECT_TRUE(sameWords(QuadMul(big, QuadNegate(big)), QuadMinusInfinity));
    const TQuad tiny = makeQuad(0, 3000, 0, 0);
    EXPECT_TRUE(sameWords(QuadMul(tiny, tiny), QuadZero));
    // Division by zero gives zero, not an infinity, so a caller must test the divisor if it
    // matters.
    EXPECT_TRUE(sameWords(QuadDiv(QuadFromDouble(7), QuadZero), QuadZero)) << "zero divisor";
    // A product with zero is zero, and stays harmless in later sums.
    const TQuad zeroProduct = QuadMul(QuadZero, makeQuad(0, 16383 + 4000, 0, 0));
    EXPECT_TRUE(sameWords(zeroProduct, QuadZero));
    EXPECT_TRUE(toF128(QuadAdd(zeroProduct, QuadFromDouble(3))) == 3);
    EXPECT_TRUE(sameWords(QuadMul(QuadNegate(QuadZero), QuadFromDouble(2)), QuadZero));
    const TQuad third = QuadDiv(QuadFromDouble(1), QuadFromDouble(-3));
    // The last fraction place of 1/3 is 2^-113, so the bound allows eight units of it.
    EXPECT_LT(absq(toF128(third) + 1 / __float128(3)), pow2(-110));
}

// Random operands against binary128: the truncating arithmetic stays within 2^-100 of the
// correctly rounded result (relative to the larger operand for sums).
TEST(MathQuad, AgreesWithBinary128) {
    QuadRandom rnd;
    const __float128 bound = pow2(-100);
    for (int i = 0; i < 5000; ++i) {
        // The wide spread often puts the exponents more than 112 apart, where a sum returns the
        // larger operand; the narrow one keeps most fractions overlapping.
        const int spread = i % 2 ? 300 : 60;
        const TQuad a = rnd.quad(spread), b = rnd.quad(i % 3 == 0 ? 0 : spread);
        const __float128 fa = toF128(a), fb = toF128(b);
        // Cancellation can make a sum tiny while the truncation error still follows the last place
        // of the larger operand, so sums are measured against that operand.
        const __float128 scale = absq(fa) > absq(fb) ? absq(fa) : absq(fb);
        ASSERT_LE(absq(toF128(QuadAdd(a, b)) - (fa + fb)), bound * scale) << i;
        ASSERT_LE(absq(toF128(QuadSub(a, b)) - (fa - fb)), bound * scale) << i;
        const __float128 product = fa * fb, quotient = fa / fb;
        ASSERT_LE(absq(toF128(QuadMul(a, b)) - product), bound * absq(product)) << i;
        ASSERT_LE(absq(toF128(QuadDiv(a, b)) - quotient), bound * absq(quotient)) << i;
        const int order = fa < fb ? -1 : (fa > fb ? 1 : 0);
        ASSERT_EQ(QuadCompare(a, b), order) << i;
    }
}

// The truncation rules restated as 128-bit integer arithmetic: the word-by-word operations must
// keep exactly these bits.
u128 fractionOf(const TQuad& q) {
    // Reads the fraction as one integer with the leading 1 at bit 111, so the value 1 gives 2^111.
    // The models below rely on that position.
    u128 f = 0;
    for (int i = 1; i <= 7; ++i)
        f = (f << 16) | q.w[i];
    return f;
}

// The reverse of fractionOf. Bits from 112 upwards are dropped silently, so the caller must bring
// the leading 1 to bit 111 and adjust the exponent first.
TQuad fromFraction(int sign, int exponent, u128 f) {
    TQuad q;
    q.w[0] = std::uint16_t((sign << 15) | exponent);
    for (int i = 7; i >= 1; --i, f >>= 16)
        q.w[i] = std::uint16_t(f);
    return q;
}

TQuad truncatedProduct(const TQuad& a, const TQuad& b) {
    u128 v = 0; // the columns 0..7: partial products whose word indices sum to 8 or less
    // Products with i + j above 8 are left out together with their carries, and that loss is part
    // of the result being pinned down. The unsigned 32-bit cast is needed because 0xFFFF * 0xFFFF
    // overflows a signed int.
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; i + j <= 8; ++j)
            v += u128(std::uint32_t(a.w[i]) * b.w[j]) << (16 * (8 - i - j));
    // The fractions multiply to a value in [1, 4), and the extra 1 assumes at least 2. For 1 * 1
    // the sum is 2^126, so bit 127 is clear, the exponent returns to 16383 and the fraction moves
    // up one place.
    int exponent = (a.w[0] & 0x7FFF) - 16383 + (b.w[0] & 0x7FFF) + 1;
    if (!(v >> 127)) {
        --exponent;
        v <<= 1;
    }
    return fromFraction((a.w[0] ^ b.w[0]) >> 15, exponent, v >> 16);
}

TQuad truncatedSum(TQuad a, TQuad b) {
    if ((b.w[0] & 0x7FFF) > (a.w[0] & 0x7FFF)) std::swap(a, b);
    const int exponent = a.w[0] & 0x7FFF, diff = exponent - (b.w[0] & 0x7FFF);
    // A shift of 112 or more leaves nothing of the smaller fraction.
    if (diff >= 112) return a;
    // The bits shifted out are lost before the sum or difference is formed; there are no guard
    // bits and no rounding.
    u128 lead = fractionOf(a), other = fractionOf(b) >> diff;
    int sign = a.w[0] >> 15;
    if ((a.w[0] >> 15) == (b.w[0] >> 15)) {
        const u128 sum = lead + other;
        // A carry into bit 112 costs the lowest bit. For 1.5 + 1.5 the sum is 3 * 2^111; halved,
        // with the exponent raised by one, it is 3.
        return sum >> 112 ? fromFraction(sign, exponent + 1, sum >> 1) : fromFraction(sign, exponent, sum);
    }
    // This happens only with equal exponents, since a shifted fraction is below 2^111 and lead is
    // not. The result then takes the sign of b.
    if (other > lead) {
        std::swap(lead, other);
        sign = b.w[0] >> 15;
    }
    u128 d = lead - other;
    if (d == 0) return QuadZero;
    int shift = 0;
    // Ends because d is not zero here; the early return above is what guarantees it.
    while (!((d << shift) >> 111))
        ++shift;
    return fromFraction(sign, exponent - shift, d << shift);
}

TEST(MathQuad, TruncationIsBitExact) {
    QuadRandom rnd;
    for (int i = 0; i < 5000; ++i) {
        // Exponents within 200 of the bias stay far from overflow and underflow, which the two
        // models do not handle.
        const TQuad a = rnd.quad(200), b = rnd.quad(i % 4 == 0 ? 0 : 200);
        ASSERT_TRUE(sameWords(QuadMul(a, b), truncatedProduct(a, b))) << i;
        ASSERT_TRUE(sameWords(QuadAdd(a, b), truncatedSum(a, b))) << i;
        ASSERT_TRUE(sameWords(QuadSub(a, b), truncatedSum(a, QuadNegate(b)))) << i;
        // Operands a few bits apart exercise the carry and the normalising shift.
        TQuad near = a;
        // Only the last word differs and the sign is flipped, so the sum keeps at most 16 bits and
        // must shift up by at least 96, or is exactly zero.
        near.w[7] ^= std::uint16_t(rnd.bits());
        near.w[0] ^= 0x8000;
        ASSERT_TRUE(sameWords(QuadAdd(a, near), truncatedSum(a, near))) << i;
    }
}

TEST(MathQuad, WordShifts) {
    std::uint16_t run[3] = {0x8001, 0x0003, 0xFFFF};
    // The first word is the highest. The low bit of 0x8001 enters the second word at the top,
    // which turns 0x0003 into 0x8001.
    QuadShiftRight(1, run, 3);
    EXPECT_EQ(run[0], 0x4000);
    EXPECT_EQ(run[1], 0x8001);
    EXPECT_EQ(run[2], 0xFFFF);
    // 17 is one whole word plus one bit: 0x8001 moves to the front and becomes 0x0002, then takes
    // the top bit of 0xFFFF to give 0x0003.
    QuadShiftLeft(17, run, 3);
    EXPECT_EQ(run[0], 0x0003);
    EXPECT_EQ(run[1], 0xFFFE);
    EXPECT_EQ(run[2], 0x0000);
    QuadShiftRight(32, run, 3);
    EXPECT_EQ(run[0], 0);
    EXPECT_EQ(run[2], 0x0003);
    QuadShiftLeft(48, run, 3);
    EXPECT_EQ(run[0] | run[1] | run[2], 0) << "a shift by the whole run clears it";
}

TEST(MathExactIntersect, DoublePathAndParallelLines) {
    TVec3d p{};
    // The diagonals of the unit square cross at (0.5, 0.5). Each z differs from the others and
    // from the argument 9, so the result shows which one was used.
    ASSERT_TRUE(Line2dIntersectExact({0, 0, 4}, {1, 1, 5}, {0, 1, 6}, {1, 0, 7}, 9, p));
    EXPECT_TRUE(Vec3dEquals(p, {0.5, 0.5, 4})) << "z from p1 on the double path";
    double sinSq = 0;
    ASSERT_TRUE(Line2dIntersectPairs({0, 0, 4}, {1, 1, 5}, {0, 1, 6}, {1, 0, 7}, p, sinSq));
    EXPECT_NEAR(sinSq, 1, 1e-15);

    EXPECT_FALSE(Line2dIntersectExact({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 3, 0}, 0, p)) << "det = 0";
    EXPECT_FALSE(Line2dIntersectExact({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 3, 0}, 0, p))
        << "zero-length pair";
    // A zero-length pair has no direction, so the squared sine is NaN. Comparisons with NaN are
    // false, which code that tests it against a limit must allow for.
    EXPECT_FALSE(Line2dIntersectPairs({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 3, 0}, p, sinSq));
    EXPECT_TRUE(std::isnan(sinSq));
    // Squared sine 1e-42: parallel.
    EXPECT_FALSE(Line2dIntersectExact({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e21, 2, 0}, 0, p));
}

TEST(MathExactIntersect, NearlyParallelLinesTakeTheQuadPath) {
    // y = 0 against the line through (0, 1) with slope 1e-15: squared sine 1e-30.
    TVec3d p{};
    double sinSq = 0;
    EXPECT_FALSE(Line2dIntersectPairs({0, 0, 3}, {1, 0, 3}, {0, 1, 0}, {1e15, 2, 0}, p, sinSq));
    EXPECT_NEAR(sinSq, 1e-30, 1e-44);
    ASSERT_TRUE(Line2dIntersectExact({0, 0, 3}, {1, 0, 3}, {0, 1, 0}, {1e15, 2, 0}, -2, p));
    // The second line is y = 1 + x / 1e15, which reaches y = 0 at x = -1e15. The tolerance of 1 is
    // a relative error of 1e-15.
    EXPECT_NEAR(p.x, -1e15, 1);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, -2) << "z from the argument on the quad path";
}

// Far from the origin and nearly parallel, the double evaluation loses many digits; the quad
// path matches a binary128 evaluation of the same formula to the last bits of a double.
TEST(MathExactIntersect, QuadPathAgreesWithBinary128WhereDoublesFail) {
    QuadRandom rnd;
    int doubleWorse = 0;
    for (int i = 0; i < 200; ++i) {
        // The squared sine is about eps squared, 1e-14 to 1e-12, which the double path already
        // refuses as nearly parallel.
        const double angle = rnd.uniform(0, 3), eps = rnd.uniform(1e-7, 1e-6);
        const TVec3d p1{1e5 + rnd.uniform(0, 1), 2e5 + rnd.uniform(0, 1), 0};
        const TVec3d p2{p1.x + 1000 * std::cos(angle), p1.y + 1000 * std::sin(angle), 0};
        const TVec3d p3{p1.x + rnd.uniform(-5, 5), p1.y + rnd.uniform(-5, 5), 0};
        const TVec3d p4{p3.x + 1000 * std::cos(angle + eps), p3.y + 1000 * std::sin(angle + eps), 0};

        // The reference: the same formula in binary128 on the same double-precision differences.
        const __float128 dx1 = p1.x - p2.x, dy1 = p2.y - p1.y, dx2 = p3.x - p4.x, dy2 = p4.y - p3.y;
        // Each line is written as dy * x + dx * y + constant = 0, with c and e as the constants,
        // and the pair is solved by determinants.
        const __float128 det = dx1 * dy2 - dy1 * dx2;
        const __float128 c = __float128(p1.y) * -dx1 - __float128(p1.x) * dy1;
        const __float128 e = __float128(p3.y) * -dx2 - __float128(p3.x) * dy2;
        const double refX = double((dx2 * c - dx1 * e) / det), refY = double((dy1 * e - dy2 * c) / det);

        TVec3d viaDouble{}, exact{};
        double sinSq = 0;
        ASSERT_FALSE(Line2dIntersectPairs(p1, p2, p3, p4, viaDouble, sinSq)) << "nearly parallel";
        ASSERT_TRUE(Line2dIntersectExact(p1, p2, p3, p4, 0, exact));
        const double magnitude = std::fabs(refX) + std::fabs(refY);
        // Four steps between neighbouring doubles at the size of the result. Near 3e5 one step is
        // 2^-34, about 5.8e-11, so tol is about 2.3e-10.
        const double tol = 4 * (std::nextafter(magnitude, 2 * magnitude) - magnitude);
        EXPECT_NEAR(exact.x, refX, tol) << i;
        EXPECT_NEAR(exact.y, refY, tol) << i;
        const double doubleError = std::fabs(viaDouble.x - refX) + std::fabs(viaDouble.y - refY);
        // Counted and not asserted for each pair, because rounding may by chance leave a single
        // double result close to the reference.
        if (doubleError > 1000 * tol) ++doubleWorse;
    }
    EXPECT_GT(doubleWorse, 150) << "the double evaluation should fail on most of these pairs";
}

} // namespace
} // namespace foundation
