// The last step of every sample on its way out of the host: the host's buffers run to
// ±32768, a sound file's and a sound card's full scale is ±1.0, and the user's gain
// multiplies on the way. Files and the device both take it from here, so a recording
// and a render hold what the device heard, to the bit.
#pragma once

#include <cstddef>

#include "interface/contract.h"

namespace host {

class OutputGain {
public:
    explicit OutputGain(double gain = 1.0)
        : unity_(gain == 1.0), scale_(gain * (1.0 / machines::kFullScale)) {}

    // One sample in the host's scale, brought to full scale 1.0. Without a gain this is
    // the one exact float multiplication by a power of two; with one, the product is
    // taken in double and rounded to float once.
    float ToFullScale(float hostSample) const {
        return unity_ ? hostSample * kHostToFullScale : static_cast<float>(hostSample * scale_);
    }
    // The same for count samples, in place.
    void ToFullScale(float* samples, size_t count) const;

private:
    static constexpr float kHostToFullScale = 1.0f / machines::kFullScale;

    bool unity_;
    double scale_;
};

}  // namespace host
