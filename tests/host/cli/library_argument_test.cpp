// A library named on the command line: a bare name is looked up in the plug-in folders
// only, never in the working folder, and a library that cannot be used gets one line.
#include <gtest/gtest.h>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::kProbeSong;
using testing::MachineHostProgram;
using testing::ProgramRun;

TEST_F(MachineHostProgram, ABareNameNeverLoadsAFileFromTheWorkingFolder) {
    // A downloaded song folder holding a library under the synthesizer's name.
    const std::filesystem::path planted = testing::FixturePath("planted_library");
    std::filesystem::copy_file(planted, folder_ / "Velvane");
    std::filesystem::copy_file(planted, folder_ / "Velvane.so");
    const std::string inFolder = "cd " + folder_.Path().string() + " &&";
    for (const char* arguments :
         {"info Velvane", "command Velvane", "validate Velvane --check descriptor --seed 1"}) {
        const ProgramRun run = Program(arguments, inFolder);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder_ / "planted-library-ran")) << arguments;
    }
    // A file in the working folder is named as a path, as a shell would run it.
    const ProgramRun withoutSlash = Program("info Velvane.so", inFolder);
    ExpectOneErrorLine(withoutSlash,
                       "machine-host: error: 'Velvane.so' is neither a plug-in "
                       "name");
    EXPECT_NE(withoutSlash.err.find("write ./Velvane.so"), std::string::npos) << withoutSlash.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "planted-library-ran"));
    Program("info ./Velvane", inFolder);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "planted-library-ran"));
}

TEST_F(MachineHostProgram, ABrokenOrMissingLibraryGivesOneLineAndStatusOne) {
    const auto text = folder_.Write("text.so", "no library");
    for (const std::string& library : {testing::FixturePath("broken_no_get_info").string(),
                                       testing::FixturePath("broken_no_create_machine").string(),
                                       testing::FixturePath("broken_bad_kind").string(),
                                       text.string(), (folder_ / "missing.so").string()}) {
        SCOPED_TRACE(library);
        for (const char* subcommand : {"info ", "command "}) {
            ExpectOneErrorLine(Program(subcommand + library),
                               "machine-host: error: plug-in library " + library + ": ");
        }
    }
    ExpectOneErrorLine(Program("command " + testing::FixturePath("broken_null_machine").string()),
                       "machine-host: error: plug-in library ");
    ExpectOneErrorLine(Program("info Nothing"), "machine-host: error: no plug-in library ");
}

}  // namespace
}  // namespace host
