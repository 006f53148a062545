// The two functions every plug-in library exports under their plain, undecorated
// names, with C linkage. Everything else in a library stays hidden.
#pragma once

#include "machine.h"
#include "plugin_descriptor.h"

#if defined(_WIN32)
#define MACHINE_EXPORT extern "C" __declspec(dllexport)
#else
#define MACHINE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Returns the library's static descriptor; the same pointer on every call. Allocates
// nothing and may be called at any time while the library is loaded.
MACHINE_EXPORT const machines::PluginDescriptor* GetInfo();
// Returns a new machine with every parameter at its default and host null, or null
// when no memory can be had.
MACHINE_EXPORT machines::Machine* CreateMachine();

namespace machines {
// Signatures of the exports, for hosts that look them up at run time.
using GetInfoFunction = const PluginDescriptor* (*)();
using CreateMachineFunction = Machine* (*)();
}  // namespace machines
