// pow, sin and tan rounded correctly: each returns the double nearest the exact
// mathematical result (ties to even), so that every build of the synthesizer computes
// the same bits, whatever the platform's maths library or the x87 unit's precision.
// They need round to nearest (the default), leave the rounding mode alone, and
// allocate, lock and throw nothing.
//
// Special values follow the usual conventions of pow, sin and tan: NaN in gives NaN
// out, sin and tan of an infinity are NaN, pow(x, 0) and pow(1, y) are 1, pow of a
// negative base and a non-integer exponent is NaN, and so on.
#pragma once

namespace velvane {

double ExactPow(double x, double y);
double ExactSin(double x);
double ExactTan(double x);

}  // namespace velvane
