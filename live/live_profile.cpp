/*
 * Scans linearly by exact name, to find a parameter's index or its live start value.
 */
#include "live_profile.h"

#include <cstring>

namespace live {

int32_t FindParameter(const machines::PluginDescriptor& descriptor, const char* name) {
    for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
        if (std::strcmp(descriptor.parameters[i]->name, name) == 0) return i;
    }
    return -1;
}

// The first matching entry in starts wins; index must be valid, so FindParameter's -1 may not be
// passed.
int32_t LiveDefault(const machines::PluginDescriptor& descriptor, const LiveProfile& profile,
                    int32_t index) {
    for (const ParameterStart& start : profile.starts) {
        if (std::strcmp(descriptor.parameters[index]->name, start.name) == 0) return start.value;
    }
    return descriptor.parameters[index]->defaultValue;
}

}  // namespace live
