#include "host/song/value_names.h"

#include "host/song/song_lines.h"

namespace host {
namespace {

// Every value in the parameter's range is asked for its text; wider ranges are not
// searched.
constexpr int64_t kMaxNamedRange = 1 << 20;
constexpr size_t kValueTextSize = 256;

}  // namespace

std::optional<int32_t> MachineValueNames::ValueNamed(const PluginLibrary& library, int32_t index,
                                                     std::string_view text) {
    const machines::ParameterDescriptor& parameter = *library.Descriptor().parameters[index];
    if (int64_t{parameter.maxValue} - parameter.minValue > kMaxNamedRange) return std::nullopt;
    auto [entry, created] = machines_.try_emplace(&library);
    if (created) entry->second = library.CreateMachine();
    machines::Machine& texts = *entry->second.get();
    for (int64_t value = parameter.minValue; value <= parameter.maxValue; ++value) {
        char shown[kValueTextSize] = {};
        if (!texts.FormatValue(shown, index, static_cast<int32_t>(value))) continue;
        shown[kValueTextSize - 1] = '\0';
        if (SameIgnoringCase(shown, text)) return static_cast<int32_t>(value);
    }
    return std::nullopt;
}

}  // namespace host
