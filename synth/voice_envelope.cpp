// The envelope's slow operations: restart, release and fast release.
#include "voice_envelope.h"

#include <bit>

namespace velvane {
namespace {

// 1/32: the fast release covers its starting level in 32 samples; also its rate when
// it starts from a level of 0.
constexpr float kFastReleaseFraction = 0.03125f;
// 0.00001 (stored 9.99999975e-6): slowest release, level per sample; keeps a release
// from (nearly) zero from stalling.
constexpr float kReleaseRateFloor = std::bit_cast<float>(0x3727C5ACu);

}  // namespace

void Envelope::BeginFastRelease(float level) {
    stage = kFastRelease;
    const double r = level * static_cast<double>(kFastReleaseFraction);
    rate = r <= 0.0 ? kFastReleaseFraction : static_cast<float>(r);
}

void Envelope::Restart(float level, const SynthSettings& s, const EnvelopeSettings& e, bool force) {
    sustainLevel = static_cast<float>(s.*e.sustain * static_cast<double>(kLevelStep));
    if (stage == kIdle) {
        stage = kAttack;
        rate = static_cast<float>(1.0 / Duration(s.*e.attack));
    } else if (stage <= kSustain || force) {
        BeginFastRelease(level);
    }
}

void Envelope::Release(float level, const SynthSettings& s, const EnvelopeSettings& e) {
    stage = kRelease;
    rate = static_cast<float>(level / Duration(s.*e.release));
    if (rate < kReleaseRateFloor) rate = kReleaseRateFloor;
    if (e.idleWithoutSustain && s.*e.sustain == 0) stage = kIdle;
}

}  // namespace velvane
