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
    // One fault each: a missing song, an unknown option, an unknown type, a gain that is refused,
    // an encoding given for Ogg, and a missing library. The seeds test the number's limits: a
    // negative one, 2 to the power of 64, which is one more than 64 unsigned bits hold, and digits
    // followed by a letter.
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
        // Some message is enough here; the exact words are compared in the next test.
        EXPECT_NE(run.err, "");
    }
    const ProgramRun help = Program("--help");
    // Help that was asked for goes to standard output, so it can be piped, and leaves standard
    // error empty.
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 on success; 1 on failure"), std::string::npos);
    const ProgramRun version = Program("--version");
    EXPECT_EQ(version.status, 0);
    // Only the start is compared, so that a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("machine-host ", 0), 0u) << version.out;
}

// Every usage error, the parser's own as well, in the program's words: one line naming
// the fault (and the name probably meant), then the hint; status 2.
TEST_F(MachineHostProgram, UsageErrorsSayWhatIsWrongAndWhatWasProbablyMeant) {
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    // The space at the end lets each case below append its own options.
    const std::string render = "render " + song + " --plugin-path " HOST_FIXTURE_DIR " ";
    const std::filesystem::path loop = folder_ / "loop.song";
    // The link points to itself, so the path exists as an entry but cannot be resolved. The
    // system's own error text must then appear in the message, rather than the one for a missing
    // file.
    std::filesystem::create_symlink(loop, loop);
    // Each pair holds the arguments and the middle of the message; the loop adds the prefix and
    // the hint. A suggestion is expected only for a near miss: 'ge' leads to 'gen', but
    // 'generator' just gets the list of machines. The case with --plugin-path before 'plya' shows
    // that a leading global option does not hide a misspelled subcommand.
    const std::pair<std::string, std::string> cases[] = {
        {"rendr " + song, "unknown subcommand 'rendr'; did you mean 'render'?"},
        {"--plugin-path /tmp plya " + song, "unknown subcommand 'plya'; did you mean 'play'?"},
        {"",
         "a subcommand is required: info, list, command, render, check, validate, play, devices"},
        {"--verson", "unknown option '--verson'; did you mean '--version'?"},
        {"--plugn-path /tmp render " + song,
         "unknown option '--plugn-path'; did you mean "
         "'--plugin-path'?"},
        {"render none.song -o x.wav", "SONG: File does not exist: none.song"},
        {"render " + loop.string() + " -o x.wav",
         "SONG: cannot read " + loop.string() + ": Too many levels of symbolic links"},
        {render + "-o x.wav --ouput y.wav",
         "unknown option '--ouput' of render; did you mean "
         "'--output'?"},
        {render + "-o x.wav --tial=3", "unknown option '--tial' of render; did you mean '--tail'?"},
        {render + "-o x.wav other.song", "SONG: File does not exist: other.song"},
        {"info Velvane Ostrel", "The following argument was not expected: Ostrel"},
        {render + "-o x.flac --encoding float",
         "--encoding float: FLAC holds PCM samples only: choose pcm16 or pcm24"},
        {render + "-o x.mp3 --encoding float", "--encoding is for PCM types; mp3 takes --quality"},
        {render + "-o x.wav --solo generator",
         "--solo generator: the song has no machine 'generator' (it has gen)"},
        {render + "-o x.wav --solo ge",
         "--solo ge: the song has no machine 'ge' (it has gen); did "
         "you mean 'gen'?"},
        {"play " + song + " --midi-in keys", "--midi-in requires --midi-to"},
        {"validate Velvane --check descriptr",
         "--check: 'descriptr' is not a check; did you mean 'descriptor'? (validate --list shows "
         "them)"},
        {"validate Velvane --timout 3",
         "unknown option '--timout' of validate; did you mean "
         "'--timeout'?"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.status, 2);
        // The full text is compared, so an extra line, or a message in the argument parser's own
        // layout, fails the test.
        EXPECT_EQ(run.err,
                  "machine-host: error: " + message + "\nRun with --help for more information.\n");
        EXPECT_EQ(run.out, "");
    }
}

// The arguments are well formed and the song is good, so this is a failure of the render with
// status 1, not a usage error with status 2.
TEST_F(MachineHostProgram, AnOutputOnAFileSystemOfNoFilesCannotBeWritten) {
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    ExpectOneErrorLine(
        Program("render " + song +
                " --plugin-path " HOST_FIXTURE_DIR " -o /proc/machine-host-test.wav"),
        "machine-host: error: cannot write /proc/machine-host-test.wav: ");
    // not "0 bytes free": /proc keeps no files at all
}

}  // namespace
}  // namespace host
