// machine-host play on a terminal (tmux, on a JACK server of its own): the status line
// shows step and row and moves on; space pauses and resumes, the arrows seek by a step,
// q quits and leaves the summary.
#include <gtest/gtest.h>

#include <cstdio>
// g++ 12 takes a std::function inside std::regex's compiler for uninitialised in the
// sanitizer build (a false warning in the library's own code, gone in g++ 13).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "jack_test_support.h"

namespace host::play {
namespace {

using testing::JackServer;

// A tmux server of its own, with one window of 160 by 6 running command.
class Tmux {
public:
    Tmux(const std::string& socket, const std::string& command) : socket_(socket) {
        Run("-f /dev/null new-session -d -s play -x 160 -y 6 \"" + command + "\"");
        Run("set-option -t play remain-on-exit on");
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux() { Run("kill-server"); }

    void Keys(const std::string& keys) { Run("send-keys -t play " + keys); }
    std::string Screen() { return Output("capture-pane -p -t play"); }
    // Whether the program has ended within five seconds.
    bool Ended() {
        for (int tries = 0; tries < 100; ++tries) {
            if (Output("display-message -p -t play '#{pane_dead}'") == "1\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The first group of pattern's match on the screen (the whole match without a
    // group), or nothing.
    std::optional<std::string> Find(const std::string& pattern) {
        const std::string screen = Screen();
        std::smatch match;
        if (!std::regex_search(screen, match, std::regex(pattern))) return std::nullopt;
        return match[match.size() > 1 ? 1 : 0].str();
    }

    // Waits up to five seconds for pattern to show something other than unlike.
    std::optional<std::string> WaitFor(const std::string& pattern,
                                       const std::optional<std::string>& unlike = std::nullopt) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::optional<std::string> found = Find(pattern);
            if (found && found != unlike) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    int Run(const std::string& arguments) {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string Output(const std::string& arguments) {
        std::string text;
        if (FILE* pipe = popen(("tmux -L " + socket_ + " " + arguments).c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
            pclose(pipe);
        }
        return text;
    }

    std::string socket_;
};

TEST(TerminalDisplay, ShowsTheRowPausesSeeksAndQuits) {
    const JackServer server(44100, 256);
    Tmux tmux(server.Name(), server.Environment() + " " MACHINE_HOST_PROGRAM " play " +
                                 testing::SongPath("two_steps.song").string() + " --loop");
    // Rows last 0.1 s: the counter moves while playing.
    const std::string rowPattern = "(step 0[01]/02  row 0[0-7]/08)";
    const std::optional<std::string> first = tmux.WaitFor(rowPattern);
    ASSERT_TRUE(first) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(rowPattern, first)) << "the row stands still: " << tmux.Screen();

    tmux.Keys("Space");
    const std::string pausedPattern = rowPattern + ".*paused";
    ASSERT_TRUE(tmux.WaitFor(pausedPattern)) << tmux.Screen();
    // A device buffer under way when the key came may still play out: then the row stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<std::string> paused = tmux.Find(pausedPattern);
    ASSERT_TRUE(paused) << tmux.Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(tmux.Find(pausedPattern), paused) << "moved while paused";

    // From step 0 forward to step 1, or from step 1 back to step 0: its first row.
    const bool onFirstStep = paused->find("step 00") != std::string::npos;
    tmux.Keys(onFirstStep ? "Right" : "Left");
    EXPECT_TRUE(tmux.WaitFor(onFirstStep ? "step 01/02  row 00/08" : "step 00/02  row 00/08"))
        << tmux.Screen();

    tmux.Keys("Space");
    EXPECT_TRUE(tmux.WaitFor("step 0[01]/02  row 0[1-7]/08")) << "no resume: " << tmux.Screen();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitFor("played 0:0[0-9]\\.[0-9] on .* 0 underruns")) << tmux.Screen();
    EXPECT_TRUE(tmux.Ended());
}

}  // namespace
}  // namespace host::play
