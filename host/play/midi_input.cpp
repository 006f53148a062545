/*
 * Opens a MIDI input through RtMidi, picks a source by name or offers a virtual port, and passes
 * decoded messages to the queue. Opening a system reports failure by exception, which OpenInput
 * gathers while it tries the candidates in turn. Once the constructor has installed its error
 * callback, failures only leave a text in lastError_, so they surface at the check that ends the
 * constructor. Sources opens a short-lived input of its own just to list the port names.
 */
#include "midi_input.h"

#include <RtMidi.h>

#include <algorithm>
#include <cctype>

#include "client_name.h"
#include "silenced_standard_error.h"

namespace host::play {
namespace {

constexpr const char* kPortName = "midi in";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of a UTF-8 port name can be where char is signed.
std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

RtMidi::Api ApiNamed(const std::string& name) {
    if (name == "alsa") return RtMidi::LINUX_ALSA;
    if (name == "jack") return RtMidi::UNIX_JACK;
    throw MidiInputError("no MIDI system '" + name + "': alsa or jack");
}

// An input on api, or on the ALSA sequencer and then JACK when api is empty. RtMidi
// reports a system it cannot reach by throwing; its own printing is silenced.
std::unique_ptr<RtMidiIn> OpenInput(const std::string& api) {
    std::vector<RtMidi::Api> candidates;
    if (api.empty()) {
        candidates = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
    } else {
        candidates = {ApiNamed(api)};
    }
    std::string failures;
    for (const RtMidi::Api candidate : candidates) {
        try {
            std::unique_ptr<RtMidiIn> input;
            {
                SilencedStandardError quiet;
                input = std::make_unique<RtMidiIn>(candidate, kClientName);
            }
            // RtMidi falls back to another system when the requested one is not compiled in, so an
            // input on the wrong system is discarded and the next candidate tried. This adds
            // nothing to failures, which is why the final message may come without a reason.
            if (input->getCurrentApi() == candidate) return input;
        } catch (const RtMidiError& error) {
            failures += (failures.empty() ? "" : "; ") + error.getMessage();
        }
    }
    throw MidiInputError("no MIDI input available" + (failures.empty() ? "" : ": " + failures));
}

// Called by RtMidi for each incoming message; the time stamp is ignored. What decodes to kNone is
// not queued, and when the queue is full the message is dropped and shows only in the queue's own
// count.
void Receive(double, std::vector<unsigned char>* bytes, void* queue) {
    if (!bytes) return;
    const MidiMessage message = MidiMessage::Decode(bytes->data(), bytes->size());
    if (message.kind != MidiMessage::Kind::kNone) static_cast<MidiQueue*>(queue)->Push(message);
}

std::vector<std::string> PortNames(RtMidiIn& input) {
    std::vector<std::string> names;
    const unsigned count = input.getPortCount();
    for (unsigned port = 0; port < count; ++port) names.push_back(input.getPortName(port));
    return names;
}

}  // namespace

MidiInput::MidiInput(const std::string& api, const std::optional<std::string>& port,
                     MidiQueue& queue)
    : input_(OpenInput(api)), queue_(queue) {
    // From here on RtMidi reports through this callback instead of printing and
    // throwing; the last error is checked after each step that can fail.
    input_->setErrorCallback(
        [](RtMidiError::Type type, const std::string& text, void* last) {
            if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) {
                *static_cast<std::string*>(last) = text;
            }
        },
        &lastError_);
    // Installed before a port opens, so that no early message lands in RtMidi's internal queue,
    // which nothing here reads.
    input_->setCallback(Receive, &queue_);
    const std::vector<std::string> names = PortNames(*input_);
    std::optional<unsigned> chosen;
    // The first match wins. Without a requested port, "Midi Through Port-0" is skipped for its
    // "through", as are ports carrying the program's own name, which is already lowercase and so
    // compares directly.
    for (unsigned index = 0; index < names.size() && !chosen; ++index) {
        const std::string name = Lowercase(names[index]);
        if (port ? name.find(Lowercase(*port)) != std::string::npos
                 : name.find("through") == std::string::npos &&
                       name.find(kClientName) == std::string::npos) {
            chosen = index;
        }
    }
    if (port && !chosen) {
        std::string choices;
        for (const std::string& name : names)
            choices += (choices.empty() ? "'" : ", '") + name + "'";
        throw MidiInputError("no MIDI source '" + *port +
                             "'; sources: " + (choices.empty() ? "none" : choices));
    }
    if (chosen) {
        input_->openPort(*chosen, kPortName);
        description_ = names[*chosen];
    } else {
        input_->openVirtualPort(kPortName);
        description_ = std::string(kClientName) + ":" + kPortName + " (connect a source to it)";
    }
    // Neither open call throws any more, so a failed one is noticed only here.
    if (!lastError_.empty()) throw MidiInputError("cannot open MIDI input: " + lastError_);
}

// Defined here, where RtMidiIn is a complete type that unique_ptr can delete.
MidiInput::~MidiInput() = default;

std::vector<std::string> MidiInput::Sources(const std::string& api) {
    const std::unique_ptr<RtMidiIn> input = OpenInput(api);
    // RtMidi's JACK input reaches for the server only here, and tells of a missing one
    // by a warning.
    bool unreachable = false;
    input->setErrorCallback([](RtMidiError::Type, const std::string&,
                               void* failed) { *static_cast<bool*>(failed) = true; },
                            &unreachable);
    std::vector<std::string> names;
    {
        SilencedStandardError quiet;
        names = PortNames(*input);
    }
    // An empty list alone is no error: a running system without sources returns it as it is.
    if (names.empty() && unreachable) throw MidiInputError("cannot reach MIDI system " + api);
    return names;
}

}  // namespace host::play
