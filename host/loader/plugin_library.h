// A loaded plug-in library: its two exports, its checked descriptor, and the
// machines it creates.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "host/loader/dynamic_library.h"
#include "host/loader/machine_instance.h"
#include "interface/host_services.h"
#include "interface/plugin_descriptor.h"
#include "interface/plugin_exports.h"

namespace host {

// A plug-in library could not be used. what() is one line that names the library
// and the fault.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginLibrary {
public:
    // Opens the library, finds GetInfo and CreateMachine, and checks the descriptor
    // that GetInfo returns. Throws LoadError.
    static PluginLibrary Load(const std::filesystem::path& path);

    PluginLibrary(PluginLibrary&&) noexcept = default;
    PluginLibrary& operator=(PluginLibrary&&) noexcept = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary() = default;

    // The library's own static record, checked when the library was loaded.
    const machines::PluginDescriptor& Descriptor() const { return *descriptor_; }
    const std::filesystem::path& Path() const { return path_; }

    // A new machine with services stored into its host field after CreateMachine
    // has returned, as the host does. Throws LoadError when the library returns
    // no machine. The machine must be gone before this library is.
    MachineInstance CreateMachine(machines::HostServices* services = nullptr) const;

private:
    PluginLibrary() = default;

    std::filesystem::path path_;
    DynamicLibrary library_;
    const machines::PluginDescriptor* descriptor_ = nullptr;
    machines::CreateMachineFunction createMachine_ = nullptr;
};

}  // namespace host
