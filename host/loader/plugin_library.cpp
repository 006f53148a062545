/*
 * Turns a plug-in library on disk into an object whose descriptor has already been checked, then
 * makes machines from it. Load opens the library, looks up both exports, calls GetInfo and passes
 * the result through CheckDescriptor before it returns, so a caller never receives a half-loaded
 * library. CreateMachine later calls the function pointer that Load stored. Faults found here go
 * through Fail and leave as a LoadError that carries the path.
 */
#include "host/loader/plugin_library.h"

#include <string>

namespace host {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& fault) {
    throw LoadError("plug-in library " + path.string() + ": " + fault);
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// The descriptor is read straight from the library's memory; everything the host
// relies on later (kind, counts, the parameter records and their ranges) is checked
// once here, so that no later reader meets a null pointer or an empty range.
void CheckDescriptor(const std::filesystem::path& path, const machines::PluginDescriptor& info) {
    if (info.kind != machines::kKindEffect && info.kind != machines::kKindGenerator) {
        Fail(path, "descriptor kind " + std::to_string(info.kind) +
                       " is neither 0 (effect) nor 3 (generator)");
    }
    if (!info.name) Fail(path, "descriptor has no name");
    // The count is tested before the list: a negative one is refused outright, while 0 passes even
    // with a null list, since the loop below then reads nothing.
    if (info.parameterCount < 0) {
        Fail(path,
             "descriptor parameterCount " + std::to_string(info.parameterCount) + " is negative");
    }
    if (info.parameterCount > 0 && !info.parameters) {
        Fail(path, "descriptor declares " + std::to_string(info.parameterCount) +
                       " parameters but has no parameter list");
    }
    for (int32_t index = 0; index < info.parameterCount; ++index) {
        const machines::ParameterDescriptor* parameter = info.parameters[index];
        const std::string which = "parameter " + std::to_string(index);
        if (!parameter) Fail(path, which + " has no record");
        // Quoted builds a std::string from the name, so the null test has to come first.
        if (!parameter->name) Fail(path, which + " has no name");
        const std::string named = which + " " + Quoted(parameter->name);
        // Equal bounds are refused too. With bounds 0 and 127, a default of 127 passes the next
        // test and 128 fails it.
        if (parameter->minValue >= parameter->maxValue) {
            Fail(path, named + ": minValue " + std::to_string(parameter->minValue) +
                           " is not below maxValue " + std::to_string(parameter->maxValue));
        }
        if (parameter->defaultValue < parameter->minValue ||
            parameter->defaultValue > parameter->maxValue) {
            Fail(path, named + ": default " + std::to_string(parameter->defaultValue) +
                           " lies outside " + std::to_string(parameter->minValue) + ".." +
                           std::to_string(parameter->maxValue));
        }
    }
}

}  // namespace

PluginLibrary PluginLibrary::Load(const std::filesystem::path& path) {
    PluginLibrary plugin;
    plugin.path_ = path;
    try {
        // descriptor_ and createMachine_, set below, both lead into this library, so it is kept in
        // the same object as they are.
        plugin.library_ = DynamicLibrary::Open(path);
    } catch (const DynamicLibraryError& error) {
        Fail(path, std::string("cannot open: ") + error.what());
    }
    const auto getInfo = plugin.library_.FunctionNamed<machines::GetInfoFunction>("GetInfo");
    if (!getInfo) Fail(path, "does not export GetInfo");
    plugin.createMachine_ =
        plugin.library_.FunctionNamed<machines::CreateMachineFunction>("CreateMachine");
    if (!plugin.createMachine_) Fail(path, "does not export CreateMachine");
    plugin.descriptor_ = getInfo();
    if (!plugin.descriptor_) Fail(path, "GetInfo returned no descriptor");
    CheckDescriptor(path, *plugin.descriptor_);
    return plugin;
}

MachineInstance PluginLibrary::CreateMachine(machines::HostServices* services) const {
    MachineInstance machine(createMachine_());
    if (!machine) Fail(path_, "CreateMachine returned no machine");
    // While the library's CreateMachine runs, host does not yet hold services. A null services is
    // stored as it is.
    machine->host = services;
    return machine;
}

}  // namespace host
