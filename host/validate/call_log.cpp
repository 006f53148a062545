#include "host/validate/call_log.h"

#include <fmt/format.h>

#include <algorithm>

namespace host::validate {

std::string CallLog::Format(size_t maxCalls, const machines::PluginDescriptor* descriptor) const {
    const size_t shown = std::min(maxCalls, Held());
    const uint64_t first = total_ - shown;
    std::string text;
    if (first > 0) {
        text += fmt::format("      ({} earlier call{} not shown)\n", first, first == 1 ? "" : "s");
    }
    for (size_t i = Held() - shown; i < Held(); ++i) {
        const uint64_t number = total_ - Held() + i + 1;
        text += fmt::format("      #{} {}\n", number, DescribeCall(Held(i), descriptor));
    }
    return text;
}

}  // namespace host::validate
