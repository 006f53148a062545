/*
 * Prints the tail of the ring of recorded calls, oldest first; Format indents the entries Lines
 * makes and puts the count of omitted calls before them.
 */
#include "host/validate/call_log.h"

#include <fmt/format.h>

#include <algorithm>

namespace host::validate {

std::vector<std::string> CallLog::Lines(size_t maxCalls,
                                        const machines::PluginDescriptor* descriptor) const {
    const size_t shown = std::min(maxCalls, Held());
    std::vector<std::string> lines;
    for (size_t i = Held() - shown; i < Held(); ++i) {
        // With 5000 calls recorded, 4096 held and 40 wanted, i runs from 4056 to 4095 and the
        // numbers from 4961 to 5000.
        const uint64_t number = total_ - Held() + i + 1;
        lines.push_back(fmt::format("#{} {}", number, DescribeCall(Held(i), descriptor)));
    }
    return lines;
}

std::string CallLog::Format(size_t maxCalls, const machines::PluginDescriptor* descriptor) const {
    // Includes calls the ring has already overwritten: 4960 for 5000 recorded and 40 wanted.
    const uint64_t first = total_ - std::min(maxCalls, Held());
    std::string text;
    if (first > 0) {
        text += fmt::format("      ({} earlier call{} not shown)\n", first, first == 1 ? "" : "s");
    }
    for (const std::string& line : Lines(maxCalls, descriptor)) text += "      " + line + "\n";
    return text;
}

}  // namespace host::validate
