// The machine-host program as a user meets it: what it prints, its exit status, and
// one line on standard error for every fault, without a crash.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_runner.h"

namespace host {
namespace {

using testing::ProgramRun;

// Runs the machine-host program as a separate process and judges it from outside, by exit status,
// captured output and the files it leaves. Each test gets its own fixture object and so a fresh
// scratch folder, which holds its songs and renders and is removed afterwards. Tests build an
// argument string, pass it to Program and compare the returned ProgramRun; ExpectOneErrorLine
// covers the failures that exit with status 1, while command-line mistakes exit with 2 and are
// checked by hand.
class MachineHostProgram : public ::testing::Test {
protected:
    // Runs machine-host with arguments (and an optional environment assignment in
    // front), capturing both streams.
    ProgramRun Program(const std::string& arguments, const std::string& environment = "") {
        return testing::RunProgram(folder_, arguments, environment);
    }

    // The start is matched as a prefix, so a caller can leave out the part of a message that
    // varies. Counting newlines proves that the message is a single, finished line.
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
    // Both spellings are planted, with and without the suffix, so the test catches a lookup that
    // tries the name as given as well as one that appends .so first.
    std::filesystem::copy_file(planted, folder_ / "Velvane");
    std::filesystem::copy_file(planted, folder_ / "Velvane.so");
    // The environment argument goes in front of the command line, so it can also carry a change of
    // folder. The mark is written relative to the working folder, which this makes the scratch
    // folder.
    const std::string inFolder = "cd " + folder_.Path().string() + " &&";
    for (const char* arguments :
         {"info Velvane", "command Velvane", "validate Velvane --check descriptor --seed 1"}) {
        const ProgramRun run = Program(arguments, inFolder);
        // Success shows that the name was still resolved, to the real plug-in in the plug-in
        // folders, and not merely refused.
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
    // The control for the checks above: with a slash the planted file is opened and its
    // constructor leaves the mark, so the earlier absence of the mark means something. This must
    // come last, since the mark stays in the folder. The run's own status is ignored because the
    // planted library exports no plug-in functions.
    Program("info ./Velvane", inFolder);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "planted-library-ran"));
}

TEST_F(MachineHostProgram, ASongOfYearsIsRefusedBeforeAnythingIsWritten) {
    // At tempo 1 with one row per beat a row lasts 60 s, so 10000000 rows last 600000000 s, about
    // 19.0 years.
    const std::filesystem::path song = folder_.Write(
        "years.song",
        "tempo 1\nrows-per-beat 1\nlength 10000000\nmachine g Velvane\nend\npattern p g\nC-4\n"
        "end\norder\np\nend\n");
    const std::filesystem::path out = folder_ / "years.wav";
    const ProgramRun run = Program("render " + song.string() + " -o " + out.string());
    ExpectOneErrorLine(run, "machine-host: error: the render would last 19.0 years");
    // The song is the sole entry, so neither the output nor a temporary file was created before
    // the refusal.
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"years.song"});
    // --seconds still cuts it short.
    const ProgramRun cut =
        Program("render " + song.string() + " -o " + out.string() + " --seconds 0.5");
    // The length check has to apply to what will be rendered, here half a second, and not to the
    // full song.
    EXPECT_EQ(cut.status, 0) << cut.err;
}

