// render: plug-ins from the named folders, one summary line, and every fault (a bad
// song, a render too long, an output that cannot be written) told before anything is
// written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::kProbeSong;
using testing::MachineHostProgram;
using testing::ProgramRun;

// Left 1000 and right 2000 in the host's scale, times 8 times 3: the right channel at
// 48000 / 32768 lies beyond full scale.
constexpr const char* kLoudSong =
    "machine gen ProbeGenerator\n  Level = 1000\n  to fx\nend\nmachine fx ProbeEffect\n"
    "  Gain = 8\n  to fx2\nend\nmachine fx2 ProbeEffect\n  Gain = 3\nend\n"
    "pattern p gen 2\n-\nend\norder\np\nend\n";

// At tempo 1 with one row a beat a row lasts 60 s, so 10000000 rows last 600 million seconds,
// about 19.0 years.
TEST_F(MachineHostProgram, ASongOfYearsIsRefusedBeforeAnythingIsWritten) {
    const std::filesystem::path song = folder_.Write(
        "years.song",
        "tempo 1\nrows-per-beat 1\nlength 10000000\nmachine g Velvane\nend\npattern p g\nC-4\n"
        "end\norder\np\nend\n");
    const std::filesystem::path out = folder_ / "years.wav";
    const ProgramRun run = Program("render " + song.string() + " -o " + out.string());
    ExpectOneErrorLine(run, "machine-host: error: the render would last 19.0 years");
    // The song being the only entry shows that neither the output nor a temporary file was created
    // before the refusal.
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"years.song"});
    // --seconds still cuts it short.
    const ProgramRun cut =
        Program("render " + song.string() + " -o " + out.string() + " --seconds 0.5");
    EXPECT_EQ(cut.status, 0) << cut.err;
}

TEST_F(MachineHostProgram, RenderFindsPlugInsInTheNamedFoldersAndPrintsOneSummaryLine) {
    const auto song = folder_.Write("probe.song", kProbeSong);
    const auto target = folder_ / "probe.wav";
    // Without a tail the file holds just the one row, which gives the 0.12 s expected below.
    const ProgramRun named = Program("render " + song.string() + " -o " + target.string() +
                                     " --tail 0 --plugin-path " + HOST_FIXTURE_DIR);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "") << "no progress bar when standard error is no terminal";
    // The comparison stops before the time the render took, which differs from run to run. The
    // peak 0.0061 is 200 / 32768, and 20 times its base-10 logarithm is -44.3 dB.
    EXPECT_EQ(named.out.rfind(target.string() + ": 0.12 s, wav float, peak 0.0061 (-44.3 dBFS), "
                                                "rendered in ",
                              0),
              0u)
        << named.out;
    EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 1);
    EXPECT_TRUE(std::filesystem::exists(target));

    // The same folder now comes from the environment variable instead of the option. The target
    // already exists from the first render and is written again.
    const ProgramRun fromEnvironment =
        Program("render " + song.string() + " -o " + target.string() + " --encoding pcm16",
                std::string(kPluginPathVariable) + "=" HOST_FIXTURE_DIR);
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_NE(fromEnvironment.out.find("wav pcm16"), std::string::npos);
    // A PCM file reports its clipped samples even when there are none.
    EXPECT_NE(fromEnvironment.out.find(", 0 samples clipped"), std::string::npos);

    // With neither the option nor the variable the fixture is not found. The fault is placed in
    // the song at the plug-in's name: "machine gen " takes 12 columns, so the name starts at
    // column 13.
    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() + ":1:13: error: no plug-in library ProbeGenerator");
}

TEST_F(MachineHostProgram, ABadSongNamesFileLineAndColumnAndLeavesTheOutputAlone) {
    const auto song = folder_.Write("bad.song", "machine lead Velvane\n  VCF Cutoff = 300\nend\n");
    // The output exists beforehand with known content, so that a render that opened or emptied it
    // before reading the song would be noticed.
    const auto target = folder_.Write("out.wav", "keep me");
    ExpectOneErrorLine(Program("render " + song.string() + " -o " + target.string()),
                       song.string() +
                           ":2:16: error: value 300 of parameter 'VCF Cutoff' is outside its range "
                           "0..240\n");
    EXPECT_EQ(testing::ReadFile(target), "keep me");
    // The two entries are the song and the old output.
    EXPECT_EQ(folder_.Entries().size(), 2u) << "no partial file";

    // The song is as bad as before, yet the missing output is what gets reported, with status 2:
    // the options are checked ahead of the song's content.
    const ProgramRun unknownOption = Program("render " + song.string());
    EXPECT_EQ(unknownOption.status, 2);
    EXPECT_NE(unknownOption.err.find("render needs -o OUT, --output-dir DIR or --stems DIR"),
              std::string::npos)
        << unknownOption.err;
}

