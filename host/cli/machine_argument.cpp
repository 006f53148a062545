/*
 * Looks up the machine name given to an option in the song, and turns an unknown name or an effect
 * where a generator is needed into a UsageError that quotes the option.
 */
#include "host/cli/machine_argument.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <algorithm>

#include "host/cli/subcommands.h"
#include "host/loader/name_matching.h"

namespace host::cli {

void RequireMachineArgument(const Song& song, const std::optional<std::string>& name,
                            std::string_view option, MachineKind kind) {
    // An option left out is no error.
    if (!name) return;
    const std::vector<std::string> names = MachineNames(song.machines);
    const auto found = std::find(names.begin(), names.end(), *name);
    if (found != names.end()) {
        // The position in names serves as index into song.machines, so MachineNames must keep the
        // machines' order.
        const SongMachine& machine = song.machines[static_cast<size_t>(found - names.begin())];
        if (kind == MachineKind::kGenerator && !machine.IsGenerator()) {
            throw UsageError(fmt::format("{} {}: '{}' is an effect: only a generator plays notes",
                                         option, *name, *name));
        }
        return;
    }
    throw UsageError(fmt::format("{} {}: the song has no machine '{}' (it has {}){}", option, *name,
                                 *name, fmt::join(names, ", "), DidYouMean(*name, names)));
}

}  // namespace host::cli
