// The Ostrel machine: inverts the polarity of both channels of every block in place.
#pragma once

#include <cstdint>

#include "interface/plugin_descriptor.h"
#include "interface/plugin_machine.h"

namespace ostrel {

class PolarityInverter final : public machines::PluginMachine<PolarityInverter> {
public:
    // A new machine (PluginMachine::New), or null.
    static PolarityInverter* Create();

    void Reserved1() override {}
    void Reserved2() override {}
    void ParameterChanged(int32_t index, int32_t value) override;
    void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) override;
    void ShowCommand() override;
    bool FormatValue(char*, int32_t, int32_t) override { return false; }

private:
    friend PluginMachine;
    PolarityInverter() = default;
    ~PolarityInverter() = default;
};

const machines::PluginDescriptor& InverterDescriptor();

}  // namespace ostrel