// The right channel reaches 2000 * 8 * 3 = 48000, and 48000 / 32768 is 1.4648, or 3.3 dB. The left
// reaches 24000, below full scale, so only the right is counted: two rows of 0.12 s are 10584
// samples at 44100 Hz.
TEST_F(MachineHostProgram, TheSummaryCountsSamplesBeyondFullScaleAndGainBringsThemBack) {
    const std::string song = folder_.Write("loud.song", kLoudSong).string();
    // The command ends in the folder's path, so each run below completes it with a slash, a file
    // name and further options.
    const std::string render = "render " + song +
                               " --tail 0 --plugin-path " HOST_FIXTURE_DIR " -o " +
                               folder_.Path().string();
    const ProgramRun floatWav = Program(render + "/loud.wav");
    EXPECT_NE(floatWav.out.find("peak 1.4648 (3.3 dBFS), 10584 samples above full scale,"),
              std::string::npos)
        << floatWav.out;
    // FLAC holds PCM only, so the same samples that a float file keeps above full scale are cut
    // off here, and the summary says "clipped".
    const ProgramRun pcm = Program(render + "/loud.flac");
    EXPECT_NE(pcm.out.find(", 10584 samples clipped,"), std::string::npos) << pcm.out;
    // -6 dB is a factor of 0.5012, which brings 1.4648 down to 0.7342. Nothing is beyond full
    // scale any more, and the summary names the gain after the peak.
    const ProgramRun lowered = Program(render + "/lowered.wav --gain -6");
    EXPECT_NE(lowered.out.find("peak 0.7342 (-2.7 dBFS) after -6.0 dB gain,"), std::string::npos)
        << lowered.out;
}

TEST_F(MachineHostProgram, OutputErrorsNameTheOutputAsTheUserGaveIt) {
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    const std::string render = "render " + song + " --plugin-path " HOST_FIXTURE_DIR " -o ";
    // The folder itself is given as the output, which must be refused as a directory.
    ExpectOneErrorLine(Program(render + folder_.Path().string()),
                       "machine-host: error: " + folder_.Path().string() + " is a directory");
    // A missing folder is not created for -o, whereas --output-dir does create its folder.
    ExpectOneErrorLine(Program(render + folder_.Path().string() + "/none/x.wav"),
                       "machine-host: error: cannot write " + folder_.Path().string() +
                           "/none/x.wav: there is no folder");
    // The longest name a folder takes still works: the temporary name is shortened.
    const std::string longest = folder_.Path().string() + "/" + std::string(250, 'n') + ".wav";
    // The name has 254 bytes, and Linux file systems commonly allow 255, so a temporary name made
    // by adding more than one character to it could not be created.
    const ProgramRun run = Program(render + longest);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(longest));
}

TEST_F(MachineHostProgram, OutputNamesArePrintedWithTheirControlCharactersEscaped) {
    // A name may come from anywhere: its escape sequences must not reach the terminal.
    const std::string song = folder_.Write("probe.song", kProbeSong).string();
    const std::string render =
        "render " + song + " --tail 0 --plugin-path " HOST_FIXTURE_DIR " -o ";
    // This is the terminal sequence that sets a window's title: ESC, "]0;", the title and BEL. A
    // terminal that received it raw would act on it.
    const std::string evil = "evil\x1B]0;x\x07";
    // The single quotes keep the shell from ending the command at the semicolon in the name.
    const ProgramRun written =
        Program(render + "'" + folder_.Path().string() + "/" + evil + ".wav'");
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("/evil\\x1B]0;x\\x07.wav: 0.12 s"), std::string::npos)
        << written.out;
    // The name now stands for a folder that does not exist; the file written above ends in .wav
    // and is another entry. This sends the same characters through the error message instead of
    // the summary.
    const ProgramRun failed =
        Program(render + "'" + folder_.Path().string() + "/" + evil + "/x.wav'");
    ExpectOneErrorLine(failed, "machine-host: error: cannot write " + folder_.Path().string() +
                                   "/evil\\x1B]0;x\\x07/x.wav: there is no folder");
    // Both streams of both runs are searched, since a raw character in either one would reach the
    // terminal.
    for (const std::string& text : {written.out, written.err, failed.out, failed.err}) {
        EXPECT_EQ(text.find_first_of("\x1B\x07"), std::string::npos) << text;
    }
}

