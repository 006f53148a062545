// Plays a scenario file on the built Velvane library, as the host does, and writes
// every scenario's output in turn, as tests/support/README.md describes it, for the
// comparison with the Python model, which plays the same file.
//
// Usage: render_scenarios LIBRARY SCENARIOS OUTPUT

#include <exception>
#include <fstream>
#include <iostream>

#include "host/loader/plugin_library.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_player.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: render_scenarios LIBRARY SCENARIOS OUTPUT\n";
        return 2;
    }
    try {
        const host::PluginLibrary library = host::PluginLibrary::Load(argv[1]);
        const machines::PluginDescriptor& info = library.Descriptor();
        if (info.kind != machines::kKindGenerator || info.parameterCount != 27) {
            std::cerr << argv[1] << " is not the 27-parameter generator\n";
            return 2;
        }
        const auto scenarios = machines_test::ReadScenarios(argv[2]);
        std::ofstream output(argv[3], std::ios::binary);
        if (!output) {
            std::cerr << "cannot write " << argv[3] << "\n";
            return 2;
        }
        for (const machines_test::Scenario& scenario : scenarios) {
            const host::MachineInstance machine = library.CreateMachine();
            const auto bytes =
                machines_test::LittleEndianBytes(machines_test::Play(scenario, *machine.get()));
            output.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size()));
        }
        output.close();
        return output ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "render_scenarios: " << error.what() << "\n";
        return 2;
    }
}