TEST_F(MachineHostProgram, InfoAndCommandShowThePlugIns) {
    const ProgramRun info = Program("info Ostrel");
    EXPECT_EQ(info.status, 0) << info.err;
    // The library is asked for as Ostrel, while the name shown comes from its descriptor; the two
    // need not match.
    EXPECT_NE(info.out.find("  name         Zorvat Contrel\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("      0  nofunction  1..128          64\n"), std::string::npos)
        << info.out;

    // This time the plug-in is given as a full path, the other form that info accepts.
    const ProgramRun synth = Program("info " + testing::PluginPath("Velvane").string());
    EXPECT_EQ(synth.status, 0) << synth.err;
    // The default's display text and a description of its own where the machine has one.
    EXPECT_NE(synth.out.find("VCF Type           0..9            0 (Lowpass)"), std::string::npos)
        << synth.out;
    EXPECT_NE(synth.out.find("0                     VCA Sustain level\n"), std::string::npos)
        << synth.out;

    const ProgramRun command = Program("command Velvane");
    EXPECT_EQ(command.status, 0) << command.err;
    // Matching the beginning fixes the heading and the first command and leaves the rest of the
    // machine's text free to change.
    EXPECT_EQ(command.out.rfind("Morvex Velvane\nPattern commands\n\n06xx Change sustain\n", 0), 0u)
        << command.out;
}

TEST_F(MachineHostProgram, ABrokenOrMissingLibraryGivesOneLineAndStatusOne) {
    const auto text = folder_.Write("text.so", "no library");
    // These cover libraries that load but lack a function or have a bad descriptor, a file that is
    // no library, and a path with nothing behind it. Both subcommands must report them in the same
    // form.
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
    // This library's fault shows when a machine is created, which command needs in order to ask
    // the machine for its text.
    ExpectOneErrorLine(Program("command " + testing::FixturePath("broken_null_machine").string()),
                       "machine-host: error: plug-in library ");
    // A bare name is searched for in folders, so the message speaks of a library not found instead
    // of naming a path.
    ExpectOneErrorLine(Program("info Nothing"), "machine-host: error: no plug-in library ");
}

constexpr const char* kProbeSong =
    "machine gen ProbeGenerator\nend\npattern p gen\nC-4\nend\norder\np\nend\n";

TEST_F(MachineHostProgram, RenderFindsPlugInsInTheNamedFoldersAndPrintsOneSummaryLine) {
    const auto song = folder_.Write("probe.song", kProbeSong);
    const auto target = folder_ / "probe.wav";
    // With no tail the render is exactly the pattern's single row, which gives the 0.12 s expected
    // below.
    const ProgramRun named = Program("render " + song.string() + " -o " + target.string() +
                                     " --tail 0 --plugin-path " + HOST_FIXTURE_DIR);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "") << "no progress bar when standard error is no terminal";
    // A peak of 0.0061 is about 200 / 32768, and 20 * log10 of that is -44.3 dBFS. The match stops
    // at "rendered in" because the time taken differs between runs.
    EXPECT_EQ(named.out.rfind(target.string() + ": 0.12 s, wav float, peak 0.0061 (-44.3 dBFS), "
                                                "rendered in ",
                              0),
              0u)
        << named.out;
    EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 1);
    EXPECT_TRUE(std::filesystem::exists(target));

    // The same folder now comes from the environment variable instead of the option. An integer
    // encoding also reports its clipped samples, even when there are none.
    const ProgramRun fromEnvironment =
        Program("render " + song.string() + " -o " + target.string() + " --encoding pcm16",
                std::string(kPluginPathVariable) + "=" HOST_FIXTURE_DIR);
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_NE(fromEnvironment.out.find("wav pcm16"), std::string::npos);
    EXPECT_NE(fromEnvironment.out.find(", 0 samples clipped"), std::string::npos);

    // With neither the option nor the variable the probe cannot be found. The position is that of
    // the library name: "machine gen " takes 12 columns, so ProbeGenerator starts at column 13.
    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() + ":1:13: error: no plug-in library ProbeGenerator");
}

TEST_F(MachineHostProgram, ABadSongNamesFileLineAndColumnAndLeavesTheOutputAlone) {
    const auto song = folder_.Write("bad.song", "machine lead Velvane\n  VCF Cutoff = 300\nend\n");
    const auto target = folder_.Write("out.wav", "keep me");
    // Column 16 is where the value starts: two spaces, "VCF Cutoff" up to column 12, then " = " up
    // to column 15.
    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() +
                           ":2:16: error: value 300 of parameter 'VCF Cutoff' is outside its range "
                           "0..240\n");
    // The output existed before the run, so a render that opened its target before reading the
    // song would have emptied it.
    EXPECT_EQ(testing::ReadFile(target), "keep me");
    EXPECT_EQ(folder_.Entries().size(), 2u) << "no partial file";

    const ProgramRun unknownOption = Program("render " + song.string());
    EXPECT_EQ(unknownOption.status, 2);
    EXPECT_NE(unknownOption.err.find("--output is required"), std::string::npos)
        << unknownOption.err;
}

TEST_F(MachineHostProgram, UsageErrorsExitWithTwoHelpAndVersionWithZero) {
    // The song is real and valid, so a status of 2 can come from the options alone and not from a
    // missing input.
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    // Some cases sit on an edge: 18446744073709551616 is 2^64, one more than an unsigned 64-bit
    // seed can hold, and 7x starts with a valid number but does not end there. The .ogg case pairs
    // two values that are each known but do not go together.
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

TEST_F(MachineHostProgram, ListShowsEachPlugInWithItsKindNameParametersAndFolder) {
    // Listing loads every library of the folders, and a fixture among them leaves a mark
    // in the working folder when loaded: that is the scratch folder here.
    const std::string inScratch = "cd " + folder_.Path().string() + " &&";
    const ProgramRun list = Program("list --plugin-path " HOST_FIXTURE_DIR, inScratch);
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char* row : {"ProbeGenerator", "Velvane", "Ostrel"}) {
        EXPECT_NE(list.out.find(row), std::string::npos) << list.out;
    }
    // The leading newline ties the match to the start of a row, so the name inside another column
    // or a path does not count.
    const size_t row = list.out.find("\nVelvane ");
    ASSERT_NE(row, std::string::npos) << list.out;
    // Cuts out the row without its newlines. With the first newline at 100 and the next at 180, it
    // takes 79 characters from 101.
    const std::string line = list.out.substr(row + 1, list.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(" generator  Morvex Velvane(Old) "), std::string::npos) << line;
    // The parameter count and the folder are adjoining columns, so one search checks both and
    // their order.
    EXPECT_NE(line.find(" 27  " MACHINES_PLUGIN_DIR), std::string::npos) << line;

    const nlohmann::json entries = nlohmann::json::parse(
        Program("list --json --plugin-path " HOST_FIXTURE_DIR, inScratch).out);
    const auto velvane = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry["library"] == "Velvane";
    });
    // Stops here if the entry is absent, because the lines below dereference the iterator.
    ASSERT_NE(velvane, entries.end());
    EXPECT_EQ((*velvane)["kind"], "generator");
    EXPECT_EQ((*velvane)["parameters"], 27);
    EXPECT_EQ((*velvane)["folder"], MACHINES_PLUGIN_DIR);
    EXPECT_EQ((*velvane)["hidden"], false);
    const auto broken = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry["library"] == "broken_bad_kind";
    });
    // A library that fails to load keeps its place in the list and carries an error, so one bad
    // file neither hides itself nor ends the listing.
    ASSERT_NE(broken, entries.end());
    EXPECT_TRUE(broken->contains("error"));
}