// --rate: the header holds the rate asked for and the render's length at it, to the
// nearest frame; Opus keeps its 48 kHz; a rate outside 8000 to 384000 is a usage error.
TEST_F(MachineHostProgram, RateSetsTheFilesSampleRateAndItsLengthAtThatRate) {
    const auto song = folder_.Write("probe.song", kProbeSong);
    const std::string render =
        "render " + song.string() + " --tail 0.5 --plugin-path " HOST_FIXTURE_DIR " -o ";
    const auto plain = folder_ / "plain.wav";
    // This render without --rate is the reference for the lengths below, so the test stops here if
    // it fails.
    ASSERT_EQ(Program(render + plain.string()).status, 0);
    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // cleared structure.
    SF_INFO plainInfo = {};
    sf_close(sf_open(plain.c_str(), SFM_READ, &plainInfo));
    // This also catches a file that could not be opened, as its information would not hold this
    // rate.
    ASSERT_EQ(plainInfo.samplerate, 44100);

    // The rate asked for and the rate expected are kept apart because of Opus, where 96000 must
    // come out as 48000.
    struct Case {
        const char* file;
        int rate;
        int expectedRate;
    };
    for (const Case& c : {Case{"48k.wav", 48000, 48000}, Case{"96k.flac", 96000, 96000},
                          Case{"8k.aiff", 8000, 8000}, Case{"opus.opus", 96000, 48000}}) {
        SCOPED_TRACE(c.file);
        const auto target = folder_ / c.file;
        const ProgramRun run =
            Program(render + target.string() + " --rate " + std::to_string(c.rate));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(" " + std::to_string(c.expectedRate) + " Hz, peak"),
                  std::string::npos)
            << run.out;
        SF_INFO info = {};
        // The rate and length are read from the file itself, so the test does not rely on the
        // summary alone.
        SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.samplerate, c.expectedRate);
        // The length is scaled from the reference by the rate expected in the file, not the one
        // asked for. For example, 5292 frames at 44100 Hz become 5760 at 48000 Hz and 960 at 8000
        // Hz.
        EXPECT_EQ(info.frames,
                  std::llround(static_cast<double>(plainInfo.frames) * c.expectedRate / 44100.0));
    }
    // The first two lie one step outside each end of the range; the others are a fraction and a
    // word, neither of them a whole number.
    for (const char* rate : {"7999", "384001", "48000.5", "fast"}) {
        SCOPED_TRACE(rate);
        const ProgramRun refused =
            Program(render + (folder_ / "x.wav").string() + " --rate " + rate);
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_EQ(refused.err.rfind("machine-host: error: ", 0), 0u) << refused.err;
    }
}

