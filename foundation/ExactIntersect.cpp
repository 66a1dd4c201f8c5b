/*
 * Intersects two lines, each given by a pair of points, first in doubles and, when the lines are
 * nearly parallel, again in a software 128-bit format. A number there is eight 16-bit words: sign
 * and 15-bit exponent in w[0], then a 112-bit fraction with its leading 1 stored. Addition and
 * multiplication truncate, turn underflow into zero and overflow into infinity, and hand back
 * normalised fractions that the next operation relies on. Division is built on them through a
 * reciprocal.
 */
#include "foundation/ExactIntersect.h"

#include "foundation/VectorGeometry.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <utility>

namespace foundation {

namespace {

constexpr int fractionWords = 7;
constexpr int fractionBits = 16 * fractionWords; // 112
// A stored exponent e scales a fraction in [1, 2) by 2^(e - 16383), so 1.0 has exponent 16383 and
// w[1] = 0x8000.
constexpr int exponentBias = 16383;
constexpr int exponentInfinite = 32767;
// Bias difference between the quad and the double exponent (16383 - 1023).
constexpr int doubleRebias = 15360;

int exponentOf(const TQuad& q) {
    return q.w[0] & 0x7FFF;
}
int signOf(const TQuad& q) {
    return q.w[0] >> 15;
}
bool leadingBitSet(const TQuad& q) {
    return (q.w[1] & 0x8000) != 0;
}
// Decided by the exponent alone; the fraction is not looked at.
bool isInfinite(const TQuad& q) {
    return exponentOf(q) == exponentInfinite;
}
// Zero, or any value whose fraction has lost its leading bit: it has no magnitude.
bool isZero(const TQuad& q) {
    return !isInfinite(q) && !leadingBitSet(q);
}

TQuad infinityOf(int sign) {
    return sign ? QuadMinusInfinity : QuadPlusInfinity;
}

// The exponent must already lie in 0..32767, since a larger one would run into the sign bit.
// Callers check the range first.
TQuad compose(int sign, int exponent, const std::uint16_t* fraction) {
    TQuad q;
    q.w[0] = std::uint16_t((sign << 15) | exponent);
    for (int i = 0; i < fractionWords; ++i)
        q.w[i + 1] = fraction[i];
    return q;
}

// -1, 0 or 1 comparing two fractions from the most significant word.
int compareFractions(const std::uint16_t* a, const std::uint16_t* b) {
    for (int i = 0; i < fractionWords; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Gives 16 * count when all words are zero, which QuadAdd tests for.
int leadingZeroBits(const std::uint16_t* words, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (words[i] == 0) {
            n += 16;
            continue;
        }
        return n + std::countl_zero(words[i]);
    }
    return n;
}

} // namespace

void QuadShiftRight(int n, std::uint16_t* words, int count) {
    if (n <= 0) return;
    const int wordShift = n / 16, bitShift = n % 16;
    // Runs from the last word down because each word is built from words at its own or lower
    // indexes, which must still hold their old values. With n = 20, word 3 becomes words[2] >> 4 |
    // words[1] << 12.
    for (int i = count - 1; i >= 0; --i) {
        const int src = i - wordShift;
        unsigned v = src >= 0 ? unsigned(words[src]) >> bitShift : 0u;
        if (bitShift && src - 1 >= 0) v |= unsigned(words[src - 1]) << (16 - bitShift);
        words[i] = std::uint16_t(v);
    }
}

void QuadShiftLeft(int n, std::uint16_t* words, int count) {
    if (n <= 0) return;
    const int wordShift = n / 16, bitShift = n % 16;
    // The opposite direction to the right shift: here the sources are at the same or higher
    // indexes.
    for (int i = 0; i < count; ++i) {
        const int src = i + wordShift;
        unsigned v = src < count ? unsigned(words[src]) << bitShift : 0u;
        if (bitShift && src + 1 < count) v |= unsigned(words[src + 1]) >> (16 - bitShift);
        words[i] = std::uint16_t(v);
    }
}

TQuad QuadFromDouble(double x) {
    // Subnormals have no leading 1 to store, so they become zero, as does -0.0.
    if (std::fabs(x) < DBL_MIN) return QuadZero;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int sign = int(bits >> 63);
    // For 1.0 this is 1023 + 15360 = 16383.
    const int exponent = int((bits >> 52) & 0x7FF) + doubleRebias;
    // The 53-bit significand with its leading 1 at the top of 64 bits, then zeros.
    const std::uint64_t top = ((bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52)) << 11;
    const std::uint16_t fraction[fractionWords] = {std::uint16_t(top >> 48),
                                                   std::uint16_t(top >> 32),
                                                   std::uint16_t(top >> 16),
                                                   std::uint16_t(top),
                                                   0,
                                                   0,
                                                   0};
    return compose(sign, exponent, fraction);
}

double QuadToDouble(const TQuad& q) {
    const int exponent = exponentOf(q) - doubleRebias;
    // Beyond the range of a double the result is a large finite number, not an infinity. Values
    // that would be subnormal become 0 on the next line.
    if (exponent >= 2047) return signOf(q) ? -1e37 : 1e37;
    if (exponent <= 0) return 0.0;
    const std::uint64_t top = (std::uint64_t(q.w[1]) << 48) | (std::uint64_t(q.w[2]) << 32) |
                              (std::uint64_t(q.w[3]) << 16) | std::uint64_t(q.w[4]);
    // Drops the low 11 of the top 64 bits without rounding and masks off the leading 1, which a
    // double does not store.
    const std::uint64_t mantissa = (top >> 11) & ((std::uint64_t(1) << 52) - 1);
    const std::uint64_t bits = (std::uint64_t(signOf(q)) << 63) | (std::uint64_t(exponent) << 52) | mantissa;
    return std::bit_cast<double>(bits);
}

TQuad QuadNegate(const TQuad& q) {
    TQuad r = q;
    r.w[0] ^= 0x8000;
    return r;
}

int QuadCompare(const TQuad& a, const TQuad& b) {
    const int sa = signOf(a), sb = signOf(b);
    if (sa != sb) return sa ? -1 : 1;
    int magnitude;
    // With normalised fractions a larger exponent means a larger magnitude, so fractions matter
    // just for equal exponents. For negative numbers the result is turned round.
    if (exponentOf(a) != exponentOf(b))
        magnitude = exponentOf(a) > exponentOf(b) ? 1 : -1;
    else
        magnitude = compareFractions(&a.w[1], &b.w[1]);
    return sa ? -magnitude : magnitude;
}

// Aligns the operand with the smaller exponent to the other, then adds or subtracts fractions
// depending on the signs.
TQuad QuadAdd(const TQuad& a, const TQuad& b) {
    const TQuad* lead = &a;
    const TQuad* other = &b;
    if (exponentOf(b) > exponentOf(a)) {
        lead = &b;
        other = &a;
    }
    const int diff = exponentOf(*lead) - exponentOf(*other);
    // The smaller operand would be shifted out completely.
    if (diff >= fractionBits) return *lead;
    std::uint16_t lf[fractionWords], of[fractionWords];
    for (int i = 0; i < fractionWords; ++i) {
        lf[i] = lead->w[i + 1];
        of[i] = other->w[i + 1];
    }
    QuadShiftRight(diff, of, fractionWords); // truncating: the bits shifted out are lost
    int sign = signOf(*lead);
    int exponent = exponentOf(*lead);
    std::uint16_t r[fractionWords];
    if (signOf(a) == signOf(b)) {
        unsigned carry = 0;
        for (int i = fractionWords - 1; i >= 0; --i) {
            const unsigned s = unsigned(lf[i]) + of[i] + carry;
            r[i] = std::uint16_t(s);
            carry = s >> 16;
        }
        // The carry is the new leading bit, put back after the shift. For 1 + 1, 0x8000 + 0x8000
        // leaves 0 with a carry, giving 0x8000 with exponent 16384, which is 2.
        if (carry) {
            ++exponent;
            QuadShiftRight(1, r, fractionWords);
            r[0] |= 0x8000;
            if (exponent >= exponentInfinite) return infinityOf(sign);
        }
        return compose(sign, exponent, r);
    }
    // The fraction to subtract can be the larger one just when nothing was shifted; otherwise its
    // top bit is clear while the leading one's is set. Swapping keeps the subtraction from going
    // negative.
    if (diff == 0) {
        const int order = compareFractions(lf, of);
        if (order == 0) return QuadZero; // exact cancellation
        if (order < 0) {
            for (int i = 0; i < fractionWords; ++i)
                std::swap(lf[i], of[i]);
            sign = signOf(*other);
        }
    }
    unsigned borrow = 0;
    for (int i = fractionWords - 1; i >= 0; --i) {
        const unsigned d = unsigned(lf[i]) - of[i] - borrow;
        r[i] = std::uint16_t(d);
        // A negative difference wraps round in unsigned arithmetic and leaves bit 16 set, which is
        // the borrow.
        borrow = (d >> 16) & 1u;
    }
    // Subtraction can clear leading bits, so the fraction is moved back up. For 1.5 - 1, 0xC000 -
    // 0x8000 = 0x4000 needs one shift, and the exponent drops to 16382, which is 0.5.
    const int shift = leadingZeroBits(r, fractionWords);
    if (shift >= fractionBits) return QuadZero;
    QuadShiftLeft(shift, r, fractionWords);
    exponent -= shift;
    if (exponent <= 0) return QuadZero;
    return compose(sign, exponent, r);
}

TQuad QuadSub(const TQuad& a, const TQuad& b) {
    return QuadAdd(a, QuadNegate(b));
}

TQuad QuadMul(const TQuad& a, const TQuad& b) {
    const int sign = signOf(a) ^ signOf(b);
    // A zero operand (whose exponent would otherwise survive into a fraction-less result) gives
    // zero; an infinite one gives infinity.
    if (isZero(a) || isZero(b)) return QuadZero;
    if (isInfinite(a) || isInfinite(b)) return infinityOf(sign);
    const int ea = exponentOf(a) - exponentBias;
    // The product of two fractions in [1, 2) lies in [1, 4). The extra 1 assumes the upper half
    // [2, 4) and is taken back below when the top bit turns out clear.
    const int k = exponentOf(b) + 1;
    // A sum of exactly 32767 passes, because normalising may still lower it; the test after that
    // step catches the rest.
    if (ea > exponentInfinite - k) return infinityOf(sign);
    int exponent = ea + k;
    if (exponent <= 0) return QuadZero;
    // Word i (1..7) of a times word j of b belongs to column i + j - 1, its high half to the
    // column above. Only columns 0..7 are formed: products of the lower columns are never made,
    // so the product is truncated. Each column sums its whole 32-bit products; the carry pass
    // then moves every high half up.
    std::uint64_t column[8];
    column[0] = 0;
    for (int c = 1; c <= 7; ++c) {
        std::uint64_t sum = 0;
        // The 32-bit cast is needed: two uint16_t would be promoted to int, which 0xFFFF * 0xFFFF
        // overflows. At most seven such products per column fit easily in 64 bits.
        for (int i = 1; i <= c; ++i)
            sum += std::uint64_t(std::uint32_t(a.w[i]) * b.w[c + 1 - i]);
        column[c] = sum;
    }
    std::uint16_t r[8];
    for (int c = 7; c >= 1; --c) {
        column[c - 1] += column[c] >> 16;
        r[c] = std::uint16_t(column[c]);
    }
    r[0] = std::uint16_t(column[0]);
    // For 1 * 1 the top word is 0x4000, so the exponent goes from 16384 back to 16383 and the
    // fraction to 0x8000. Shifting all eight words brings a bit of r[7] into the seven that
    // compose keeps.
    if (!(r[0] & 0x8000)) {
        if (--exponent <= 0) return QuadZero;
        QuadShiftLeft(1, r, 8);
    }
    if (exponent >= exponentInfinite) return infinityOf(sign);
    return compose(sign, exponent, r);
}

// Multiplies a by a refined reciprocal of b. Division by zero gives zero, not infinity.
TQuad QuadDiv(const TQuad& a, const TQuad& b) {
    if (isZero(b)) return QuadZero;
    // A double-precision reciprocal of b's fraction as a number in [1, 2), moved to b's exponent.
    TQuad scaled = b;
    // Also clears the sign, which is put back with the exponent below. The number then fits a
    // double whatever the size of b.
    scaled.w[0] = exponentBias;
    TQuad r = QuadFromDouble(1 / QuadToDouble(scaled));
    // For b = 4 the fraction is 1 and its exponent 16385, so the reciprocal gets 16383 + 16383 -
    // 16385 = 16381, which is 0.25.
    const int exponent = exponentOf(r) + exponentBias - exponentOf(b);
    if (exponent <= 0) return QuadZero; // the reciprocal underflows (b infinite)
    r.w[0] = std::uint16_t(exponent | (signOf(b) << 15));
    // Each step roughly doubles the correct bits: from about 53 to about 106, then to what
    // truncated 112-bit arithmetic allows.
    for (int step = 0; step < 2; ++step) // Newton-Raphson: r := r * (2 - r * b)
        r = QuadMul(r, QuadSub(QuadTwo, QuadMul(r, b)));
    return QuadMul(a, r);
}

bool Line2dIntersectPairs(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3, const TVec3d& p4,
                          TVec3d& point, double& sinSq) {
    // With these signs a line reads dy * x + dx * y + c = 0, and the point follows by Cramer's
    // rule. For (0,0)-(2,2) and (0,2)-(2,0), det = 8, c = 0 and e = 4, which gives (1, 1).
    const double dx1 = p1.x - p2.x, dy1 = p2.y - p1.y;
    const double dx2 = p3.x - p4.x, dy2 = p4.y - p3.y;
    const double det = dx1 * dy2 - dy1 * dx2;
    // The squared sine of the angle between the lines, independent of the lengths of the pairs. A
    // zero-length pair makes it 0 / 0, a NaN.
    sinSq = std::fabs(det * det / ((dy1 * dy1 + dx1 * dx1) * (dy2 * dy2 + dx2 * dx2)));
    // Here point keeps its old value, whereas a false result from the last line comes with point
    // already written.
    if (det == 0) return false;
    const double c = p1.y * (p2.x - p1.x) - p1.x * dy1;
    const double e = p3.y * (p4.x - p3.x) - p3.x * dy2;
    point = {(dx2 * c - dx1 * e) / det, (dy1 * e - dy2 * c) / det, p1.z};
    // About 0.18 degrees; below that too many digits cancel in det for the double result to be
    // accepted.
    return sinSq >= 1e-5;
}

bool Line2dIntersectExact(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3, const TVec3d& p4, double z,
                          TVec3d& point) {
    double sinSq;
    // sinSq is set on both outcomes, so it can be used to judge the failure.
    if (Line2dIntersectPairs(p1, p2, p3, p4, point, sinSq)) return true;
    if (IsNanExt(sinSq) || sinSq < 1e-40) return false; // parallel, or a zero-length pair
    // The differences are taken in double and then widened. A product of two 53-bit numbers needs
    // at most 106 bits, so the products in det, c and e keep all their bits in the 112-bit
    // fraction.
    const TQuad dx1 = QuadFromDouble(p1.x - p2.x), dy1 = QuadFromDouble(p2.y - p1.y);
    const TQuad dx2 = QuadFromDouble(p3.x - p4.x), dy2 = QuadFromDouble(p4.y - p3.y);
    const TQuad x1 = QuadFromDouble(p1.x), y1 = QuadFromDouble(p1.y);
    const TQuad x3 = QuadFromDouble(p3.x), y3 = QuadFromDouble(p3.y);
    const TQuad det = QuadSub(QuadMul(dx1, dy2), QuadMul(dy1, dx2));
    // The negated dx1 stands for p2.x - p1.x, so this is the same formula as in doubles.
    const TQuad c = QuadSub(QuadMul(y1, QuadNegate(dx1)), QuadMul(x1, dy1));
    const TQuad e = QuadSub(QuadMul(y3, QuadNegate(dx2)), QuadMul(x3, dy2));
    const TQuad x = QuadDiv(QuadSub(QuadMul(dx2, c), QuadMul(dx1, e)), det);
    const TQuad y = QuadDiv(QuadSub(QuadMul(dy1, e), QuadMul(dy2, c)), det);
    point = {QuadToDouble(x), QuadToDouble(y), z};
    return true;
}

} // namespace foundation
