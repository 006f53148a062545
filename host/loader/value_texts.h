// The texts a plug-in's machines show for parameter values, read through FormatValue,
// so that whoever shows or reads values by name (info, the song parser) asks the
// library the same way and the parser needs no machine of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/plugin_library.h"
#include "interface/machine.h"

namespace host {

// The display text machine gives value of parameter index, or nothing when it gives none.
std::optional<std::string> ValueText(machines::Machine& machine, int32_t index, int32_t value);

struct NamedValue {
    int32_t value = 0;
    std::string text;
};

// Every value of parameter index, from its lowest to its highest, that machine shows a
// text for.
std::vector<NamedValue> NamedValues(machines::Machine& machine, int32_t index,
                                    const machines::ParameterDescriptor& parameter);

// The named values of parameter index of library, asked of a new machine (with no
// host). A parameter whose range is wider than kWidestReadRange gets none: it is not
// searched value by value.
inline constexpr int64_t kWidestReadRange = int64_t{1} << 20;
std::vector<NamedValue> ReadNamedValues(const PluginLibrary& library, int32_t index);

}  // namespace host
