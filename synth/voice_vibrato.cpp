#include "voice_vibrato.h"

#include "exact_math/bounded_sine.h"
#include "tuning.h"

namespace velvane {
namespace {

// 1/16: vibrato depth (table entries per sample) and speed (radians per Render call)
// per nibble unit.
constexpr float kVibratoStep = 0.0625f;

}  // namespace

void Vibrato::Start(int32_t depthSteps, int32_t speedSteps) {
    on = true;
    speed = static_cast<float>(speedSteps * static_cast<double>(kVibratoStep));
    depth = static_cast<float>(depthSteps * static_cast<double>(kVibratoStep));
}

float Vibrato::Step() {
    // The offset uses the phase before this call's advance.
    // Only the float of the product counts, so the quick sine settles it nearly always.
    const float offset = MapOfExactSin(static_cast<double>(phase), [this](double sine) {
        return static_cast<float>(sine * depth);
    });
    double next = static_cast<double>(phase) + speed;
    if (next > kTwoPi) next -= kTwoPi;
    phase = static_cast<float>(next);
    return offset;
}

}  // namespace velvane