// Several songs, one file each, named after the song file: a song that fails is told on
// its own and leaves no file, the others are rendered, and the status says one failed.
TEST_F(MachineHostProgram, SeveralSongsGoIntoOneFolderAFileEachAndAFailureIsTheirsAlone) {
    const std::string one = folder_.Write("one.song", kProbeSong).string();
    const std::string bad =
        folder_.Write("bad.song", "machine gen ProbeGenerator\n  Lvl = 1\nend\n").string();
    // Only the last extension is replaced, so two.x.song must become two.x.flac and not two.flac.
    const std::string two = folder_.Write("two.x.song", kProbeSong).string();
    // Neither "out" nor "new" exists yet, so the program has to create both levels.
    const std::string out = (folder_ / "out" / "new").string();
    // The bad song stands between the good ones, to show that rendering goes on after a failure.
    const ProgramRun run =
        Program("render " + one + " " + bad + " " + two +
                " --tail 0 --type flac --plugin-path " HOST_FIXTURE_DIR " --output-dir " + out);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind(out + "/one.flac: 0.12 s, flac pcm24, peak", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n" + out + "/two.x.flac: 0.12 s"), std::string::npos) << run.out;
    // The song's own error comes first, and the count of failed songs follows on a line of its
    // own.
    EXPECT_EQ(run.err.rfind(bad + ":2:3: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nmachine-host: error: 1 of 3 songs not rendered: " + bad + "\n"),
              std::string::npos)
        << run.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        written.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(written.begin(), written.end());
    // The exact list also shows that the bad song left neither a bad.flac nor a temporary file.
    EXPECT_EQ(written, (std::vector<std::string>{"one.flac", "two.x.flac"}));

    // Without --type the files are WAV, whatever -o would have said.
    const ProgramRun wav = Program(
        "render " + one + " --tail 0 --plugin-path " HOST_FIXTURE_DIR " --output-dir " + out);
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_TRUE(std::filesystem::exists(out + "/one.wav"));
}

// What cannot be meant is refused with status 2 before anything is written.
TEST_F(MachineHostProgram, OutputsThatCannotBeMeantAreRefusedBeforeAnythingIsWritten) {
    const std::string one = folder_.Write("one.song", kProbeSong).string();
    std::filesystem::create_directory(folder_ / "other");
    // It has the same file name as the first song but lies in another folder, so in one output
    // folder both would become one.wav.
    const std::string twin = folder_.Write("other/one.song", kProbeSong).string();
    const std::string out = (folder_ / "out").string();
    // Each message is only the start of what is printed. In the case with both -o and --stems, the
    // machine gen gets the stem other/gen.wav, which is the very path given for the mix.
    const std::pair<std::string, std::string> cases[] = {
        {one + " " + twin + " -o x.wav", "2 songs need --output-dir DIR"},
        {one + " " + twin + " --output-dir " + out,
         one + " and " + twin + " would both be written as " + out + "/one.wav"},
        {one + " -o x.wav --output-dir " + out, "-o names one file and --output-dir a folder"},
        {one, "render needs -o OUT, --output-dir DIR or --stems DIR"},
        {one + " " + one + " --output-dir " + out + " --stems " + out, "--stems takes one song"},
        {one + " --stems " + out + " --solo gen", "--stems and --solo"},
        {one + " -o " + (folder_ / "other/gen.wav").string() + " --stems " +
             (folder_ / "other").string(),
         (folder_ / "other/gen.wav").string() + " is both the mix and a stem"},
        {one + " --output-dir " + out + " --type flac --encoding float",
         "--encoding float: FLAC holds PCM samples only"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = Program("render " + arguments + " --plugin-path " HOST_FIXTURE_DIR);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("machine-host: error: " + message, 0), 0u) << run.err;
    }
    // The folder "out" is missing as well, so a refused command does not even create its output
    // folder.
    EXPECT_EQ(folder_.Entries().size(), 2u) << "only one.song and other/";
    // An empty pair of braces is the end iterator, so this counts the entries: the twin song
    // alone, with no gen.wav beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "other"), {}), 1);
}

// --stems: one file per machine the master hears, of the mix's type, beside the mix or
// alone; a summary line for each file and one for the time.
TEST_F(MachineHostProgram, StemsAreOneFilePerMachineTheMasterHears) {
    // gen feeds both fx and the master, hidden feeds only fx, and fx goes to the master because it
    // names no target. So gen and fx get stems and hidden gets none, though it is heard through
    // fx.
    const std::string song =
        folder_
            .Write("fx.song",
                   "machine gen ProbeGenerator\n  to fx master\nend\nmachine hidden "
                   "ProbeGenerator\n  to fx\nend\nmachine fx ProbeEffect\nend\npattern p gen\n"
                   "C-4\nend\norder\np\nend\n")
            .string();
    const std::string stems = (folder_ / "stems").string();
    // No output is named yet: the first run adds a mix and stems, the second stems alone.
    const std::string render = "render " + song + " --tail 0 --plugin-path " HOST_FIXTURE_DIR;
    const ProgramRun withMix =
        Program(render + " -o " + (folder_ / "mix.flac").string() + " --stems " + stems);
    ASSERT_EQ(withMix.status, 0) << withMix.err;
    // The four lines are the mix, the stems of gen and fx, and the total time.
    EXPECT_EQ(std::count(withMix.out.begin(), withMix.out.end(), '\n'), 4) << withMix.out;
    // No --type is given, so the stems take FLAC from the name of the mix.
    EXPECT_NE(withMix.out.find("\n" + stems + "/gen.flac: 0.12 s, flac pcm24, peak"),
              std::string::npos)
        << withMix.out;
    EXPECT_NE(withMix.out.find("\n3 files rendered in "), std::string::npos) << withMix.out;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(stems)) {
        written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"fx.flac", "gen.flac"}));

    // With no mix to take the type from, --type decides it. The folder already holds the FLAC
    // stems, which does not stop the new ones.
    const ProgramRun alone = Program(render + " --stems " + stems + " --type aiff");
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(std::filesystem::exists(stems + "/fx.aiff"));
    // gen is reported first although fx comes first by name, so the summary follows the order of
    // machines in the song.
    EXPECT_EQ(alone.out.rfind(stems + "/gen.aiff: 0.12 s, aiff pcm24, peak", 0), 0u) << alone.out;
}

}  // namespace
}  // namespace host
