#pragma once
// Intersection of two plan lines given by point pairs: in double precision when they cross at a
// sufficient angle, again in a software quad precision when they are nearly parallel.

#include "foundation/VectorTypes.h"

#include <cstdint>

namespace foundation {

// Word 0: bit 15 the sign, bits 0-14 the exponent biased by 16383. Words 1-7: the 112-bit
// fraction, most significant word first, with an explicit leading bit (bit 15 of word 1 is set in
// every non-zero number). Value = (-1)^sign * (F / 2^111) * 2^(E - 16383). Zero is all zero words;
// the infinities have exponent 32767 and a zero fraction. No NaN, no denormals. Every operation
// truncates (bits shifted out are lost).
struct TQuad {
    std::uint16_t w[8];
};
static_assert(sizeof(TQuad) == 16);

inline constexpr TQuad QuadZero{{0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr TQuad QuadTwo{{16384, 0x8000, 0, 0, 0, 0, 0, 0}};
inline constexpr TQuad QuadPlusInfinity{{32767, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr TQuad QuadMinusInfinity{{65535, 0, 0, 0, 0, 0, 0, 0}};

// Exact; magnitudes below the smallest normal double (zero included) give zero.
TQuad QuadFromDouble(double x);
// Truncated to 52 fraction bits; above the double range +-1e37 (finite), below it +0.
double QuadToDouble(const TQuad& q);
TQuad QuadNegate(const TQuad& q);
// -1, 0 or 1.
int QuadCompare(const TQuad& a, const TQuad& b);
TQuad QuadAdd(const TQuad& a, const TQuad& b);
TQuad QuadSub(const TQuad& a, const TQuad& b);
TQuad QuadMul(const TQuad& a, const TQuad& b);
// A zero divisor gives zero.
TQuad QuadDiv(const TQuad& a, const TQuad& b);
// Shift a run of count 16-bit words (most significant first) by n bits, filling with zeros.
void QuadShiftLeft(int n, std::uint16_t* words, int count);
void QuadShiftRight(int n, std::uint16_t* words, int count);

// The double-precision path: succeeds when the determinant is non-zero and the squared sine of
// the lines' angle is at least 1e-5; point.z is p1.z. sinSq always receives the squared sine, and
// point the double-precision evaluation whenever the determinant is non-zero.
bool Line2dIntersectPairs(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3, const TVec3d& p4,
                          TVec3d& point, double& sinSq);
// The crossing of the XY line through p1, p2 with the XY line through p3, p4. Not found for
// parallel lines (squared sine below 1e-40, or NaN for a zero-length pair). Nearly parallel
// lines (1e-40 <= squared sine < 1e-5) are recomputed in TQuad and get point.z = z; all
// others come from the double path with point.z = p1.z.
bool Line2dIntersectExact(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3, const TVec3d& p4, double z,
                          TVec3d& point);

} // namespace foundation
