// The machine-host program as a user meets it, for the tests of its subcommands: what
// it prints, its exit status, and one line on standard error for every fault.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/host/program_runner.h"

namespace host::testing {

class MachineHostProgram : public ::testing::Test {
protected:
    // Runs machine-host with arguments (and an optional environment assignment in
    // front), capturing both streams.
    ProgramRun Program(const std::string& arguments, const std::string& environment = "") {
        return RunProgram(folder_, arguments, environment);
    }

    static void ExpectOneErrorLine(const ProgramRun& run, const std::string& start) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    ScratchFolder folder_;
};

// One probe generator playing one row.
inline constexpr const char* kProbeSong =
    "machine gen ProbeGenerator\nend\npattern p gen\nC-4\nend\norder\np\nend\n";

}  // namespace host::testing
