/*
 * Holds the constant table that gives each synthesizer parameter its host record, the settings
 * field it feeds and the way its value is shown. The host's path runs from the descriptor through
 * an array of pointers to the records inside the table's rows, so a range or default is stated in
 * one place. The machine walks the same rows to rebuild its settings from the parameter values.
 * Assertions tie row order, fields and name lists together at compile time.
 */
#include "synth_parameters.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "arpeggiator.h"
#include "voice_filter.h"

namespace velvane {
namespace {

using machines::ParameterDescriptor;
using S = SynthSettings;  // short, for the table's column of fields
using Form = ValueText::Form;

// Value names, in the order of the waves, the filter types and the arpeggio patterns
// (0 plays none).
constexpr const char* kWaveNames[] = {"Sine", "Sawtooth", "Square", "Triangle", "Random"};
constexpr const char* kSyncNames[] = {"Off", "On"};
// Positions are the filter type numbers, because vcfType takes the parameter value unchanged;
// reordering the names would mislabel the sound.
constexpr const char* kFilterNames[] = {"Lowpass", "Hipass",     "Bandpass", "Bandreject",
                                        "ParaEQ1", "InvParaEQ1", "ParaEQ2",  "InvParaEQ2",
                                        "ParaEQ3", "InvParaEQ3"};
// The parameter's range runs to 16, past these ten names; values 10 to 16 get no text and show as
// numbers.
constexpr const char* kArpNames[] = {"Off",          "Minor1",      "Major1",  "Minor2",
                                     "Major2",       "Riffer1",     "Riffer2", "Riffer3",
                                     "Minor Bounce", "Major Bounce"};
// These checks catch a wrong count of names, not a wrong order.
static_assert(std::size(kWaveNames) == kWaveCount);
static_assert(std::size(kFilterNames) == kFilterTypeCount);
// One more than the patterns, since entry 0 is Off and pattern n sits at entry n.
static_assert(std::size(kArpNames) == kArpPatternCount + 1);

// A record as the host reads it; without a description of its own, the description is
// the very text of the name.
constexpr ParameterDescriptor Record(const char* name, int32_t minValue, int32_t maxValue,
                                     int32_t defaultValue, const char* description = nullptr) {
    return {name,     description ? description : name, minValue,
            maxValue, machines::kParameterFlags,        defaultValue};
}

// The span only points at the names, so the array passed in must have static storage.
constexpr ValueText Names(std::span<const char* const> names) { return {Form::kName, names}; }

// Constant-initialised: loading the library runs no code of ours.
constexpr ParameterRow kTable[kParameterCount] = {
    {kOsc1Wave, Record("OSC1 Wave", 0, 4, 1), &S::osc1Table, Names(kWaveNames)},
    {kOsc2Wave, Record("OSC2 Wave", 0, 4, 1), &S::osc2Table, Names(kWaveNames)},
    {kOsc2Detune, Record("OSC2 Detune", -36, 36, 0), &S::osc2Detune},
    {kOsc2Finetune, Record("OSC2 Finetune", 0, 256, 27), &S::osc2Finetune},
    {kOsc2Sync, Record("OSC2 Sync", 0, 1, 0), &S::osc2Sync, Names(kSyncNames)},
    {kVcaAttack, Record("VCA Attack", 32, 250000, 32), &S::vcaAttack},
    {kVcaDecay, Record("VCA Decay", 32, 250000, 6341), &S::vcaDecay},
    {kVcaSustain, Record("VCA Sustain", 0, 256, 0, "VCA Sustain level"), &S::vcaSustain},
    {kVcaRelease, Record("VCA Release", 32, 250000, 2630), &S::vcaRelease},
    {kVcfAttack, Record("VCF Attack", 32, 250000, 589), &S::vcfAttack},
    {kVcfDecay, Record("VCF Decay", 32, 250000, 2630), &S::vcfDecay},
    {kVcfSustain, Record("VCF Sustain", 0, 256, 0, "VCF Sustain level"), &S::vcfSustain},
    {kVcfRelease, Record("VCF Release", 32, 250000, 2630), &S::vcfRelease},
    {kVcfLfoSpeed, Record("VCF LFO Speed", 1, 65536, 32), &S::vcfLfoSpeed},
    {kVcfLfoAmplitude, Record("VCF LFO Amplitude", 0, 240, 0), &S::vcfLfoAmplitude},
    {kVcfCutoff, Record("VCF Cutoff", 0, 240, 120), &S::vcfCutoff},
    {kVcfResonance, Record("VCF Resonance", 1, 240, 128), &S::vcfResonance},
    {kVcfType, Record("VCF Type", 0, 9, 0), &S::vcfType, Names(kFilterNames)},
    {kVcfEnvMod, Record("VCF Envmod", -240, 240, 80), &S::vcfEnvMod},
    {kOscMix, Record("OSC Mix", 0, 256, 128), &S::oscMix, {Form::kMix}},
    {kVolume, Record("Volume", 0, 256, 128), &S::volume, {Form::kPercent}},
    {kArpMode, Record("Arpeggiator", 0, 16, 0), &S::arpMode, Names(kArpNames)},
    {kArpBpm, Record("Arp. BPM", 32, 1024, 125), &S::arpBpm},
    {kArpSteps, Record("Arp. Steps", 0, 16, 4), &S::arpSteps},
    {kSynthDetune, Record("Synth Detune", -36, 36, 0), &S::synthDetune},
    {kGlide, Record("Glide", 0, 127, 0), &S::glide},
    {kSynthFinetune, Record("Finetune", -256, 256, 0, "Synth Finetune"), &S::synthFinetune},
};

// Row i is parameter i, and no two rows feed the same field.
constexpr bool RowsInIndexOrderWithFieldsOfTheirOwn() {
    // Position matters because the host's records are taken by row position, while the settings
    // rebuild goes by row.index; a misplaced row would make the two disagree.
    for (int32_t i = 0; i < kParameterCount; ++i) {
        if (kTable[i].index != i) return false;
        for (int32_t j = 0; j < i; ++j) {
            // Two rows with one field would let the later overwrite the earlier on each rebuild.
            // With 27 distinct fields for 27 rows, every setting is fed.
            if (kTable[j].feed == kTable[i].feed) return false;
        }
    }
    return true;
}
static_assert(RowsInIndexOrderWithFieldsOfTheirOwn());

constexpr std::array<const ParameterDescriptor*, kParameterCount> RecordPointers() {
    std::array<const ParameterDescriptor*, kParameterCount> records{};
    // Points into kTable itself, so no second copy of a record can drift from its row.
    for (size_t i = 0; i < records.size(); ++i) records[i] = &kTable[i].record;
    return records;
}

constinit const std::array<const ParameterDescriptor*, kParameterCount> kRecords = RecordPointers();

constinit const machines::PluginDescriptor kDescriptor = {
    machines::kInterfaceVersion,
    machines::kKindGenerator,
    kParameterCount,
    kRecords.data(),
    "Morvex Velvane(Old)",
    "Quelm",
    "Morvex and Pelkor",
    "Help",
    4,
};

}  // namespace

// The span views static storage, so it stays valid however long a caller keeps it.
std::span<const ParameterRow, kParameterCount> ParameterTable() { return kTable; }

const machines::PluginDescriptor& SynthDescriptor() { return kDescriptor; }

}  // namespace velvane
