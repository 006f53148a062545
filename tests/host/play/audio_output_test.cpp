// The player's audio output shows on JACK under the program's name, as its MIDI input
// does: the ports that feed the device it plays to belong to a client machine-host...,
// and the MIDI port of its own is where play says it is.
#include <gtest/gtest.h>

#include <thread>

#include "jack_test_support.h"

namespace host::play {
namespace {

using testing::JackRecorder;
using testing::JackServer;

TEST(JackAudioOutput, TheClientIsNamedMachineHost) {
    const JackServer server(44100, 256);
    JackRecorder recorder(server, "recorder", 10 * 44100);
    testing::ProgramRun run;
    std::thread player([&server, &run] {
        run =
            testing::RunMachineHost(server, "play " + testing::SongPath("two_steps.song").string() +
                                                " --device recorder --seconds 3 --midi-to bass "
                                                "--midi-api jack");
    });
    jack_status_t status;
    jack_client_t* probe =
        jack_client_open("client-name-probe", JackServer::Options(), &status, server.Name());
    ASSERT_NE(probe, nullptr);
    // The ports connected to the recorder while the song plays.
    std::vector<std::string> feeding;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (feeding.empty() && std::chrono::steady_clock::now() < deadline) {
        if (const char** connected =
                jack_port_get_all_connections(probe, jack_port_by_name(probe, "recorder:in_1"))) {
            for (const char** name = connected; *name; ++name) feeding.emplace_back(*name);
            jack_free(connected);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool midiPortShown = jack_port_by_name(probe, "machine-host:midi in") != nullptr;
    jack_client_close(probe);
    player.join();
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(feeding.size(), 1u);
    EXPECT_EQ(feeding.front().rfind("machine-host", 0), 0u) << feeding.front();
    EXPECT_NE(run.err.find("MIDI from machine-host:midi in"), std::string::npos) << run.err;
    EXPECT_TRUE(midiPortShown);
}

}  // namespace
}  // namespace host::play
