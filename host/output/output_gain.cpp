/*
 * Runs a whole buffer through the header's one-sample conversion, in place.
 */
#include "host/output/output_gain.h"

namespace host {

void OutputGain::ToFullScale(float* samples, size_t count) const {
    for (size_t i = 0; i < count; ++i) samples[i] = ToFullScale(samples[i]);
}

}  // namespace host