TEST_F(MachineHostProgram, InfoNamesEveryValueOfAParameterAndSaysTheSameInJson) {
    const ProgramRun info = Program("info Velvane");
    EXPECT_NE(info.out.find("0 Sine, 1 Sawtooth, 2 Square, 3 Triangle, 4 Random\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("0 Lowpass, 1 Hipass, 2 Bandpass"), std::string::npos) << info.out;

    const ProgramRun json = Program("info Velvane --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json synth = nlohmann::json::parse(json.out);
    EXPECT_EQ(synth["kind"], "generator");
    // The exact count is asserted first because fixed positions in the array are read next.
    ASSERT_EQ(synth["parameters"].size(), 27u);
    const nlohmann::json& type = synth["parameters"][17];
    EXPECT_EQ(type["name"], "VCF Type");
    EXPECT_EQ(type["defaultText"], "Lowpass");
    ASSERT_EQ(type["values"].size(), 10u);
    // Comparing whole objects also fails if an entry gains another key.
    EXPECT_EQ(type["values"][2], (nlohmann::json{{"value", 2}, {"text", "Bandpass"}}));
    EXPECT_EQ(synth["parameters"][20]["values"].size(), 0u) << "257 values are not listed";
}

// Left 1000 and right 2000 in the host's scale, times 8 times 3: the right channel at
// 48000 / 32768 lies beyond full scale.
constexpr const char* kLoudSong =
    "machine gen ProbeGenerator\n  Level = 1000\n  to fx\nend\nmachine fx ProbeEffect\n"
    "  Gain = 8\n  to fx2\nend\nmachine fx2 ProbeEffect\n  Gain = 3\nend\n"
    "pattern p gen 2\n-\nend\norder\np\nend\n";

TEST_F(MachineHostProgram, TheSummaryCountsSamplesBeyondFullScaleAndGainBringsThemBack) {
    const std::string song = folder_.Write("loud.song", kLoudSong).string();
    // The string ends in the output folder, so each run below appends its file name and any
    // further options.
    const std::string render = "render " + song +
                               " --tail 0 --plugin-path " HOST_FIXTURE_DIR " -o " +
                               folder_.Path().string();
    const ProgramRun floatWav = Program(render + "/loud.wav");
    // 48000 / 32768 is 1.4648, or 3.3 dBFS. The two rows last 0.24 s, which at 44100 Hz is 10584
    // samples, all from the right channel; the left one peaks at 24000 and stays below full scale.
    EXPECT_NE(floatWav.out.find("peak 1.4648 (3.3 dBFS), 10584 samples above full scale,"),
              std::string::npos)
        << floatWav.out;
    // The same samples are counted, but in this format they are cut off, and the summary has to
    // say so.
    const ProgramRun pcm = Program(render + "/loud.flac");
    EXPECT_NE(pcm.out.find(", 10584 samples clipped,"), std::string::npos) << pcm.out;
    // -6 dB is a factor of 0.5012, and 1.4648 * 0.5012 gives 0.7342, so no sample is left to
    // count.
    const ProgramRun lowered = Program(render + "/lowered.wav --gain -6");
    EXPECT_NE(lowered.out.find("peak 0.7342 (-2.7 dBFS) after -6.0 dB gain,"), std::string::npos)
        << lowered.out;
}

TEST_F(MachineHostProgram, OutputErrorsNameTheOutputAsTheUserGaveIt) {
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    const std::string render = "render " + song + " --plugin-path " HOST_FIXTURE_DIR " -o ";
    ExpectOneErrorLine(Program(render + folder_.Path().string()),
                       "machine-host: error: " + folder_.Path().string() + " is a directory");
    // The folder is not created on demand, and the message gives the path as typed, not a
    // temporary name.
    ExpectOneErrorLine(Program(render + folder_.Path().string() + "/none/x.wav"),
                       "machine-host: error: cannot write " + folder_.Path().string() +
                           "/none/x.wav: there is no folder");
    // The longest name a folder takes still works: the temporary name is shortened.
    const std::string longest = folder_.Path().string() + "/" + std::string(250, 'n') + ".wav";
    // The name is 250 + 4 = 254 bytes and common file systems stop at 255, so a temporary name
    // made by adding a longer suffix would fail.
    const ProgramRun run = Program(render + longest);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(longest));
}

}  // namespace
}  // namespace host
