// The machine-host program as a user meets it: what it prints, its exit status, and
// one line on standard error for every fault, without a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "host_test_support.h"

namespace host {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

class MachineHostProgram : public ::testing::Test {
protected:
    // Runs machine-host with arguments (and an optional environment assignment in
    // front), capturing both streams.
    ProgramRun Program(const std::string& arguments, const std::string& environment = "") {
        const auto out = folder_ / "stdout.txt";
        const auto err = folder_ / "stderr.txt";
        const std::string command = environment + " " MACHINE_HOST_PROGRAM " " + arguments + " >" +
                                    out.string() + " 2>" + err.string() + " </dev/null";
        const int result = std::system(command.c_str());
        ProgramRun run;
        run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        run.out = testing::ReadFile(out);
        run.err = testing::ReadFile(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return run;
    }

    static void ExpectOneErrorLine(const ProgramRun& run, const std::string& start) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }

    testing::ScratchFolder folder_;
};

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

TEST_F(MachineHostProgram, ASongOfYearsIsRefusedBeforeAnythingIsWritten) {
    const std::filesystem::path song = folder_.Write(
        "years.song",
        "tempo 1\nrows-per-beat 1\nlength 10000000\nmachine g Velvane\nend\npattern p g\nC-4\n"
        "end\norder\np\nend\n");
    const std::filesystem::path out = folder_ / "years.wav";
    const ProgramRun run = Program("render " + song.string() + " -o " + out.string());
    ExpectOneErrorLine(run, "machine-host: error: the render would last 19.0 years");
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"years.song"});
    // --seconds still cuts it short.
    const ProgramRun cut =
        Program("render " + song.string() + " -o " + out.string() + " --seconds 0.5");
    EXPECT_EQ(cut.status, 0) << cut.err;
}

TEST_F(MachineHostProgram, InfoAndCommandShowThePlugIns) {
    const ProgramRun info = Program("info Ostrel");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  name         Zorvat Contrel\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("      0  nofunction  1..128          64\n"), std::string::npos)
        << info.out;

    const ProgramRun synth = Program("info " + testing::PluginPath("Velvane").string());
    EXPECT_EQ(synth.status, 0) << synth.err;
    // The default's display text and a description of its own where the machine has one.
    EXPECT_NE(synth.out.find("VCF Type           0..9            0 (Lowpass)"), std::string::npos)
        << synth.out;
    EXPECT_NE(synth.out.find("0                     VCA Sustain level\n"), std::string::npos)
        << synth.out;

    const ProgramRun command = Program("command Velvane");
    EXPECT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(command.out.rfind("Morvex Velvane\nPattern commands\n\n06xx Change sustain\n", 0), 0u)
        << command.out;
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

constexpr const char* kProbeSong =
    "machine gen ProbeGenerator\nend\npattern p gen\nC-4\nend\norder\np\nend\n";

TEST_F(MachineHostProgram, RenderFindsPlugInsInTheNamedFoldersAndPrintsOneSummaryLine) {
    const auto song = folder_.Write("probe.song", kProbeSong);
    const auto target = folder_ / "probe.wav";
    const ProgramRun named = Program("render " + song.string() + " -o " + target.string() +
                                     " --tail 0 --plugin-path " + HOST_FIXTURE_DIR);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "") << "no progress bar when standard error is no terminal";
    EXPECT_EQ(named.out.rfind(target.string() + ": 0.12 s, wav float, peak 0.0061 (-44.3 dBFS), "
                                                "rendered in ",
                              0),
              0u)
        << named.out;
    EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 1);
    EXPECT_TRUE(std::filesystem::exists(target));

    const ProgramRun fromEnvironment =
        Program("render " + song.string() + " -o " + target.string() + " --encoding pcm16",
                std::string(kPluginPathVariable) + "=" HOST_FIXTURE_DIR);
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_NE(fromEnvironment.out.find("wav pcm16"), std::string::npos);
    EXPECT_NE(fromEnvironment.out.find(", 0 samples clipped"), std::string::npos);

    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() + ":1:13: error: no plug-in library ProbeGenerator");
}

TEST_F(MachineHostProgram, ABadSongNamesFileLineAndColumnAndLeavesTheOutputAlone) {
    const auto song = folder_.Write("bad.song", "machine lead Velvane\n  VCF Cutoff = 300\nend\n");
    const auto target = folder_.Write("out.wav", "keep me");
    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() +
                           ":2:16: error: value 300 of parameter 'VCF Cutoff' is outside its range "
                           "0..240\n");
    EXPECT_EQ(testing::ReadFile(target), "keep me");
    EXPECT_EQ(folder_.Entries().size(), 2u) << "no partial file";

    const ProgramRun unknownOption = Program("render " + song.string());
    EXPECT_NE(unknownOption.status, 0);
    EXPECT_NE(unknownOption.err.find("--output is required"), std::string::npos)
        << unknownOption.err;
}

}  // namespace
}  // namespace host
