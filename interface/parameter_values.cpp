/*
 * Builds a machine's starting parameter array from its descriptor.
 */
#include "parameter_values.h"

#include <new>

namespace machines {

int32_t* NewParameterValues(const PluginDescriptor& descriptor) {
    const int32_t count = descriptor.parameterCount;
    // A count of 0 still yields one entry, the spare.
    int32_t* values = new (std::nothrow) int32_t[count + 1];
    if (!values) return nullptr;
    for (int32_t i = 0; i < count; ++i) values[i] = descriptor.parameters[i]->defaultValue;
    values[count] = 0;
    return values;
}

}  // namespace machines
