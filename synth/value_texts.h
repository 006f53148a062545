// Display texts of parameter values, as the host shows them.
#pragma once

#include <cstdint>

namespace velvane {

// Writes the text for value of parameter index into text and returns true, or returns
// false and leaves text alone. Depends on nothing but index and value; at most 14
// bytes are written, the terminator included.
bool FormatParameterValue(char* text, int32_t index, int32_t value);

}  // namespace velvane
