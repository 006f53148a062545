// check: a song read and resolved without rendering, as text and as JSON, and a bad
// song failing with the message render gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::MachineHostProgram;
using testing::ProgramRun;

// Two steps of 3 and 2 rows, played for 9 rows: the list repeats and the song ends in
// the first row of its fourth step, the second of the second pass. At 150 bpm and 2
// rows a beat a row lasts 8820 samples.
constexpr const char* kTwoStepSong =
    "title Two steps\ntempo 150\nrows-per-beat 2\nlength 9\n"
    "machine gen ProbeGenerator\n  to fx\nend\nmachine fx ProbeEffect\nend\n"
    "pattern a gen 3\nC-4\nend\npattern b gen 2\nD-4\nend\npattern c fx 2\nend\n"
    "order\na\nb c\nend\n";

TEST_F(MachineHostProgram, CheckPrintsLengthMachinesPatternsAndOrder) {
    const std::string song = folder_.Write("two.song", kTwoStepSong).string();
    const ProgramRun text = Program("check " + song + " --plugin-path " HOST_FIXTURE_DIR);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The whole report is compared, column padding included, so a change of layout has to be made
    // here too. The effect shows no track count, and fx, which has no "to" line in the song, is
    // shown going to master.
    EXPECT_EQ(text.out, song +
                            ": Two steps\n"
                            "  length     1.80 s (79380 samples), 4 steps, 9 rows\n"
                            "  tempo      150 bpm, 2 rows a beat, blocks of 256 samples\n"
                            "\n"
                            "  machines   2\n"
                            "    gen   ProbeGenerator  generator    1 track  to fx\n"
                            "    fx    ProbeEffect     effect                to master\n"
                            "\n"
                            "  patterns   3\n"
                            "    a     gen     3 rows\n"
                            "    b     gen     2 rows\n"
                            "    c     fx      2 rows\n"
                            "\n"
                            "  order      2 steps\n"
                            "      1    3 rows  a\n"
                            "      2    2 rows  b c\n");
    EXPECT_TRUE(folder_.Entries() == std::vector<std::string>{"two.song"}) << "nothing written";

    const ProgramRun json = Program("check --json " + song + " --plugin-path " HOST_FIXTURE_DIR);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["title"], "Two steps");
    // The seconds are compared as an exact number, not a rounded text: 79380 / 44100 gives the
    // same double as 1.8.
    EXPECT_EQ(parsed["length"], nlohmann::json::parse(R"({"seconds": 1.8, "samples": 79380,
                                                          "steps": 4, "rows": 9})"));
    EXPECT_EQ(parsed["machines"][0]["plugin"], "ProbeGenerator");
    EXPECT_EQ(parsed["machines"][0]["kind"], "generator");
    EXPECT_EQ(parsed["machines"][0]["to"], nlohmann::json::parse(R"(["fx"])"));
    EXPECT_EQ(parsed["machines"][1]["to"], nlohmann::json::parse(R"(["master"])"));
    // Only the plug-in's name is looked for, since the rest of the library's path depends on where
    // the fixtures were built.
    EXPECT_NE(parsed["machines"][1]["library"].get<std::string>().find("ProbeEffect"),
              std::string::npos);
    EXPECT_EQ(parsed["patterns"][2],
              nlohmann::json::parse(R"({"name": "c", "machine": "fx", "rows": 2})"));
    // The rows of a step come from its patterns: b and c both have 2, so the second step lasts 2.
    EXPECT_EQ(parsed["order"], nlohmann::json::parse(R"([{"patterns": ["a"], "rows": 3},
                                                         {"patterns": ["b", "c"], "rows": 2}])"));
}

TEST_F(MachineHostProgram, CheckReadsTheDemoSong) {
    const ProgramRun run = Program("check --json " MACHINES_SOURCE_DIR "/examples/demo.song");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json parsed = nlohmann::json::parse(run.out);
    EXPECT_EQ(parsed["title"], "Velvane demo");
    EXPECT_EQ(parsed["machines"].size(), 5u);
    EXPECT_EQ(parsed["machines"][2]["plugin"], "Ostrel");
    // With no repeat, the steps played equal the steps listed, and so the rows of the order must
    // add up to the song's length below.
    EXPECT_EQ(parsed["length"]["steps"], parsed["order"].size()) << "played once";
    int64_t rows = 0;
    for (const auto& step : parsed["order"]) rows += step["rows"].get<int64_t>();
    EXPECT_EQ(parsed["length"]["rows"], rows);
}

TEST_F(MachineHostProgram, CheckFailsABadSongAsRenderDoesAndAUsageErrorWithTwo) {
    const std::string song =
        folder_.Write("bad.song", "machine lead Velvane\n  VCF Cutoff = 300\nend\n").string();
    // Column 16 is where the value starts: two spaces, ten characters of name, then " = " fill
    // columns 1 to 15.
    const std::string message =
        song + ":2:16: error: value 300 of parameter 'VCF Cutoff' is outside its range 0..240\n";
    // With --json a fault is still told as plain text on standard error, and standard output stays
    // empty, so a reader of the JSON gets no half document.
    for (const char* json : {"", " --json"}) {
        const ProgramRun run = Program("check " + song + json);
        ExpectOneErrorLine(run, message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Program("render " + song + " -o " + song + ".wav").err, message);

    // A song file that does not exist counts as a usage error, status 2, unlike a song that is
    // read and found bad, status 1.
    const ProgramRun missing = Program("check " + song + ".none");
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_EQ(Program("check").status, 2);
    // --tail belongs to render, and check does not accept it.
    EXPECT_EQ(Program("check " + song + " --tail 1").status, 2);
}

}  // namespace
}  // namespace host
