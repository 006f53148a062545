// machine-host devices lists what it finds without the audio and MIDI systems' own
// chatter on standard error, and shows an empty list as "(none: why)"; play without an
// output it can use says how to get one.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "jack_test_support.h"

namespace host::play {
namespace {

using testing::JackRecorder;
using testing::JackServer;
using testing::ProgramRun;

// Each list devices prints, by its heading up to " (", with its indented entries.
std::map<std::string, std::vector<std::string>> Lists(const std::string& out) {
    std::map<std::string, std::vector<std::string>> lists;
    std::vector<std::string>* current = nullptr;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) == 0 && current) {
            current->push_back(line.substr(line.find_first_not_of(' ')));
        } else {
            current = &lists[line.substr(0, line.find(" ("))];
        }
    }
    return lists;
}

// No list is left blank: it has entries, or only "(none...)".
void ExpectNoBlankList(const std::map<std::string, std::vector<std::string>>& lists) {
    for (const auto& [heading, entries] : lists) {
        ASSERT_FALSE(entries.empty()) << heading;
        if (entries.front().rfind("(none", 0) == 0) {
            EXPECT_EQ(entries.size(), 1u) << heading;
        }
    }
}

// Whatever this machine's sound cards, with no JACK server to reach.
TEST(DevicesCommand, WithoutAJackServerSaysWhyAndStaysQuiet) {
    const std::string noServer = "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=machine-host-absent-" +
                                 std::to_string(getpid());
    const ProgramRun run =
        testing::RunMachineHostWith(noServer, "devices-" + std::to_string(getpid()), "devices");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lists = Lists(run.out);
    ASSERT_EQ(lists.size(), 3u) << run.out;
    ExpectNoBlankList(lists);
    EXPECT_EQ(lists.at("MIDI sources through jack"),
              std::vector<std::string>{"(none: no JACK server running)"});
    for (const std::string& device : lists.at("Audio outputs")) {
        EXPECT_EQ(device.find("[JACK"), std::string::npos) << device;
    }

    // play, then, names the way out instead of a bare "none".
    const ProgramRun play = testing::RunMachineHostWith(
        noServer, "play-" + std::to_string(getpid()),
        "play " + testing::SongPath("two_steps.song").string() + " --device nowhere");
    EXPECT_EQ(play.status, 1);
    EXPECT_NE(play.err.find("see machine-host devices"), std::string::npos) << play.err;
    if (lists.at("Audio outputs").front().rfind("(none", 0) == 0) {
        EXPECT_EQ(play.err.rfind("machine-host: error: no audio output: no JACK server running", 0),
                  0u)
            << play.err;
        EXPECT_NE(play.err.find("start a JACK server"), std::string::npos) << play.err;
    }
}

TEST(DevicesCommand, ListsTheJackClientsAsOutputs) {
    const JackServer server(44100, 256);
    JackRecorder recorder(server, "recorder", 1024);
    const ProgramRun run = testing::RunMachineHost(server, "devices");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lists = Lists(run.out);
    ExpectNoBlankList(lists);
    const std::vector<std::string>& outputs = lists.at("Audio outputs");
    EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const std::string& device) {
        return device.find(" recorder  [JACK Audio Connection Kit, 2 channels, 44100 Hz") !=
               std::string::npos;
    })) << run.out;
    EXPECT_EQ(lists.at("MIDI sources through jack").size(), 1u) << run.out;

    const ProgramRun play = testing::RunMachineHost(
        server, "play " + testing::SongPath("two_steps.song").string() + " --device nowhere");
    EXPECT_EQ(play.status, 1);
    EXPECT_EQ(play.err.rfind("machine-host: error: no audio output 'nowhere'; devices: ", 0), 0u)
        << play.err;
    EXPECT_NE(play.err.find("'recorder'"), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("(see machine-host devices)"), std::string::npos) << play.err;
}

}  // namespace
}  // namespace host::play
