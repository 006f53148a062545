// The Ostrel machine: inverts the polarity of both channels of every block in place.
#pragma once

#include <cstdint>

#include "interface/machine.h"
#include "interface/plugin_descriptor.h"

namespace ostrel {

class PolarityInverter final : public machines::Machine {
public:
    // Creates a machine in storage of its own, or returns null without memory.
    static PolarityInverter* Create();

    void Destroy(int32_t flags) override;
    void Reserved1() override {}
    void Reserved2() override {}
    void ParameterChanged(int32_t index, int32_t value) override;
    void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount) override;
    void ShowCommand() override;
    bool FormatValue(char*, int32_t, int32_t) override { return false; }

private:
    PolarityInverter() = default;
    ~PolarityInverter() = default;
};

const machines::PluginDescriptor& InverterDescriptor();

}  // namespace ostrel
