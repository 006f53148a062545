// The synthesizer's parameter table: one row per parameter, in index order, holding the
// record the host reads, the settings field the value feeds and how the value is shown.
// The descriptor, the settings rebuild and the value texts are all read from it.
#pragma once

#include <cstdint>
#include <span>

#include "interface/plugin_descriptor.h"
#include "synth_settings.h"
#include "wave_tables.h"

namespace velvane {

inline constexpr int32_t kParameterCount = 27;

// Parameter indices, in table order.
enum Parameter : int32_t {
    kOsc1Wave,
    kOsc2Wave,
    kOsc2Detune,
    kOsc2Finetune,
    kOsc2Sync,
    kVcaAttack,
    kVcaDecay,
    kVcaSustain,
    kVcaRelease,
    kVcfAttack,
    kVcfDecay,
    kVcfSustain,
    kVcfRelease,
    kVcfLfoSpeed,
    kVcfLfoAmplitude,
    kVcfCutoff,
    kVcfResonance,
    kVcfType,
    kVcfEnvMod,
    kOscMix,
    kVolume,
    kArpMode,
    kArpBpm,
    kArpSteps,
    kSynthDetune,
    kGlide,
    kSynthFinetune,
};

// The SynthSettings field a parameter's value goes into; the field's type says how: an
// integer field takes the value unchanged, a wavetable field the first entry of the
// table the value numbers, a float field the value converted to float.
class SettingFeed {
public:
    constexpr SettingFeed(int32_t SynthSettings::*field) : integer_(field) {}
    constexpr SettingFeed(const int16_t* SynthSettings::*field) : table_(field) {}
    constexpr SettingFeed(float SynthSettings::*field) : real_(field) {}

    void Write(SynthSettings& settings, int32_t value) const {
        if (integer_) {
            settings.*integer_ = value;
        } else if (table_) {
            settings.*table_ = SharedWaveTables().Table(value);
        } else {
            settings.*real_ = static_cast<float>(value);
        }
    }

    constexpr bool operator==(const SettingFeed&) const = default;

private:
    int32_t SynthSettings::*integer_ = nullptr;
    const int16_t* SynthSettings::*table_ = nullptr;
    float SynthSettings::*real_ = nullptr;
};

// How FormatValue shows a parameter's values.
struct ValueText {
    enum class Form : uint8_t {
        kNumber,   // declined: the host shows the number itself
        kName,     // names[value]; declined outside the names
        kMix,      // the shares of oscillators 1 and 2 in percent, "50.0% : 50.0%"
        kPercent,  // one percentage, "50.0%"
    };
    Form form = Form::kNumber;
    std::span<const char* const> names = {};  // kName: the text of each value from 0 on
};

struct ParameterRow {
    Parameter index;
    machines::ParameterDescriptor record;  // what GetInfo hands the host
    SettingFeed feed;
    ValueText text = {};
};

// Every row, row i for parameter i.
std::span<const ParameterRow, kParameterCount> ParameterTable();

const machines::PluginDescriptor& SynthDescriptor();

}  // namespace velvane
