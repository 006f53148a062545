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

// What became of one check, as the report shows it.
struct CheckOutcome {
    enum class Status { kPassed, kFailed, kSkipped };
    std::string name;
    std::string title;
    Status status = Status::kSkipped;
    std::string detail;              // what it proved, why it failed or why it was skipped
    std::string replay;              // for a failure: the command that runs it again
    std::vector<std::string> calls;  // for a failure: the calls up to the fault, oldest first
    uint64_t earlierCalls = 0;       // calls before those, not shown
};

struct BatteryResult {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<CheckOutcome> checks;  // in the order they ran
};

// The names AllChecks knows, for a command line to offer.
std::vector<std::string> CheckNames();

// Runs the checks; with out, prints the report line by line as they finish.
BatteryResult RunBattery(const ValidationTarget& target, const BatteryOptions& options,
                         std::FILE* out);

}  // namespace host::validate
