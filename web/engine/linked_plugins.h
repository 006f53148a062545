// The plug-ins a page carries. A browser loads no libraries, so both machines are linked
// into the page's one WebAssembly module, each library's two exports under a name of its
// own, and the host's loader opens them by name from a folder of placeholder files, as
// it opens libraries from a plug-in folder elsewhere.
#pragma once

#include <span>
#include <string_view>

#include "interface/plugin_exports.h"

namespace web {

struct LinkedPlugin {
    const char* name;  // the library's bare name, as songs write it
    machines::GetInfoFunction getInfo;
    machines::CreateMachineFunction createMachine;
};

std::span<const LinkedPlugin> LinkedPlugins();
// The plug-in called name, exactly, or null.
const LinkedPlugin* FindLinkedPlugin(std::string_view name);

// The folder the page's plug-in catalog searches, with a placeholder file for every
// linked plug-in (made on first use).
const char* LinkedPluginFolder();

}  // namespace web
