#include "polarity_inverter.h"

#include <bit>

namespace ostrel {
namespace {

constexpr int32_t kParameterCount = 1;

constinit const machines::ParameterDescriptor kNoFunction = {
    "nofunction", "nofunction", 1, 128, machines::kParameterFlags, 64};
constinit const machines::ParameterDescriptor* const kParameters[kParameterCount] = {&kNoFunction};
constinit const machines::PluginDescriptor kDescriptor = {
    machines::kInterfaceVersion,
    machines::kKindEffect,
    kParameterCount,
    kParameters,
    "Zorvat Contrel",
    "Contrel",
    "Dravik - idea by Wolmer, https://example.org/contrel",
    "About",
    1,
};

// Multiplying by -1 is exact: every sample keeps its magnitude and flips its sign,
// zeros and infinities included.
constexpr float kInvert = std::bit_cast<float>(0xBF800000u);  // -1.0

}  // namespace

const machines::PluginDescriptor& InverterDescriptor() { return kDescriptor; }

PolarityInverter* PolarityInverter::Create() { return New(kDescriptor); }

void PolarityInverter::ParameterChanged(int32_t index, int32_t value) {
    // The parameter changes nothing in the sound, but the host sees the array.
    if (index >= 0 && index < kParameterCount) parameterValues[index] = value;
}

void PolarityInverter::Render(float* left, float* right, int32_t sampleCount, int32_t) {
    for (int32_t i = 0; i < sampleCount; ++i) {
        // Both samples are read before either is written, so a host that passes one
        // buffer for both channels gets each sample negated once, not twice.
        const float l = left[i];
        const float r = right[i];
        left[i] = l * kInvert;
        right[i] = r * kInvert;
    }
}

void PolarityInverter::ShowCommand() {
    if (host) host->ShowMessage("Contrel", "Fenwold", 0);
}

}  // namespace ostrel

#include "interface/plugin_exports.h"

const machines::PluginDescriptor* GetInfo() { return &ostrel::InverterDescriptor(); }

machines::Machine* CreateMachine() { return ostrel::PolarityInverter::Create(); }
