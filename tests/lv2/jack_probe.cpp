// A JACK client for the host smoke test: plays A4 (MIDI 69) into a plug-in's MIDI input
// (and again now and then) and listens to its two outputs. Exits 0 once it has heard
// sound from both and A4 in tune on the left, 1 when no sound came within the time
// allowed, 2 when the ports never appeared, 3 when the key sounded out of tune.
//   jack_probe CLIENT   (the plug-in's JACK client: CLIENT:midi_in, CLIENT:out_left, ...)
//   jack_probe MIDI_IN LEFT_OUT RIGHT_OUT   (a host's ports by their full names)
//   jack_probe --wait   (exits 0 once the server takes clients, 2 after 30 seconds)
// Its client name carries its process number: JACK servers running side by side, as
// parallel tests run them, confuse clients of one name.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

jack_port_t* midiOut;
jack_port_t* audioIn[2];
std::atomic<bool> play{false};
std::atomic<bool> played{false};
// The key again every this many frames, in case a busy server lost a cycle.
constexpr jack_nframes_t kRepeat = 24000;
jack_nframes_t sinceKey = 0;
// The left output from a fifth of a second after it first sounded, past the key's
// slide-in, for the pitch.
constexpr size_t kCapture = 8192;
std::array<float, kCapture> captured;
size_t capturedCount = 0;
int64_t toSkip = -1;  // frames still to pass before the capture; -1 before any sound
std::atomic<bool> capturedAll{false};
std::atomic<float> peak[2] = {0.0f, 0.0f};
jack_client_t* jack = nullptr;
// Connections of the probe's ports that someone else took away. A host may rewire a
// new track's ports after they appear: Ardour takes every connection of a new MIDI
// track's outputs away once more while it sets the track up, in some runs after the
// probe has connected. The probe puts them back.
std::atomic<int> lost[3] = {0, 0, 0};

void PortConnect(jack_port_id_t a, jack_port_id_t b, int connected, void*) {
    if (connected) return;
    const jack_port_t* ours[3] = {midiOut, audioIn[0], audioIn[1]};
    for (int i = 0; i < 3; ++i) {
        if (jack_port_by_id(jack, a) == ours[i] || jack_port_by_id(jack, b) == ours[i]) ++lost[i];
    }
}

int Process(jack_nframes_t frames, void*) {
    void* midi = jack_port_get_buffer(midiOut, frames);
    jack_midi_clear_buffer(midi);
    sinceKey += frames;
    if (play && (!played || sinceKey >= kRepeat)) {
        sinceKey = 0;
        static constexpr unsigned char kOn[3] = {0x90, 69, 100};
        jack_midi_event_write(midi, 0, kOn, 3);
        played = true;
    }
    const auto* left = static_cast<const float*>(jack_port_get_buffer(audioIn[0], frames));
    for (jack_nframes_t i = 0; i < frames && !capturedAll; ++i) {
        if (toSkip < 0 && std::fabs(left[i]) > 0.01f) toSkip = jack_get_sample_rate(jack) / 5;
        if (toSkip > 0) {
            --toSkip;
        } else if (toSkip == 0) {
            captured[capturedCount++] = left[i];
            if (capturedCount == kCapture) capturedAll = true;
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(audioIn[channel], frames));
        float loudest = peak[channel];
        for (jack_nframes_t i = 0; i < frames; ++i) loudest = std::max(loudest, std::fabs(in[i]));
        peak[channel] = loudest;
    }
    return 0;
}

