// The live library's converter in a page: none. The page's audio runs at the machines'
// own 44100 Hz and the browser converts to the device's rate, so a live stream opened
// at any other rate is refused.
#include "live/resampler.h"

namespace live {

Resampler::~Resampler() = default;

bool Resampler::Open(double, double, size_t) { return false; }

size_t Resampler::Process(const float*, const float*, size_t, float*, float*) { return 0; }

size_t Resampler::OutputCapacity(size_t) const { return 0; }

}  // namespace live
