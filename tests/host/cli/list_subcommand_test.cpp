// list: every library of the plug-in folders with its kind, name, parameters and folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::kProbeSong;
using testing::MachineHostProgram;
using testing::ProgramRun;

TEST_F(MachineHostProgram, ListShowsEachPlugInWithItsKindNameParametersAndFolder) {
    // Listing loads every library of the folders, and a fixture among them leaves a mark
    // in the working folder when loaded: that is the scratch folder here.
    const std::string inScratch = "cd " + folder_.Path().string() + " &&";
    const ProgramRun list = Program("list --plugin-path " HOST_FIXTURE_DIR, inScratch);
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char* row : {"ProbeGenerator", "Velvane", "Ostrel"}) {
        EXPECT_NE(list.out.find(row), std::string::npos) << list.out;
    }
    const size_t row = list.out.find("\nVelvane ");
    ASSERT_NE(row, std::string::npos) << list.out;
    const std::string line = list.out.substr(row + 1, list.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(" generator  Morvex Velvane(Old) "), std::string::npos) << line;
    EXPECT_NE(line.find(" 27  " MACHINES_PLUGIN_DIR), std::string::npos) << line;

    const nlohmann::json entries = nlohmann::json::parse(
        Program("list --json --plugin-path " HOST_FIXTURE_DIR, inScratch).out);
    const auto velvane = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry["library"] == "Velvane";
    });
    ASSERT_NE(velvane, entries.end());
    EXPECT_EQ((*velvane)["kind"], "generator");
    EXPECT_EQ((*velvane)["parameters"], 27);
    EXPECT_EQ((*velvane)["folder"], MACHINES_PLUGIN_DIR);
    EXPECT_EQ((*velvane)["hidden"], false);
    const auto broken = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry["library"] == "broken_bad_kind";
    });
    ASSERT_NE(broken, entries.end());
    EXPECT_TRUE(broken->contains("error"));
}

}  // namespace
}  // namespace host
