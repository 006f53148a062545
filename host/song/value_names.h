// Parameter values by name: a song may write 'wave = saw' for the value whose display
// text is "saw". The parser asks a ValueNames for such values; whoever owns the plug-in
// libraries answers, MachineValueNames by asking a machine of the library.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/loader/machine_instance.h"
#include "host/loader/plugin_library.h"

namespace host {

class ValueNames {
public:
    virtual ~ValueNames() = default;

    // The value of parameter index of library's machines that is shown as text, case
    // ignored, or nothing when no value of the parameter is.
    virtual std::optional<int32_t> ValueNamed(const PluginLibrary& library, int32_t index,
                                              std::string_view text) = 0;
    // Every name the parameter's values are shown with, in the order of the values.
    virtual std::vector<std::string> NamesOf(const PluginLibrary& library, int32_t index) = 0;
};

// Asks one machine of each library, made on first use, for the display text of every
// value in the parameter's range. Libraries must outlive it.
class MachineValueNames : public ValueNames {
public:
    std::optional<int32_t> ValueNamed(const PluginLibrary& library, int32_t index,
                                      std::string_view text) override;
    std::vector<std::string> NamesOf(const PluginLibrary& library, int32_t index) override;

private:
    struct NamedValue {
        int32_t value;
        std::string name;
    };
    // The named values of a parameter, asked for once.
    const std::vector<NamedValue>& Named(const PluginLibrary& library, int32_t index);
    std::map<std::pair<const PluginLibrary*, int32_t>, std::vector<NamedValue>> named_;
    std::map<const PluginLibrary*, MachineInstance> machines_;
};

}  // namespace host
