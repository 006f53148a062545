/*
 * Collects the display texts that a machine gives for a parameter's values. ReadNamedValues
 * creates a machine that lives only for the call, NamedValues walks the range, and ValueText
 * fetches each text into a local buffer.
 */
#include "host/loader/value_texts.h"

namespace host {
namespace {

// Large enough for any display text; the machine is not told the size.
constexpr size_t kValueTextSize = 256;

}  // namespace

std::optional<std::string> ValueText(machines::Machine& machine, int32_t index, int32_t value) {
    char text[kValueTextSize] = {};
    if (!machine.FormatValue(text, index, value)) return std::nullopt;
    text[kValueTextSize - 1] = '\0';
    return std::string(text);
}

std::vector<NamedValue> NamedValues(machines::Machine& machine, int32_t index,
                                    const machines::ParameterDescriptor& parameter) {
    std::vector<NamedValue> named;
    // The 64-bit counter can step past a maxValue of 2147483647 and end the loop.
    for (int64_t value = parameter.minValue; value <= parameter.maxValue; ++value) {
        const auto number = static_cast<int32_t>(value);
        if (auto text = ValueText(machine, index, number)) named.push_back({number, *text});
    }
    return named;
}

std::vector<NamedValue> ReadNamedValues(const PluginLibrary& library, int32_t index) {
    const machines::ParameterDescriptor& parameter = *library.Descriptor().parameters[index];
    // Widened first, so the subtraction cannot overflow; a difference of exactly 1048576 is still
    // read.
    if (int64_t{parameter.maxValue} - parameter.minValue > kWidestReadRange) return {};
    MachineInstance machine = library.CreateMachine();
    return NamedValues(*machine.get(), index, parameter);
}

}  // namespace host
