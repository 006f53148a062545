// machine-host command LIBRARY: triggers the machine's command and prints its message.
#include <fmt/core.h>
#include <iostream>
#include <memory>
#include <string>

#include "host/cli/subcommands.h"
#include "host/loader/console_host_services.h"
#include "host/loader/plugin_library.h"

namespace host::cli {

// Registers the subcommand and leaves the work to its callback, which resolves and loads the
// library, then lets one machine show its command.
void AddCommandSubcommand(CLI::App& app, const HostOptions& options) {
    CLI::App* command =
        app.add_subcommand("command", "Trigger a machine's command and print the message it shows");
    // Shared with the callback, because the parser fills it in after this function has returned.
    auto library = std::make_shared<std::string>();
    command->add_option("LIBRARY", *library, "Plug-in library: a bare name or the path of a file")
        ->required();
    command->callback([library, &options] {
        const PluginLibrary plugin = PluginLibrary::Load(LibraryArgument(*library, options));
        ConsoleHostServices services(std::cout);
        // Declared last, so the machine is destroyed before the services and library it was made
        // from.
        MachineInstance machine = plugin.CreateMachine(&services);
        machine->ShowCommand();
        if (services.MessageCount() == 0) fmt::print("(the machine showed no message)\n");
    });
}

}  // namespace host::cli
