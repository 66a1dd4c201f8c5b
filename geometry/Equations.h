// Real roots of polynomials: closed forms for degrees one to four, and roots of any degree inside
// an interval by bracketing between the roots of the derivatives.
//
// Coefficients come highest power first. Every solver writes its roots into the span it is given,
// never past its end and never a value that is not finite, and returns how many it wrote; elements
// beyond the count are left as they were (SolveCubicTolerant may also write the element after the
// count, see there). The room a caller provides: 1 (SolveLinear), 2 (SolveQuadratic), 3 (SolveCubic,
// SolveCubicTolerant), 4 (SolveQuartic, SolveDepressedQuartic), n (PolynomialRootsInRange of degree
// n). Coefficients that are not finite give no roots.
//
// Arithmetic is carried in extended precision (long double, the x87 64-bit significand; the
// solvers change no floating-point mode). The double functions keep the cubic's p, q and
// discriminant, the quartics' normalised and depressed coefficients and the values of the Newton
// step as doubles; the "Ext" twins keep everything extended. The order of the roots is part of the
// contract: the curve intersections take them from the last to the first.
#pragma once

#include <span>

namespace geometry {

using Ext = long double;

// The most roots each solver writes: the room its caller provides.
inline constexpr int kLinearRoots = 1;
inline constexpr int kQuadraticRoots = 2;
inline constexpr int kCubicRoots = 3;
inline constexpr int kQuarticRoots = 4;

// SolveCubicTolerant: below this |a| the equation is a quadratic, below kTolerantLinearEps |b| a
// linear one, below it |c| none; a quadratic discriminant in [-kTolerantDiscEps, 0) counts as 0;
// two cube roots closer than kNearlyDoubleRoot make a nearly double root.
inline constexpr double kTolerantCubicEps = 1e-16;
inline constexpr double kTolerantLinearEps = 1e-15;
inline constexpr double kTolerantDiscEps = 1e-31;
inline constexpr double kNearlyDoubleRoot = 0.01;
// SolveQuartic: resolvent quantities above -kQuarticEps count as not negative, R below it as 0;
// a root within kQuarticSameRoot (relative) of one already written is a repeat and is dropped.
inline constexpr double kQuarticEps = 1e-14;
inline constexpr double kQuarticSameRoot = 1e-9;
// Both quartic solvers: a quadratic factor's discriminant down to -kNearlyDoublePair times the scale
// of its terms may hide a (nearly) double root and is tried as 0; a candidate is a root when,
// polished on the quartic, |P(x)| is at most kQuarticRootResidual of sum |c_i| |x|^i.
inline constexpr double kNearlyDoublePair = 1e-10;
inline constexpr double kQuarticRootResidual = 1e-12;
// SolveDepressedQuartic: a leading coefficient below this fraction of the largest coefficient is
// taken as lost, and the cubic of the other four is solved.
inline constexpr double kLostLeadingTerm = 1e-12;

// b*x + c = 0: no root when b = 0, else -c/b.
int SolveLinear(double b, double c, std::span<double> roots);
int SolveLinearExt(Ext b, Ext c, std::span<Ext> roots);

// a*x^2 + b*x + c = 0 (linear when a = 0): two roots (-b + sqrt D)/2a, then (-b - sqrt D)/2a; one
// for D = 0; each polished by one Newton step.
int SolveQuadratic(double a, double b, double c, std::span<double> roots);
int SolveQuadraticExt(Ext a, Ext b, Ext c, std::span<Ext> roots);

// a*x^3 + b*x^2 + c*x + d = 0 (quadratic when a = 0), by Cardano's formulas: three roots in the
// order of the angles phi/3, (phi + 2pi)/3, (phi + 4pi)/3; one root; or, for a zero discriminant,
// 2B - s and -B - s. Each polished by one Newton step.
int SolveCubic(double a, double b, double c, double d, std::span<double> roots);
int SolveCubicExt(Ext a, Ext b, Ext c, Ext d, std::span<Ext> roots);

// SolveCubic with tolerances: |a| <= kTolerantCubicEps solves the quadratic of b, c, d (no
// polish); a single real root writes also the real part of the complex pair after it and counts
// it when the two cube roots lie within kNearlyDoubleRoot (a nearly double root, not polished: a
// Newton step from there would land on the simple root).
int SolveCubicTolerant(double a, double b, double c, double d, std::span<double> roots);

// a*x^4 + ... + e = 0 by Ferrari's method over the real resolvent roots (the last found first)
// until four roots are written. Every candidate is polished on the quartic by Newton steps (each
// kept only when it lowers |P|) and written only when it is then a root (kQuarticRootResidual) and
// no repeat of one already written; so a multiple root comes once.
int SolveQuartic(double a, double b, double c, double d, double e, std::span<double> roots);

// a*x^4 + ... + e = 0 through the depressed quartic and the positive roots of its resolvent cubic
// (the first found first), then, while fewer than four roots are written, the quadratic in y^2 of
// an even or nearly even depressed quartic (whose resolvent's only real root may be 0). Candidates
// are polished, tested and written as in SolveQuartic. A leading term lost against the others (see
// kLostLeadingTerm) solves the cubic of b, c, d, e.
int SolveDepressedQuartic(double a, double b, double c, double d, double e, std::span<double> roots);

// The real roots of the polynomial of degree n with the n + 1 coefficients (highest power first)
// inside [lo, hi] (bounds in either order), ascending, each once. The roots are isolated between
// those of the derivatives and bracketed until the interval is not wider than eps or two successive
// estimates agree (eps = 0: until they agree). Fewer than n + 1 coefficients give no roots.
int PolynomialRootsInRange(int n, std::span<const double> coefficients, double lo, double hi,
                           std::span<double> roots, double eps);
int PolynomialRootsInRangeExt(int n, std::span<const Ext> coefficients, Ext lo, Ext hi, std::span<Ext> roots,
                              Ext eps);

} // namespace geometry
