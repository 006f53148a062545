// The probe: a machine for the host's tests that writes down every call it receives
// and makes a sound whose every sample can be predicted.
//
// Built twice. As a generator (PROBE_GENERATOR) it adds "Level" to every left sample
// and twice "Level" to every right sample. As an effect it replaces each sample x by
// x * "Gain" + "Offset". ShowCommand hands the record of calls to the host as the
// message text, one call a line, so that a test reads it through the contract itself.
#include <cstdio>
#include <new>
#include <string>

#include "interface/plugin_exports.h"

namespace {

#ifdef PROBE_GENERATOR
constexpr int32_t kParameterCount = 2;
constinit const machines::ParameterDescriptor kLevel = {"Level", "Level", 0, 1000, 2, 100};
constinit const machines::ParameterDescriptor kMode = {"Mode", "Probe mode", 0, 2, 2, 0};
constinit const machines::ParameterDescriptor* const kParameters[kParameterCount] = {&kLevel,
                                                                                     &kMode};
constinit const machines::PluginDescriptor kDescriptor = {11,
                                                          machines::kKindGenerator,
                                                          kParameterCount,
                                                          kParameters,
                                                          "Probe Generator",
                                                          "ProbeGen",
                                                          "the host's tests",
                                                          "Calls",
                                                          1};
#else
constexpr int32_t kParameterCount = 2;
constinit const machines::ParameterDescriptor kGain = {"Gain", "Gain", 0, 8, 2, 2};
constinit const machines::ParameterDescriptor kOffset = {"Offset", "Offset", -1000, 1000, 2, 0};
constinit const machines::ParameterDescriptor* const kParameters[kParameterCount] = {&kGain,
                                                                                     &kOffset};
constinit const machines::PluginDescriptor kDescriptor = {11,
                                                          machines::kKindEffect,
                                                          kParameterCount,
                                                          kParameters,
                                                          "Probe Effect",
                                                          "ProbeFx",
                                                          "the host's tests",
                                                          "Calls",
                                                          1};
#endif

#ifdef PROBE_GENERATOR
// Display texts of "Mode", so that songs can name its values.
constexpr const char* kModeNames[] = {"Quiet", "Loud", "Max Level"};
#endif

class Probe final : public machines::Machine {
public:
    Probe() {
        parameterValues = new int32_t[kParameterCount + 1];
        for (int32_t i = 0; i < kParameterCount; ++i) {
            parameterValues[i] = kParameters[i]->defaultValue;
        }
        parameterValues[kParameterCount] = 0;
    }

    void Destroy(int32_t flags) override {
        delete[] parameterValues;
        this->~Probe();
        if (flags & 1) ::operator delete(this);
    }
    void ParameterChanged(int32_t index, int32_t value) override {
        Note("ParameterChanged", index, value);
        if (index >= 0 && index < kParameterCount) parameterValues[index] = value;
    }
    void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) override {
        Note("Render", sampleCount, trackCount);
#ifdef PROBE_GENERATOR
        const float level = static_cast<float>(parameterValues[0]);
        for (int32_t i = 0; i < sampleCount; ++i) {
            left[i] += level;
            right[i] += 2.0f * level;
        }
#else
        const float gain = static_cast<float>(parameterValues[0]);
        const float offset = static_cast<float>(parameterValues[1]);
        for (int32_t i = 0; i < sampleCount; ++i) {
            left[i] = left[i] * gain + offset;
            right[i] = right[i] * gain + offset;
        }
#endif
    }
    void StopAll() override { Note("StopAll"); }
    void ShowCommand() override {
        if (host) host->ShowMessage(calls_.c_str(), "Probe", 0);
    }
    bool FormatValue(char* text, int32_t index, int32_t value) override {
#ifdef PROBE_GENERATOR
        if (index == 1 && value >= 0 && value <= 2) {
            std::snprintf(text, 32, "%s", kModeNames[value]);
            return true;
        }
#endif
        (void)text, (void)index, (void)value;
        return false;
    }
    void PatternRow(int32_t track, int32_t note, int32_t unused, int32_t command,
                    int32_t value) override {
        Note("PatternRow", track, note, unused, command, value);
    }

private:
    template <typename... Values>
    void Note(const char* call, Values... values) {
        calls_ += call;
        ((calls_ += ' ', calls_ += std::to_string(values)), ...);
        calls_ += '\n';
    }

    ~Probe() = default;
    std::string calls_;
};

}  // namespace

const machines::PluginDescriptor* GetInfo() { return &kDescriptor; }

machines::Machine* CreateMachine() { return new (std::nothrow) Probe(); }
