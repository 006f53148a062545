// The ports of a machine's LV2 plug-in, by number: the fixed ports of its kind, then one
// control input per parameter in descriptor order, then for a generator the MIDI channel
// it listens to, how its notes start and where its arpeggiator's tempo comes from. The
// plug-in and the generator of its description both read them from here, so the two
// cannot disagree.
#pragma once

#include <cstdint>
#include <string>

#include "interface/plugin_descriptor.h"

namespace machine_lv2 {

class PortLayout {
public:
    static constexpr int32_t kMaxParameters = 64;

    enum class Kind {
        kNone,
        kEvents,
        kAudioIn,
        kAudioOut,
        kLatency,
        kParameter,
        kMidiChannel,
        kNoteStart,
        kArpTempo,
    };
    struct Port {
        Kind kind = Kind::kNone;
        int32_t channel = 0;  // audio: 0 left, 1 right; parameter: its index
    };

    explicit PortLayout(const machines::PluginDescriptor& descriptor)
        : generator_(descriptor.kind == machines::kKindGenerator),
          parameterCount_(descriptor.parameterCount) {}

    bool IsGenerator() const { return generator_; }

    // A generator: MIDI in, left and right out, latency. An effect: left and right in,
    // left and right out.
    static constexpr uint32_t kFixedPorts = 4;
    uint32_t PortCount() const { return MidiChannelPort() + (generator_ ? 3 : 0); }
    uint32_t ParameterPort(int32_t index) const {
        return kFixedPorts + static_cast<uint32_t>(index);
    }
    // A generator's: 0 listens to every channel, 1 to 16 to that one alone.
    uint32_t MidiChannelPort() const { return ParameterPort(parameterCount_); }
    static constexpr int32_t kOmni = 0;
    static constexpr int32_t kLastChannel = 16;
    // A generator's: 0 a note moves to its pitch as the machine moves it, 1 it starts there.
    uint32_t NoteStartPort() const { return MidiChannelPort() + 1; }
    static constexpr int32_t kMachineStart = 0;
    static constexpr int32_t kAtPitch = 1;
    // A generator's: 0 the arpeggiator keeps the tempo of its parameter, 1 follows the
    // host's transport.
    uint32_t ArpTempoPort() const { return MidiChannelPort() + 2; }
    static constexpr int32_t kOwnTempo = 0;
    static constexpr int32_t kHostTempo = 1;
    // The parameter the host's tempo sets, in beats per minute.
    static constexpr const char* kTempoParameter = "Arp. BPM";

    Port RoleOf(uint32_t port) const {
        if (port >= PortCount()) return {};
        if (port == MidiChannelPort()) return {Kind::kMidiChannel, 0};
        if (port == NoteStartPort()) return {Kind::kNoteStart, 0};
        if (port == ArpTempoPort()) return {Kind::kArpTempo, 0};
        if (port >= kFixedPorts) {
            return {Kind::kParameter, static_cast<int32_t>(port - kFixedPorts)};
        }
        if (generator_) {
            constexpr Port kGenerator[kFixedPorts] = {{Kind::kEvents, 0},
                                                      {Kind::kAudioOut, 0},
                                                      {Kind::kAudioOut, 1},
                                                      {Kind::kLatency, 0}};
            return kGenerator[port];
        }
        constexpr Port kEffect[kFixedPorts] = {
            {Kind::kAudioIn, 0}, {Kind::kAudioIn, 1}, {Kind::kAudioOut, 0}, {Kind::kAudioOut, 1}};
        return kEffect[port];
    }

private:
    bool generator_;
    int32_t parameterCount_;
};

// The port symbol for a parameter name: lower case, every run of other characters one
// underscore, none at either end ("Arp. BPM" is arp_bpm, "OSC2 Wave" osc2_wave).
std::string PortSymbol(const char* name);

}  // namespace machine_lv2
