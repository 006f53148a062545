// The library under validation, as the battery reaches it: only through its two
// exported functions and the operation table of the machines they create.
#pragma once

#include <filesystem>

#include "interface/plugin_exports.h"

namespace host::validate {

struct ValidationTarget {
    std::filesystem::path path;
    machines::GetInfoFunction getInfo = nullptr;
    machines::CreateMachineFunction createMachine = nullptr;
};

}  // namespace host::validate
