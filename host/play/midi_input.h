// A MIDI input port (RtMidi: the ALSA sequencer or JACK MIDI) whose messages go into a
// MidiQueue. The port's callback may run on a real-time thread (JACK's), so it only
// decodes the message and queues what a machine may act on.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi_queue.h"

class RtMidiIn;

namespace host::play {

class MidiInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MidiInput {
public:
    // api is "alsa" or "jack", or empty for the ALSA sequencer where it works and JACK
    // otherwise. port chooses the source: the port whose name contains it (ignoring
    // case); without it the first source that is not a pass-through, and when there is
    // none a port of our own for others to connect to. Throws MidiInputError.
    MidiInput(const std::string& api, const std::optional<std::string>& port, MidiQueue& queue);
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;
    ~MidiInput();

    // What the input listens to, for the user: a source's name or our own port's.
    const std::string& Description() const { return description_; }

    // The sources the api offers. Throws MidiInputError when that system is not running.
    static std::vector<std::string> Sources(const std::string& api);

private:
    std::unique_ptr<RtMidiIn> input_;
    MidiQueue& queue_;
    std::string description_;
    std::string lastError_;
};

}  // namespace host::play
