// The program's command line: usage errors exit with status 2, help and version with 0.
#include <gtest/gtest.h>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::kProbeSong;
using testing::MachineHostProgram;
using testing::ProgramRun;

TEST_F(MachineHostProgram, UsageErrorsExitWithTwoHelpAndVersionWithZero) {
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    const std::vector<std::string> usageErrors = {"render",
                                                  "render " + song + " -o x.wav --no-such-option",
                                                  "render " + song + " -o x.wav --type aac",
                                                  "render " + song + " -o x.wav --gain 100",
                                                  "render " + song + " -o x.ogg --encoding pcm16",
                                                  "validate Velvane --seed -1",
                                                  "validate Velvane --seed 18446744073709551616",
                                                  "validate Velvane --seed 7x",
                                                  "info"};
    for (const std::string& arguments : usageErrors) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err, "");
    }
    const ProgramRun help = Program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 on success; 1 on failure"), std::string::npos);
    const ProgramRun version = Program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("machine-host ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace host
