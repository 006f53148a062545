// Plays a scenario file on the built Velvane library, as the host would, and writes
// the raw output of every Render call: left samples, then right samples, as
// little-endian 32-bit floats, scenario after scenario. The file format is described
// in scenario_player.py, which plays the same file on the Python model.
//
// Usage: render_scenarios LIBRARY SCENARIOS OUTPUT

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/plugin_exports.h"

namespace {

using machines::Machine;

struct Library {
    void* handle = nullptr;
    machines::CreateMachineFunction createMachine = nullptr;
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
};

bool Load(const char* path, Library& library) {
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        std::cerr << "cannot load " << path << ": " << dlerror() << "\n";
        return false;
    }
    auto getInfo = reinterpret_cast<machines::GetInfoFunction>(dlsym(library.handle, "GetInfo"));
    library.createMachine =
        reinterpret_cast<machines::CreateMachineFunction>(dlsym(library.handle, "CreateMachine"));
    if (getInfo == nullptr || library.createMachine == nullptr) {
        std::cerr << path << " lacks GetInfo or CreateMachine\n";
        return false;
    }
    const machines::PluginDescriptor* info = getInfo();
    if (info == nullptr || info->kind != machines::kKindGenerator || info->parameterCount != 27) {
        std::cerr << path << " is not the 27-parameter generator\n";
        return false;
    }
    return true;
}

bool ParseInt(const std::string& word, int32_t& value) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(word.c_str(), &end, 0);
    if (errno != 0 || end == word.c_str() || *end != '\0' || parsed < INT32_MIN ||
        parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// Runs one scenario's operations on machine; false on a malformed line.
class ScenarioRunner {
public:
    explicit ScenarioRunner(std::ofstream& output) : output_(output) {}

    // A new scenario: a fresh machine, and host buffers that start out at 0 again.
    void Start(Machine* machine) {
        machine_ = machine;
        fill_ = 0.0f;
    }

    bool Run(const std::vector<std::string>& words) {
        const std::string& kind = words[0];
        std::vector<int32_t> numbers;
        if (kind == "fill") {
            if (words.size() != 2) return false;
            fill_ = std::strtof(words[1].c_str(), nullptr);
            return true;
        }
        for (size_t i = 1; i < words.size(); ++i) {
            int32_t value = 0;
            if (!ParseInt(words[i], value)) return false;
            numbers.push_back(value);
        }
        if (kind == "param" && numbers.size() == 2) {
            machine_->ParameterChanged(numbers[0], numbers[1]);
        } else if (kind == "row" && numbers.size() == 4) {
            machine_->PatternRow(numbers[0], numbers[1], 0, numbers[2], numbers[3]);
        } else if (kind == "stop" && numbers.empty()) {
            machine_->StopAll();
        } else if (kind == "render" && (numbers.size() == 2 || numbers.size() == 3)) {
            const int32_t times = numbers.size() == 3 ? numbers[2] : 1;
            for (int32_t i = 0; i < times; ++i) Render(numbers[0], numbers[1]);
        } else {
            return false;
        }
        return true;
    }

private:
    void Render(int32_t sampleCount, int32_t trackCount) {
        const size_t length = sampleCount > 0 ? static_cast<size_t>(sampleCount) : 0;
        // Guard samples on both sides catch a write outside the block.
        constexpr size_t kGuard = 16;
        constexpr float kGuardValue = 12345.0f;
        std::vector<float> left(length + 2 * kGuard, kGuardValue);
        std::vector<float> right(length + 2 * kGuard, kGuardValue);
        for (size_t i = 0; i < length; ++i) left[kGuard + i] = right[kGuard + i] = fill_;
        machine_->Render(left.data() + kGuard, right.data() + kGuard, sampleCount, trackCount);
        for (size_t i = 0; i < kGuard; ++i) {
            if (left[i] != kGuardValue || right[i] != kGuardValue ||
                left[kGuard + length + i] != kGuardValue ||
                right[kGuard + length + i] != kGuardValue) {
                std::cerr << "Render wrote outside its block\n";
                std::exit(2);
            }
        }
        const auto bytes = static_cast<std::streamsize>(length * sizeof(float));
        output_.write(reinterpret_cast<const char*>(left.data() + kGuard), bytes);
        output_.write(reinterpret_cast<const char*>(right.data() + kGuard), bytes);
    }

    Machine* machine_ = nullptr;
    std::ofstream& output_;
    float fill_ = 0.0f;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: render_scenarios LIBRARY SCENARIOS OUTPUT\n";
        return 2;
    }
    Library library;
    if (!Load(argv[1], library)) return 2;
    std::ifstream scenarios(argv[2]);
    if (!scenarios) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 2;
    }
    std::ofstream output(argv[3], std::ios::binary);
    if (!output) {
        std::cerr << "cannot write " << argv[3] << "\n";
        return 2;
    }

    Machine* machine = nullptr;
    ScenarioRunner runner(output);
    std::string line;
    int lineNumber = 0;
    while (std::getline(scenarios, line)) {
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        std::istringstream words_in(line);
        std::vector<std::string> words;
        for (std::string word; words_in >> word;) words.push_back(word);
        if (words.empty()) continue;
        if (words[0] == "scenario") {
            if (machine != nullptr) machine->Destroy(1);
            machine = library.createMachine();
            if (machine == nullptr) {
                std::cerr << "CreateMachine returned null\n";
                return 2;
            }
            runner.Start(machine);
            continue;
        }
        if (machine == nullptr || !runner.Run(words)) {
            std::cerr << argv[2] << ":" << lineNumber << ": malformed line\n";
            return 2;
        }
    }
    if (machine != nullptr) machine->Destroy(1);
    output.close();
    return output ? 0 : 1;
}
