// Helpers for tests that load a built plug-in library and drive it as the host does.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/loader/plugin_library.h"
#include "interface/host_services.h"
#include "interface/machine.h"
#include "tests/support/machine_table.h"

namespace machines_test {

inline std::filesystem::path PluginPath(const char* file) {
    return std::filesystem::path(MACHINES_PLUGIN_DIR) / file;
}

// The host's services, keeping every message a machine shows.
class RecordingHost final : public machines::HostServices {
public:
    struct Message {
        std::string text;
        std::string caption;
        int32_t flags;
    };

    int32_t ShowMessage(const char* text, const char* caption, int32_t flags) override {
        messages.push_back({text, caption, flags});
        return 0;
    }

    std::vector<Message> messages;
};

// Calls operation `slot` of a machine's table by its position, as the host does,
// without the help of the class declaration: this is what pins the slot order.
template <typename Result, typename... Args>
Result CallSlot(machines::Machine* machine, int slot, Args... args) {
    return table_calls::Call<Result>(machine, slot, args...);
}

}  // namespace machines_test
