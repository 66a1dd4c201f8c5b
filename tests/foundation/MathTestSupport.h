/*
 * Gives the math tests tolerance checks that report the failing values, and repeatable random
 * input. The Near functions fix type, component count and default tolerance, then pass on to
 * nearVec, which prints both operands through describe on a mismatch. NearMat compares 4x4
 * matrices entry by entry and names the first bad one.
 */
#pragma once
// Shared checks for the vector, matrix and box tests.

#include "foundation/VectorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace foundation::mathtest {

template <class V>
std::string describe(const V& v, int n) {
    std::ostringstream os;
    // 17 significant digits are enough to tell two different doubles apart in the message.
    os.precision(17);
    os << "(";
    for (int i = 0; i < n; ++i)
        os << (i ? ", " : "") << double(v[i]);
    os << ")";
    return os.str();
}

template <class V>
::testing::AssertionResult nearVec(const V& a, const V& b, double tol, int n) {
    // The test is negated so that a NaN difference fails: NaN <= tol is false, while a plain > tol
    // would let it pass.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(double(a[i]) - double(b[i])) <= tol))
            return ::testing::AssertionFailure()
                   << describe(a, n) << " differs from " << describe(b, n) << " at component " << i;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near3(const TVec3d& a, const TVec3d& b, double tol = 1e-12) {
    return nearVec(a, b, tol, 3);
}
inline ::testing::AssertionResult Near4(const TVec4d& a, const TVec4d& b, double tol = 1e-12) {
    return nearVec(a, b, tol, 4);
}
inline ::testing::AssertionResult Near3s(const TVec3s& a, const TVec3s& b, double tol = 1e-6) {
    return nearVec(a, b, tol, 3);
}
inline ::testing::AssertionResult Near4s(const TVec4s& a, const TVec4s& b, double tol = 1e-6) {
    return nearVec(a, b, tol, 4);
}

template <class M>
::testing::AssertionResult NearMat(const M& a, const M& b, double tol) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(double(a[i][j]) - double(b[i][j])) <= tol))
                return ::testing::AssertionFailure() << "entry " << i << "," << j << ": " << double(a[i][j])
                                                     << " against " << double(b[i][j]);
    return ::testing::AssertionSuccess();
}

// A fixed-seed source of test values.
struct MathRandom {
    // Each new instance restarts this sequence, so a failure repeats on the next run.
    std::mt19937_64 engine{20261219};
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    TVec3d vec3(double lo, double hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
};

} // namespace foundation::mathtest
