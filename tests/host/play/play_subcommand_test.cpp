// machine-host play refuses what it cannot play before it opens any device: one line
// on standard error, and the exit status of a usage error (2) or a failure (1).
#include <gtest/gtest.h>

#include "jack_test_support.h"

namespace host::play {
namespace {

// One row of the table: arguments follow the song's path on a shell command line, unquoted, so the
// shell splits them at spaces.
struct Refusal {
    const char* arguments;
    int status;
    const char* message;  // the start of the one line on standard error
};

// Starts no JackServer, as the refusals need no device. The checks are EXPECTs, so one failing
// case does not hide those after it.
TEST(PlayCommandLine, RefusesWhatItCannotPlay) {
    const std::string song = testing::SongPath("two_steps.song").string();
    const Refusal refusals[] = {
        {"--from 3", 2, "machine-host: error: --from 3: the order list has 2 steps, from 1 to 2"},
        {"--from 2:9", 2, "machine-host: error: --from 2:9: step 2 has 8 rows, from 1 to 8"},
        {"--from 0", 2, "machine-host: error: --from takes STEP or STEP:ROW counted from 1"},
        {"--from one", 2, "machine-host: error: --from takes STEP or STEP:ROW"},
        {"--from 1:", 2, "machine-host: error: --from takes STEP or STEP:ROW"},
        {"--to 2:0", 2, "machine-host: error: --to takes STEP or STEP:ROW"},
        {"--from 2 --to 1:8", 2, "machine-host: error: --to 1:8 ends before --from 2 starts"},
        {"--seconds nan", 2, "machine-host: error: --seconds: nan is not a number of seconds"},
        {"--midi-to flip", 2, "machine-host: error: --midi-to flip: 'flip' is an effect"},
        {"--midi-to nobody", 2, "machine-host: error: --midi-to nobody: the song has no machine"},
        {"--record x.xyz", 2, "machine-host: error: x.xyz: no sound file type has the extension"},
    };
    for (const Refusal& refusal : refusals) {
        // The order of the redirections matters: 2>&1 first points standard error at the pipe,
        // then standard output alone goes to /dev/null. The other way round, both would be lost.
        const std::string command = MACHINE_HOST_PROGRAM " play " + song + " " + refusal.arguments +
                                    " 2>&1 >/dev/null </dev/null";
        std::string err;
        // Stays -1, which no case expects, if popen fails.
        int status = -1;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe)) err += buffer;
            // Called after reading to the end of the output; it waits for the shell and returns a
            // wait status, so exit status 2 has to be unpacked with WEXITSTATUS.
            const int result = pclose(pipe);
            status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        }
        EXPECT_EQ(status, refusal.status) << refusal.arguments << ": " << err;
        // rfind from position 0 can match only at the very start, so this is a prefix test: text
        // ahead of the message fails it, text after it does not.
        EXPECT_EQ(err.rfind(refusal.message, 0), 0u) << refusal.arguments << ": " << err;
    }
}

}  // namespace
}  // namespace host::play
