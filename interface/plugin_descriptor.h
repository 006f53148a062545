// The static records a plug-in library describes itself with. The host reads them
// directly from the library's memory, so field order and widths are fixed: 4-byte
// integers, and pointers of the platform's width (4 bytes on the 32-bit host).
#pragma once

#include <cstdint>

namespace machines {

// Values of PluginDescriptor::kind.
inline constexpr int32_t kKindEffect = 0;     // rewrites the buffers it is handed
inline constexpr int32_t kKindGenerator = 3;  // adds sound made from pattern notes

// Every parameter of both plug-ins carries this flags value.
inline constexpr int32_t kParameterFlags = 2;

// Interface version both plug-ins report.
inline constexpr int32_t kInterfaceVersion = 11;

struct ParameterDescriptor {
    const char* name;
    const char* description;  // often the very same pointer as name
    int32_t minValue;
    int32_t maxValue;
    int32_t flags;
    int32_t defaultValue;
};

struct PluginDescriptor {
    int32_t version;
    int32_t kind;
    int32_t parameterCount;
    // Exactly parameterCount entries in parameter-index order; nothing marks the end.
    const ParameterDescriptor* const* parameters;
    const char* name;
    const char* shortName;
    const char* author;
    const char* commandLabel;  // label of the machine's ShowCommand
    int32_t layoutHint;
};

}  // namespace machines