// The frequency of a periodic signal: the first lag of its normalised autocorrelation
// that comes within a tenth of the best between 100 and 2000 Hz, refined by a parabola
// through its neighbours.
double Frequency(const float* x, size_t count, double rate) {
    const auto shortest = static_cast<size_t>(rate / 2000.0);
    const auto longest = static_cast<size_t>(rate / 100.0);
    const size_t span = count - longest - 1;
    std::array<double, 1024> r{};
    double best = 0.0;
    for (size_t lag = shortest; lag <= longest + 1 && lag < r.size(); ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i < span; ++i) {
            xy += double{x[i]} * x[i + lag];
            xx += double{x[i]} * x[i];
            yy += double{x[i + lag]} * x[i + lag];
        }
        r[lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (lag <= longest) best = std::max(best, r[lag]);
    }
    for (size_t lag = shortest + 1; lag <= longest; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double bend = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double shift = bend != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
            return rate / (static_cast<double>(lag) + shift);
        }
    }
    return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr,
                     "usage: jack_probe CLIENT | jack_probe MIDI_IN LEFT_OUT RIGHT_OUT | "
                     "jack_probe --wait\n");
        return 2;
    }
    const std::string client = argv[1];
    const bool named = argc == 4;
    const std::string midiIn = named ? argv[1] : client + ":midi_in";
    const std::string leftOut = named ? argv[2] : client + ":out_left";
    const std::string rightOut = named ? argv[3] : client + ":out_right";
    using Clock = std::chrono::steady_clock;
    const std::string name = "probe-" + std::to_string(getpid());
    // A server that is still starting turns clients away: knock again for a while.
    jack_status_t status{};
    for (const auto openBy = Clock::now() + std::chrono::seconds(30);;) {
        jack = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (jack || Clock::now() > openBy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!jack) {
        std::fprintf(stderr, "jack_probe: no JACK server (status 0x%x)\n", status);
        return 2;
    }
    if (client == "--wait") {
        jack_client_close(jack);
        return 0;
    }
    midiOut = jack_port_register(jack, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    audioIn[0] = jack_port_register(jack, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    audioIn[1] = jack_port_register(jack, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(jack, Process, nullptr);
    jack_set_port_connect_callback(jack, PortConnect, nullptr);
    if (jack_activate(jack) != 0) return 2;

    const auto connectBy = Clock::now() + std::chrono::seconds(30);
    const std::string pairs[3][2] = {{jack_port_name(midiOut), midiIn},
                                     {leftOut, jack_port_name(audioIn[0])},
                                     {rightOut, jack_port_name(audioIn[1])}};
    for (const auto& pair : pairs) {
        while (jack_connect(jack, pair[0].c_str(), pair[1].c_str()) != 0) {
            if (Clock::now() > connectBy) {
                std::fprintf(stderr, "jack_probe: cannot connect %s to %s\n", pair[0].c_str(),
                             pair[1].c_str());
                jack_client_close(jack);
                return 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    play = true;
    const auto hearBy = Clock::now() + std::chrono::seconds(20);
    const jack_port_t* ours[3] = {midiOut, audioIn[0], audioIn[1]};
    const std::string theirs[3] = {midiIn, leftOut, rightOut};
    int result = 1;
    while (Clock::now() < hearBy) {
        for (int i = 0; i < 3; ++i) {
            if (!jack_port_connected_to(ours[i], theirs[i].c_str())) {
                jack_connect(jack, pairs[i][0].c_str(), pairs[i][1].c_str());
            }
        }
        // Full scale is 1.0; one voice peaks well above this.
        if (played && peak[0] > 0.01f && peak[1] > 0.01f && capturedAll) {
            result = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double rate = jack_get_sample_rate(jack);
    std::printf("jack_probe: peak %.3f left, %.3f right at %.0f Hz\n", peak[0].load(),
                peak[1].load(), rate);
    if (result == 0) {
        // The two oscillators sit 5 cents either side of the key.
        const double hz = Frequency(captured.data(), kCapture, rate);
        const double cents = hz > 0.0 ? 1200.0 * std::log2(hz / 440.0) : 1e9;
        std::printf("jack_probe: A4 sounds at %.2f Hz, %+.1f cents\n", hz, cents);
        if (std::fabs(cents) > 10.0) result = 3;
    }
    std::printf("jack_probe: connections taken away and put back: %d midi, %d left, %d right\n",
                lost[0].load(), lost[1].load(), lost[2].load());
    jack_client_close(jack);
    return result;
}
