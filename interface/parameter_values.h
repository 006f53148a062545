// The parameterValues array every machine starts with.
#pragma once

#include <cstdint>

#include "plugin_descriptor.h"

namespace machines {

// A new array of parameterCount + 1 entries: each parameter's default, then the spare
// entry at 0. Null when no memory can be had; the machine frees it with delete[].
int32_t* NewParameterValues(const PluginDescriptor& descriptor);

}  // namespace machines
