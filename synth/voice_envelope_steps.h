// The two per-sample envelope steps, inline so that the sample loop keeps the voice's
// state in registers. Included at the end of synth_voice.h.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velvane {

// The integer times the settings are divisors. Inside their ranges they are at least
// 32; a value from outside is kept from dividing by zero or below.
inline double Duration(int32_t samples) { return std::max(samples, 1); }

inline float SynthVoice::AmpEnvelopeStep() {
    switch (ampStage) {
        case kAttack: {
            const double level = static_cast<double>(ampLevel) + ampRate;
            ampLevel = static_cast<float>(level);  // the overshoot above 1.0 is kept
            if (level > 1.0) {
                ampStage = kDecay;
                ampRate =
                    static_cast<float>((1.0 - ampSustainLevel) / Duration(settings->vcaDecay));
            }
            break;
        }
        case kDecay: {
            const double level = static_cast<double>(ampLevel) - ampRate;
            if (level < ampSustainLevel) {
                ampLevel = ampSustainLevel;
                ampStage = settings->vcaSustain == 0 ? kIdle : kSustain;
            } else {
                ampLevel = static_cast<float>(level);
            }
            break;
        }
        case kSustain: break;
        case kRelease:
        case kFastRelease: {
            const double level = static_cast<double>(ampLevel) - ampRate;
            if (level < 0.0) {
                ampLevel = 0.0f;
                if (ampStage == kRelease) {
                    ampStage = kIdle;
                } else {
                    ampStage = kAttack;
                    ampRate = static_cast<float>(1.0 / Duration(settings->vcaAttack));
                }
            } else {
                ampLevel = static_cast<float>(level);
            }
            break;
        }
        default: return 0.0f;
    }
    return ampLevel;
}

inline void SynthVoice::FilterEnvelopeStep() {
    switch (filterEnvStage) {
        case kAttack: {
            const double level = static_cast<double>(filterEnvLevel) + filterEnvRate;
            filterEnvLevel = static_cast<float>(level);
            if (level > 1.0) {
                filterEnvStage = kDecay;
                filterEnvRate = static_cast<float>((1.0 - filterEnvSustainLevel) /
                                                   Duration(settings->vcfDecay));
            }
            break;
        }
        case kDecay: {
            // Unlike the amp envelope, the end of the decay silences nothing.
            const double level = static_cast<double>(filterEnvLevel) - filterEnvRate;
            if (level < filterEnvSustainLevel) {
                filterEnvLevel = filterEnvSustainLevel;
                filterEnvStage = kSustain;
            } else {
                filterEnvLevel = static_cast<float>(level);
            }
            break;
        }
        case kRelease:
        case kFastRelease: {
            const double level = static_cast<double>(filterEnvLevel) - filterEnvRate;
            if (level < 0.0) {
                filterEnvLevel = 0.0f;
                if (filterEnvStage == kRelease) {
                    filterEnvStage = kIdle;
                } else {
                    filterEnvStage = kAttack;
                    filterEnvRate = static_cast<float>(1.0 / Duration(settings->vcfAttack));
                }
            } else {
                filterEnvLevel = static_cast<float>(level);
            }
            break;
        }
        default: break;
    }
}

}  // namespace velvane
