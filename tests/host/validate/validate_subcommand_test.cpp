// machine-host validate as a program: the list of checks, the JSON report and the
// per-check time limit, read back the way a script or a CI job would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "host/validate/check_registry.h"

namespace {

// The status stays -1 unless the program ends by exiting, so a crash can't pass for an exit code,
// which lies in 0..255.
struct CommandRun {
    int status = -1;
    std::string out;
};

CommandRun Validate(const std::string& arguments) {
    // Standard error is dropped here, so out holds standard output alone and can be parsed as JSON
    // whole.
    const std::string command = MACHINE_HOST_PROGRAM " validate " + arguments + " 2>/dev/null";
    CommandRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
    // Closing waits for the program and yields its wait status. It comes after the read loop has
    // met the end of the output, since closing earlier could cut off a program that is still
    // writing.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Fixture(const std::string& name) { return VALIDATE_FIXTURE_DIR "/" + name; }

TEST(ValidateCommand, ListsEveryCheckWithItsStrictnessAndWhatItProves) {
    const CommandRun text = Validate("--list");
    EXPECT_EQ(text.status, 0);
    const CommandRun json = Validate("--list --json");
    ASSERT_EQ(json.status, 0);
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list["checks"].size(), host::validate::AllChecks().size());
    for (const host::validate::CheckDefinition& check : host::validate::AllChecks()) {
        // The space after the name keeps a longer name that merely starts with this one from
        // counting as a match.
        EXPECT_NE(text.out.find(std::string(check.name) + " "), std::string::npos) << check.name;
        EXPECT_NE(text.out.find(check.proves), std::string::npos) << check.name;
    }
    // Positions 21 and 11 are fixed numbers, so a check added or moved ahead of them in the list
    // changes which entries these expectations read.
    const nlohmann::json& wild = list["checks"][21];
    EXPECT_EQ(wild["name"], "wild-parameters");
    EXPECT_EQ(wild["from_strictness"], 4);
    EXPECT_EQ(wild["applies_to"], "all");
    EXPECT_EQ(list["checks"][11]["applies_to"], "generators");
}

TEST(ValidateCommand, TheJsonReportHoldsEveryCheckAndAFailureItsReplayAndCalls) {
    const CommandRun run = Validate(Fixture("faulty_allocates_in_render.so") +
                                    " --json --seed 17 --strictness 3 --check real-time --calls 3");
    EXPECT_EQ(run.status, 1);
    const nlohmann::json report = nlohmann::json::parse(run.out);  // nothing but the document
    EXPECT_EQ(report["seed"], 17);
    EXPECT_EQ(report["strictness"], 3);
    // Asking for one check still gives two results: another that passes comes first, and the
    // requested one is at index 1.
    ASSERT_EQ(report["checks"].size(), 2u);
    EXPECT_EQ(report["checks"][0]["status"], "pass");
    const nlohmann::json& failed = report["checks"][1];
    EXPECT_EQ(failed["name"], "real-time");
    EXPECT_EQ(failed["status"], "fail");
    EXPECT_EQ(failed["detail"], "Render allocated 1 and freed 1 heap blocks");
    // Seed, strictness and check must stand together in this order, because they are searched for
    // as one piece of text.
    EXPECT_NE(
        failed["replay"].get<std::string>().find("--seed 17 --strictness 3 --check real-time"),
        std::string::npos);
    ASSERT_EQ(failed["calls"].size(), 3u);
    // With three calls kept, index 2 is the last one, and it has to be the Render that the detail
    // blames.
    EXPECT_NE(failed["calls"][2].get<std::string>().find("m0 Render("), std::string::npos);
    EXPECT_EQ(report["summary"]["failed"], 1);
}

// Validate reads until the program closes its output, so a limit that failed to end a hanging
// check would leave this test waiting instead of failing an expectation.
TEST(ValidateCommand, ACheckThatOutlastsTheTimeoutFails) {
    const CommandRun run =
        Validate(Fixture("faulty_hangs_on_long_block.so") +
                 " --json --seed 17 --strictness 5 --check block-sizes --timeout 1");
    EXPECT_EQ(run.status, 1);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["checks"][1]["detail"], "did not finish within 1 s");
}

}  // namespace
