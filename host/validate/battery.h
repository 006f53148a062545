// The validation battery: runs the checks against one library, each in a child process
// of its own so that a machine that crashes or hangs takes only that check down, and
// prints one line per check and a summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/validate/target.h"

namespace host::validate {

struct BatteryOptions {
    uint64_t seed = 1;
    int strictness = 10;              // 1 .. 10
    std::vector<std::string> checks;  // names to run; empty runs them all
    bool isolate = true;              // each check in a child process
    size_t callsShown = 40;           // calls printed for a failing check
    int timeoutSeconds = 600;         // per check, when isolated
    // How a reader replays a failure: printed with the seed, strictness and check added.
    std::string replayCommand = "machine-host validate LIBRARY";
};

struct BatteryResult {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

// The names AllChecks knows, for a command line to offer.
std::vector<std::string> CheckNames();

BatteryResult RunBattery(const ValidationTarget& target, const BatteryOptions& options,
                         std::FILE* out);

}  // namespace host::validate
