// Runs the machine-host program as a user would, with its output captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "host_test_support.h"

namespace host::testing {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs machine-host with arguments (shell words, with an optional environment assignment
// in front), standard input from /dev/null, both streams captured through files in
// folder. redirectOut replaces the capture of standard output, e.g. "| cat >file".
inline ProgramRun RunProgram(const ScratchFolder& folder, const std::string& arguments,
                             const std::string& environment = "",
                             const std::string& redirectOut = "") {
    const auto out = folder / ".stdout.txt";
    const auto err = folder / ".stderr.txt";
    // Appended piece by piece: g++ 12 warns falsely about a chain of + here.
    std::string command = environment;
    command.append(" " MACHINE_HOST_PROGRAM " ").append(arguments).append(" ");
    if (redirectOut.empty()) {
        command.append(">").append(out.string());
    } else {
        command.append(redirectOut);
    }
    command.append(" 2>").append(err.string()).append(" </dev/null");
    const int result = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

}  // namespace host::testing
