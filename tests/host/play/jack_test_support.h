// What the tests of machine-host play on JACK share: a JACK server of their own on the
// dummy back end (no sound card needed), JACK clients that record audio and send MIDI,
// and machine-host run as the user runs it.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "play_test_support.h"

namespace host::play::testing {

// jackd -d dummy under a name no other test uses, stopped when this goes. Synchronous,
// so that a client late in a cycle delays the cycle instead of losing its output, and
// with room for few ports, so that its shared memory stays small.
class JackServer {
public:
    JackServer(int rate, int period) : rate_(rate), period_(period) {
        static std::atomic<int> counter{0};
        name_ = "machine-host-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // The probes below fail until the server is up, each with a few lines.
        jack_set_error_function([](const char*) {});
        Launch();
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() {
        Stop();
        // A killed server's entry stays in JACK's registry until a server of the same
        // name starts: one more start and a clean stop free it.
        if (killed_) {
            try {
                Launch();
                Stop();
            } catch (const std::exception&) {
                // Left for tests/support/reset_jack_registry.sh.
            }
        }
    }

    // Ends the server while its clients run on: SIGKILL as a crash, SIGTERM as a user
    // stopping it.
    void End(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        killed_ = signal == SIGKILL;
    }

    const char* Name() const { return name_.c_str(); }
    // The environment assignment that sends a program to this server.
    std::string Environment() const { return "JACK_DEFAULT_SERVER=" + name_; }
    static jack_options_t Options() {
        return static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    }

private:
    // Starts jackd under the name and waits until a client can connect.
    void Launch() {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string r = std::to_string(rate_), p = std::to_string(period_);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("jackd", "jackd", "--no-realtime", "--sync", "--port-max", "64", "-n",
                   name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p", p.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up once a client can connect.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int ended = 0;
            if (waitpid(pid_, &ended, WNOHANG) == pid_) {
                pid_ = -1;
                // JACK keeps at most eight servers in its registry, and frees an entry only
                // when a server stops cleanly or one of the same name starts.
                throw std::runtime_error("jackd " + name_ + " stopped at once, status " +
                                         std::to_string(WEXITSTATUS(ended)) +
                                         " (too many JACK servers?)");
            }
            jack_status_t status;
            if (jack_client_t* probe = jack_client_open("probe", Options(), &status, Name())) {
                jack_client_close(probe);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        throw std::runtime_error("jackd " + name_ + " did not start");
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    int rate_, period_;
    std::string name_;
    pid_t pid_ = -1;
    bool killed_ = false;
};

// A JACK client with two audio inputs that keeps everything it hears (PortAudio lists
// it as an output device of the same name).
class JackRecorder {
public:
    JackRecorder(const JackServer& server, const std::string& name, size_t capacityFrames)
        : left_(capacityFrames), right_(capacityFrames) {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackServer::Options(), &status, server.Name());
        if (!client_) throw std::runtime_error("cannot open the recording client");
        ports_[0] =
            jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] =
            jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackRecorder::Process, this);
        jack_activate(client_);
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;
    ~JackRecorder() { jack_client_close(client_); }

    // The server's frame time of the first frame recorded.
    jack_nframes_t StartTime() const { return startTime_.load(); }

    // The frames heard so far, left and right interleaved; call once the player is done.
    std::vector<float> Interleaved() const {
        const size_t frames = frames_.load();
        std::vector<float> samples(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            samples[2 * i] = left_[i];
            samples[2 * i + 1] = right_[i];
        }
        return samples;
    }

private:
    static int Process(jack_nframes_t count, void* self) {
        auto& recorder = *static_cast<JackRecorder*>(self);
        const auto* left =
            static_cast<const float*>(jack_port_get_buffer(recorder.ports_[0], count));
        const auto* right =
            static_cast<const float*>(jack_port_get_buffer(recorder.ports_[1], count));
        size_t at = recorder.frames_.load(std::memory_order_relaxed);
        if (at == 0) recorder.startTime_.store(jack_last_frame_time(recorder.client_));
        for (jack_nframes_t i = 0; i < count && at < recorder.left_.size(); ++i, ++at) {
            recorder.left_[at] = left[i];
            recorder.right_[at] = right[i];
        }
        recorder.frames_.store(at, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    std::vector<float> left_, right_;
    std::atomic<size_t> frames_{0};
    std::atomic<jack_nframes_t> startTime_{0};
};

// A JACK client with one MIDI output that, once something listens to it, waits
// startFrames and then sends one note on and, lengthFrames later, its note off.
class JackNoteSender {
public:
    JackNoteSender(const JackServer& server, const std::string& name, uint8_t note,
                   uint32_t startFrames, uint32_t lengthFrames)
        : note_(note), onAt_(startFrames), offAt_(startFrames + lengthFrames) {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackServer::Options(), &status, server.Name());
        if (!client_) throw std::runtime_error("cannot open the MIDI client");
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackNoteSender::Process, this);
        jack_activate(client_);
    }
    JackNoteSender(const JackNoteSender&) = delete;
    JackNoteSender& operator=(const JackNoteSender&) = delete;
    ~JackNoteSender() { jack_client_close(client_); }

    int Sent() const { return sent_.load(); }
    // The server's frame time of the note on.
    jack_nframes_t NoteOnTime() const { return onTime_.load(); }

private:
    static int Process(jack_nframes_t count, void* self) {
        auto& sender = *static_cast<JackNoteSender*>(self);
        void* buffer = jack_port_get_buffer(sender.port_, count);
        jack_midi_clear_buffer(buffer);
        if (!jack_port_connected(sender.port_)) return 0;
        for (jack_nframes_t i = 0; i < count; ++i, ++sender.clock_) {
            if (sender.clock_ == sender.onAt_ || sender.clock_ == sender.offAt_) {
                const bool on = sender.clock_ == sender.onAt_;
                const jack_midi_data_t message[3] = {
                    static_cast<jack_midi_data_t>(on ? 0x90 : 0x80), sender.note_,
                    static_cast<jack_midi_data_t>(on ? 100 : 0)};
                jack_midi_event_write(buffer, i, message, 3);
                if (on) sender.onTime_.store(jack_last_frame_time(sender.client_) + i);
                sender.sent_.fetch_add(1);
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    uint8_t note_;
    uint32_t onAt_, offAt_;
    uint32_t clock_ = 0;
    std::atomic<int> sent_{0};
    std::atomic<jack_nframes_t> onTime_{0};
};

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// machine-host with arguments under the environment assignments, its output kept in
// files named after tag; otherwise as RunMachineHost.
inline ProgramRun RunMachineHostWith(const std::string& environment, const std::string& tag,
                                     const std::string& arguments, double timeoutSeconds = 60,
                                     const std::string& signal = "") {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const auto out = folder / (tag + ".out"), err = folder / (tag + ".err");
    const std::string timeout =
        signal.empty() ? "timeout " : "timeout --preserve-status -s " + signal + " ";
    const std::string command = environment + " " + timeout + std::to_string(timeoutSeconds) +
                                " " MACHINE_HOST_PROGRAM " " + arguments + " >" + out.string() +
                                " 2>" + err.string() + " </dev/null";
    const int result = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    run.out = read(out);
    run.err = read(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

// machine-host with arguments on server, as from a script: no terminal. Killed after
// timeoutSeconds, which then shows as status 124; with signal (e.g. "INT"), sent that
// signal then instead, and its own exit status kept.
inline ProgramRun RunMachineHost(const JackServer& server, const std::string& arguments,
                                 double timeoutSeconds = 60, const std::string& signal = "") {
    return RunMachineHostWith(server.Environment(), server.Name(), arguments, timeoutSeconds,
                              signal);
}

// The number in front of word in text ("3 underruns" gives 3), or -1.
inline long long NumberBefore(const std::string& text, const std::string& word) {
    const size_t at = text.find(" " + word);
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == at) return -1;
    return std::stoll(text.substr(start, at - start));
}

}  // namespace host::play::testing
