// Shared helpers of the host's tests: where the fixtures are, a catalog that finds
// them, the probe's record of calls, and a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/loader/console_host_services.h"
#include "host/loader/dynamic_library.h"
#include "host/loader/plugin_catalog.h"

namespace host::testing {

inline std::filesystem::path FixturePath(const std::string& name) {
    return std::filesystem::path(HOST_FIXTURE_DIR) / (name + DynamicLibrary::kFileSuffix);
}

inline std::filesystem::path PluginPath(const std::string& name) {
    return std::filesystem::path(MACHINES_PLUGIN_DIR) / (name + DynamicLibrary::kFileSuffix);
}

// Finds the probes and the fixtures first, then the real plug-ins.
inline PluginCatalog FixtureCatalog() {
    return PluginCatalog(PluginFolders({HOST_FIXTURE_DIR, MACHINES_PLUGIN_DIR}));
}

// The probe's record of calls so far, one call a line, fetched through its command.
inline std::vector<std::string> ProbeCalls(machines::Machine& probe) {
    std::ostringstream ignored;
    ConsoleHostServices services(ignored);
    machines::HostServices* const previous = probe.host;
    probe.host = &services;
    probe.ShowCommand();
    probe.host = previous;
    std::vector<std::string> calls;
    std::istringstream lines(services.LastText());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

// Calls whose line starts with prefix, e.g. "Render".
inline std::vector<std::string> CallsStartingWith(const std::vector<std::string>& calls,
                                                  const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& call : calls) {
        if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    }
    return matching;
}

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("machine-host-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::filesystem::path Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace host::testing
