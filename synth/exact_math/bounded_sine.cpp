// The quick sine and its error bound. With u = 2^-53, for |x| <= 8:
//
// Reduction. k is x * 2/pi rounded to an integer, |k| <= 6, and r = x - fl(k * P) with
// P the double nearest pi/2. fl(k * P) is within |k| * P * u / 2 <= 5.3e-16 of k * P,
// and P within 6.2e-17 of pi/2, so fl(k * P) is within 9.0e-16 of k * pi/2. For k != 0
// both x and fl(k * P) lie in [(k - 1/2 - e) pi/2, (k + 1/2 + e) pi/2] for a tiny e, so
// they are within a factor 2 of each other and the subtraction is exact (Sterbenz):
// r is within 9.0e-16 of the true reduced angle, and |r| <= pi/4 + 1e-15 < 0.79. As sin
// and cos are 1-Lipschitz, the reduction costs at most 9.0e-16.
//
// Series. sin r to r^17 and cos r to r^18 leave at most 0.79^19 / 19! < 1.1e-19 and
// 0.79^20 / 20! < 4.4e-21 out. Horner's scheme in z = fl(r * r) on n <= 9 coefficients
// (each within u relative of its rational value) errs by at most gamma(2n + 2) times the
// sum of |coefficient| |r|^i, which is at most cosh(0.79) < 1.33: below 20 * 1.12e-16 *
// 1.33 = 3.0e-15, with the rounding of z and of the final product by r included.
//
// Total: 9.0e-16 + 1.1e-19 + 3.0e-15 < 4e-15 from the true sine, and the correctly
// rounded sine is within u / 2 < 5.6e-17 of the true one: under 4.1e-15, far below the
// stated 2^-44 (5.7e-14).
#include "bounded_sine.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace velvane {
namespace {

using namespace bounded_sine;

template <size_t kCount>
double Horner(const double (&coefficients)[kCount], double z) {
    double sum = coefficients[kCount - 1];
    for (size_t i = kCount - 1; i > 0; --i) sum = sum * z + coefficients[i - 1];
    return sum;
}

}  // namespace

double BoundedSin(double x) {
    const double scaled = x * kTwoOverPi;
    const auto k = static_cast<int32_t>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
    const double r = x - k * kHalfPi;
    const double z = r * r;
    switch (k & 3) {  // the quadrant, also for negative k
        case 0: return r * Horner(kSin, z);
        case 1: return Horner(kCos, z);
        case 2: return -(r * Horner(kSin, z));
        default: return -Horner(kCos, z);
    }
}

}  // namespace velvane
