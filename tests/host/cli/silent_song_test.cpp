// A song that plays no note renders silence: render says so in one line on standard
// error and succeeds as ever; a song with a note anywhere it plays says nothing.
#include <gtest/gtest.h>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::MachineHostProgram;
using testing::ProgramRun;

struct SongCase {
    const char* what;
    const char* rest;  // after a probe generator named gen
    bool silent;
};

TEST_F(MachineHostProgram, RenderSaysWhenTheSongPlaysNoNote) {
    const SongCase cases[] = {
        {"machines alone", "", true},
        {"empty rows and a release", "pattern p gen 3\n...\noff\nend\norder\np\nend\n", true},
        {"a note only in a pattern the order list leaves out",
         "pattern p gen 2\n...\nend\npattern q gen 1\nC-4\nend\norder\np\nend\n", true},
        {"a note after the song's end",
         "length 2\npattern p gen 3\n...\n...\nC-4\nend\norder\np\nend\n", true},
        {"a note in the last row played",
         "length 3\npattern p gen 4\n...\n...\nC-4\nend\norder\np\nend\n", false},
        {"a note in a later step",
         "pattern p gen 2\n...\nend\npattern q gen 1\nC-4\nend\norder\np\nq\nend\n", false},
    };
    for (const SongCase& song : cases) {
        SCOPED_TRACE(song.what);
        const std::string file =
            folder_.Write("case.song", std::string("machine gen ProbeGenerator\nend\n") + song.rest)
                .string();
        const ProgramRun run =
            Program("render " + file + " --tail 0.01 --plugin-path " + HOST_FIXTURE_DIR + " -o " +
                    folder_.Path().string() + "/case.wav");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("case.wav: "), std::string::npos) << "the summary as ever";
        EXPECT_EQ(run.err, song.silent ? "machine-host: note: " + file +
                                             " has no notes: the render is silence\n"
                                       : "");
    }
}

}  // namespace
}  // namespace host
