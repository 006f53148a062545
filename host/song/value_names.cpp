/*
 * Translates between parameter values and their display texts by asking a live machine of the
 * library. ValueNamed and NamesOf both go through Named, which fills a list per library and
 * parameter on first request and serves it from the cache afterwards. Both caches are keyed by the
 * library's address.
 */
#include "host/song/value_names.h"

#include "host/song/song_lines.h"

namespace host {
namespace {

// Every value in the parameter's range is asked for its text; wider ranges are not
// searched.
constexpr int64_t kMaxNamedRange = 1 << 20;
constexpr size_t kValueTextSize = 256;

}  // namespace

const std::vector<MachineValueNames::NamedValue>& MachineValueNames::Named(
    const PluginLibrary& library, int32_t index) {
    // Map nodes stay put as the map grows, so the returned reference outlasts later insertions.
    auto [entry, created] = named_.try_emplace({&library, index});
    if (!created) return entry->second;
    const machines::ParameterDescriptor& parameter = *library.Descriptor().parameters[index];
    // Leaves the cached list empty, so such a parameter has no names.
    if (int64_t{parameter.maxValue} - parameter.minValue > kMaxNamedRange) return entry->second;
    auto [machine, made] = machines_.try_emplace(&library);
    if (made) machine->second = library.CreateMachine();
    machines::Machine& texts = *machine->second.get();
    // Counting in 64 bits lets the loop end even when maxValue is the largest int32_t.
    for (int64_t value = parameter.minValue; value <= parameter.maxValue; ++value) {
        char shown[kValueTextSize] = {};
        if (!texts.FormatValue(shown, index, static_cast<int32_t>(value))) continue;
        shown[kValueTextSize - 1] = '\0';
        entry->second.push_back({static_cast<int32_t>(value), shown});
    }
    return entry->second;
}

std::optional<int32_t> MachineValueNames::ValueNamed(const PluginLibrary& library, int32_t index,
                                                     std::string_view text) {
    // When several values share a text, the lowest wins.
    for (const NamedValue& named : Named(library, index)) {
        if (SameIgnoringCase(named.name, text)) return named.value;
    }
    return std::nullopt;
}

std::vector<std::string> MachineValueNames::NamesOf(const PluginLibrary& library, int32_t index) {
    std::vector<std::string> names;
    for (const NamedValue& named : Named(library, index)) names.push_back(named.name);
    return names;
}

}  // namespace host
