// An option that names one of the song's machines, such as --solo or --midi-to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/song/song.h"

namespace host::cli {

enum class MachineKind { kAny, kGenerator };

// Throws UsageError, with the nearest machine name, when name is given and the song has
// no machine of that name, or one that is not of the kind asked for.
void RequireMachineArgument(const Song& song, const std::optional<std::string>& name,
                            std::string_view option, MachineKind kind = MachineKind::kAny);

}  // namespace host::cli
