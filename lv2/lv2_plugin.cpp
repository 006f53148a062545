// The LV2 face of one machine, built once per bundle with the machine's own library code
// (its GetInfo and CreateMachine). A generator becomes an instrument: MIDI in, stereo
// out, played through the live library in fixed blocks at its own rate and converted to
// the host's. An effect passes its two inputs through the machine's Render. The
// machine's parameters are control ports in descriptor order after the fixed ports;
// port numbers match what the bundle's description (generated from the same
// descriptor) declares.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "interface/contract.h"
#include "interface/plugin_exports.h"
#include "live/live_stream.h"
#include "live/midi_voices.h"
#include "lv2/port_layout.h"
#include "profiles/machine_profiles.h"

#ifndef MACHINE_LV2_URI
#error "MACHINE_LV2_URI names the plug-in"
#endif

namespace machine_lv2 {
namespace {

// A machine that ends through its own Destroy.
struct MachineDeleter {
    void operator()(machines::Machine* machine) const { machine->Destroy(1); }
};
using MachinePtr = std::unique_ptr<machines::Machine, MachineDeleter>;

// Machines work at the host scale of the tracker; LV2 audio is full scale at 1.0.
constexpr float kToLv2 = 1.0f / machines::kFullScale;
constexpr float kFromLv2 = machines::kFullScale;

void Scale(float* samples, uint32_t count, float factor) {
    for (uint32_t i = 0; i < count; ++i) samples[i] *= factor;
}

// Scales to LV2's full scale and writes every subnormal result as a zero of its sign:
// the converter's tails and the quietest of the machine's samples would otherwise reach
// the plug-ins after this one as subnormals, which many processors compute slowly.
// Decided on the bits (a zero exponent), so that every other sample keeps all of its.
void ToLv2(float* samples, uint32_t count) {
    constexpr uint32_t kSign = 0x80000000u;
    constexpr uint32_t kExponent = 0x7F800000u;
    for (uint32_t i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<uint32_t>(samples[i] * kToLv2);
        samples[i] = std::bit_cast<float>((bits & kExponent) == 0 ? bits & kSign : bits);
    }
}

// The host rates a plug-in accepts: from telephone quality to the highest rate audio
// interfaces offer. Outside them instantiation fails at once; within them run()
// allocates nothing (the converter's buffers are all sized when it opens) and the
// latency stays within the maximum the description declares.
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;

bool AcceptsRate(double rate) { return rate >= kLowestRate && rate <= kHighestRate; }

// Effects are rendered in portions of this many frames through buffers of their own, so
// that any connection of inputs to outputs (the same buffer, or crossed) is safe.
constexpr uint32_t kEffectPortion = 256;

// The URIs run() tells apart, mapped once.
struct Urids {
    LV2_URID midiEvent, object, blank, position, beatsPerMinute;
    LV2_URID atomFloat, atomDouble, atomInt, atomLong;

    explicit Urids(const LV2_URID_Map& map) {
        const auto id = [&map](const char* uri) { return map.map(map.handle, uri); };
        midiEvent = id(LV2_MIDI__MidiEvent);
        object = id(LV2_ATOM__Object);
        blank = id(LV2_ATOM__Blank);
        position = id(LV2_TIME__Position);
        beatsPerMinute = id(LV2_TIME__beatsPerMinute);
        atomFloat = id(LV2_ATOM__Float);
        atomDouble = id(LV2_ATOM__Double);
        atomInt = id(LV2_ATOM__Int);
        atomLong = id(LV2_ATOM__Long);
    }
};

class Plugin {
public:
    static Plugin* Create(double rate, const LV2_Feature* const* features);

    void Connect(uint32_t port, void* data);
    void Activate();
    void Run(uint32_t count);

private:
    Plugin(const machines::PluginDescriptor& descriptor, double rate, const Urids& urids)
        : descriptor_(descriptor),
          layout_(descriptor),
          rate_(rate),
          urids_(urids),
          tempoIndex_(live::FindParameter(descriptor, PortLayout::kTempoParameter)) {}

    bool Start();
    bool StartMachine();
    void SendChangedParameters();
    void SendParameter(int32_t index);
    void FollowMidiChannel();
    void FollowNoteStart();
    bool FollowsHostTempo() const;
    bool TakeHostTempo(const LV2_Atom& atom);
    bool Hears(const uint8_t* bytes, uint32_t size) const;
    void RunGenerator(uint32_t count);
    void RunEffect(uint32_t count);

    const machines::PluginDescriptor& descriptor_;
    PortLayout layout_;
    double rate_;
    Urids urids_;
    int32_t tempoIndex_;    // the parameter the host's tempo sets, or -1
    bool running_ = false;  // run since the last activation

    MachinePtr machine_;
    std::unique_ptr<live::MidiVoices> voices_;
    std::unique_ptr<live::LiveStream> stream_;
    std::unique_ptr<int32_t[]> sent_;  // the value each parameter last reached the machine with

    const LV2_Atom_Sequence* events_ = nullptr;
    const float* input_[2] = {nullptr, nullptr};
    float* output_[2] = {nullptr, nullptr};
    float* latency_ = nullptr;
    const float* parameters_[PortLayout::kMaxParameters] = {};
    const float* midiChannelPort_ = nullptr;
    const float* noteStartPort_ = nullptr;
    const float* arpTempoPort_ = nullptr;
    int32_t midiChannel_ = PortLayout::kOmni;
    bool notesAtPitch_ = false;  // as the machine's voices were last told
    float hostTempo_ = NAN;      // the transport's last beats per minute, NaN before any
    float effectLeft_[kEffectPortion];
    float effectRight_[kEffectPortion];
};

Plugin* Plugin::Create(double rate, const LV2_Feature* const* features) {
    if (!AcceptsRate(rate)) return nullptr;
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        }
    }
    if (!map) return nullptr;
    const machines::PluginDescriptor* descriptor = GetInfo();
    if (!descriptor || descriptor->parameterCount > PortLayout::kMaxParameters) return nullptr;
    std::unique_ptr<Plugin> plugin(new (std::nothrow) Plugin(*descriptor, rate, Urids(*map)));
    if (!plugin || !plugin->Start()) return nullptr;
    return plugin.release();
}

// A fresh machine, MIDI state and stream: at instantiation and at every activation
// after the plug-in has run, since activation means a new start in time. When memory
// runs out on the way, no machine is left and run() writes silence.
bool Plugin::Start() {
    stream_.reset();
    voices_.reset();
    machine_.reset();
    try {
        if (StartMachine()) return true;
    } catch (...) {
    }
    stream_.reset();
    voices_.reset();
    machine_.reset();
    return false;
}

bool Plugin::StartMachine() {
    machine_.reset(CreateMachine());
    if (!machine_) return false;
    const int32_t count = descriptor_.parameterCount;
    sent_.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
    if (!sent_) return false;
    for (int32_t i = 0; i < count; ++i) sent_[i] = machine_->parameterValues[i];
    notesAtPitch_ = false;
    if (layout_.IsGenerator()) {
        voices_ =
            std::make_unique<live::MidiVoices>(*machine_, profiles::MachineProfile(descriptor_));
        stream_ = std::make_unique<live::LiveStream>(*machine_, voices_.get());
        if (!stream_->Open(rate_)) return false;
    }
    running_ = false;
    return true;
}

void Plugin::Connect(uint32_t port, void* data) {
    const PortLayout::Port role = layout_.RoleOf(port);
    switch (role.kind) {
        case PortLayout::Kind::kEvents:
            events_ = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case PortLayout::Kind::kAudioIn:
            input_[role.channel] = static_cast<const float*>(data);
            break;
        case PortLayout::Kind::kAudioOut: output_[role.channel] = static_cast<float*>(data); break;
        case PortLayout::Kind::kLatency: latency_ = static_cast<float*>(data); break;
        case PortLayout::Kind::kParameter:
            parameters_[role.channel] = static_cast<const float*>(data);
            break;
        case PortLayout::Kind::kMidiChannel:
            midiChannelPort_ = static_cast<const float*>(data);
            break;
        case PortLayout::Kind::kNoteStart: noteStartPort_ = static_cast<const float*>(data); break;
        case PortLayout::Kind::kArpTempo: arpTempoPort_ = static_cast<const float*>(data); break;
        case PortLayout::Kind::kNone: break;
    }
}

void Plugin::Activate() {
    if (running_) Start();
}

void Plugin::Run(uint32_t count) {
    running_ = true;
    if (!output_[0] || !output_[1]) return;
    if (!machine_) {
        std::fill_n(output_[0], count, 0.0f);
        std::fill_n(output_[1], count, 0.0f);
        if (latency_) *latency_ = 0.0f;
        return;
    }
    if (layout_.IsGenerator()) {
        RunGenerator(count);
    } else {
        RunEffect(count);
    }
}

// A control port's finite value as the nearest whole number within a range.
int32_t WholeWithin(float port, int32_t minimum, int32_t maximum) {
    const double clamped = std::clamp(static_cast<double>(port), static_cast<double>(minimum),
                                      static_cast<double>(maximum));
    return static_cast<int32_t>(std::lround(clamped));
}

// Control ports carry floats; the machine takes whole values within its range. A change
// reaches the machine at the first frame of the run that sees it.
void Plugin::SendChangedParameters() {
    for (int32_t i = 0; i < descriptor_.parameterCount; ++i) SendParameter(i);
}

// A parameter's port value, or for the tempo parameter the host's tempo where it follows
// that, to the machine when it differs from what the machine has, at the frame the
// events so far have reached.
void Plugin::SendParameter(int32_t index) {
    if (!parameters_[index]) return;
    const machines::ParameterDescriptor& parameter = *descriptor_.parameters[index];
    const float port =
        index == tempoIndex_ && FollowsHostTempo() ? hostTempo_ : *parameters_[index];
    if (!std::isfinite(port)) return;
    const int32_t value = WholeWithin(port, parameter.minValue, parameter.maxValue);
    if (value == sent_[index]) return;
    sent_[index] = value;
    if (stream_) {
        stream_->Push(0, live::LiveEvent::Parameter(0, index, value));
    } else {
        machine_->ParameterChanged(index, value);
    }
}

bool Plugin::FollowsHostTempo() const {
    return arpTempoPort_ && std::isfinite(*arpTempoPort_) && std::isfinite(hostTempo_) &&
           WholeWithin(*arpTempoPort_, PortLayout::kOwnTempo, PortLayout::kHostTempo) ==
               PortLayout::kHostTempo;
}

// Whether atom is a transport position that gives a tempo, which it keeps.
bool Plugin::TakeHostTempo(const LV2_Atom& atom) {
    if ((atom.type != urids_.object && atom.type != urids_.blank) ||
        atom.size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto& position = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (position.body.otype != urids_.position) return false;
    const auto* end = reinterpret_cast<const uint8_t*>(&position.body) + atom.size;
    LV2_ATOM_OBJECT_FOREACH(&position, property) {
        // Only what lies within the object's own size is read.
        const auto* header = reinterpret_cast<const uint8_t*>(property);
        if (end - header < static_cast<std::ptrdiff_t>(sizeof(LV2_Atom_Property_Body)) ||
            end - header - sizeof(LV2_Atom_Property_Body) < property->value.size) {
            return false;
        }
        if (property->key != urids_.beatsPerMinute) continue;
        const LV2_Atom& value = property->value;
        double bpm = NAN;
        if (value.type == urids_.atomFloat && value.size >= sizeof(float)) {
            bpm = reinterpret_cast<const LV2_Atom_Float&>(value).body;
        } else if (value.type == urids_.atomDouble && value.size >= sizeof(double)) {
            bpm = reinterpret_cast<const LV2_Atom_Double&>(value).body;
        } else if (value.type == urids_.atomInt && value.size >= sizeof(int32_t)) {
            bpm = reinterpret_cast<const LV2_Atom_Int&>(value).body;
        } else if (value.type == urids_.atomLong && value.size >= sizeof(int64_t)) {
            bpm = static_cast<double>(reinterpret_cast<const LV2_Atom_Long&>(value).body);
        }
        if (!std::isfinite(bpm)) return false;
        hostTempo_ = static_cast<float>(bpm);
        return true;
    }
    return false;
}

// A new channel releases every held note: their note offs would come on the old one.
void Plugin::FollowMidiChannel() {
    if (!midiChannelPort_ || !std::isfinite(*midiChannelPort_)) return;
    const int32_t channel =
        WholeWithin(*midiChannelPort_, PortLayout::kOmni, PortLayout::kLastChannel);
    if (channel == midiChannel_) return;
    midiChannel_ = channel;
    stream_->Push(0, live::LiveEvent::Midi(0, {live::MidiMessage::Kind::kAllNotesOff, 0}));
}

void Plugin::FollowNoteStart() {
    if (!noteStartPort_ || !std::isfinite(*noteStartPort_)) return;
    const bool atPitch = WholeWithin(*noteStartPort_, PortLayout::kMachineStart,
                                     PortLayout::kAtPitch) == PortLayout::kAtPitch;
    if (atPitch == notesAtPitch_) return;
    notesAtPitch_ = atPitch;
    stream_->Push(0, live::LiveEvent::NoteStart(0, atPitch));
}

// Whether a message is for this plug-in: every message but channel messages on other
// channels than the one chosen.
bool Plugin::Hears(const uint8_t* bytes, uint32_t size) const {
    if (midiChannel_ == PortLayout::kOmni || size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0) {
        return true;
    }
    return (bytes[0] & 0x0F) + 1 == midiChannel_;
}

void Plugin::RunGenerator(uint32_t count) {
    SendChangedParameters();
    FollowMidiChannel();
    FollowNoteStart();
    uint32_t done = 0;
    if (events_) {
        LV2_ATOM_SEQUENCE_FOREACH(events_, event) {
            const bool midi = event->body.type == urids_.midiEvent;
            const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
            if (midi ? !Hears(bytes, event->body.size) : !TakeHostTempo(event->body)) continue;
            const auto frame =
                static_cast<uint32_t>(std::clamp<int64_t>(event->time.frames, done, count));
            if (frame > done) {
                stream_->Produce(output_[0] + done, output_[1] + done, frame - done);
                done = frame;
            }
            if (midi) {
                const live::MidiMessage message =
                    live::MidiMessage::Decode(bytes, event->body.size);
                stream_->Push(0, live::LiveEvent::Midi(0, message));
            } else if (tempoIndex_ >= 0) {
                SendParameter(tempoIndex_);
            }
        }
    }
    stream_->Produce(output_[0] + done, output_[1] + done, count - done);
    ToLv2(output_[0], count);
    // A host may hand both outputs one buffer, which must be scaled once.
    if (output_[1] != output_[0]) ToLv2(output_[1], count);
    if (latency_) *latency_ = static_cast<float>(stream_->Latency());
}

void Plugin::RunEffect(uint32_t count) {
    SendChangedParameters();
    if (!input_[0] || !input_[1]) return;
    for (uint32_t at = 0; at < count; at += kEffectPortion) {
        const uint32_t portion = std::min(kEffectPortion, count - at);
        std::copy_n(input_[0] + at, portion, effectLeft_);
        std::copy_n(input_[1] + at, portion, effectRight_);
        Scale(effectLeft_, portion, kFromLv2);
        Scale(effectRight_, portion, kFromLv2);
        machine_->Render(effectLeft_, effectRight_, static_cast<int32_t>(portion), 1);
        ToLv2(effectLeft_, portion);
        ToLv2(effectRight_, portion);
        std::copy_n(effectLeft_, portion, output_[0] + at);
        std::copy_n(effectRight_, portion, output_[1] + at);
    }
    if (latency_) *latency_ = 0.0f;
}

// Nothing may leave a C entry point as an exception, which a C host cannot catch: each
// runs its body through this, which turns any exception into the empty result.
template <typename Body>
auto Guarded(Body body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        if constexpr (!std::is_void_v<decltype(body())>) return {};
    }
}

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) noexcept {
    return Guarded([&]() -> LV2_Handle { return Plugin::Create(rate, features); });
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data) noexcept {
    Guarded([&] { static_cast<Plugin*>(instance)->Connect(port, data); });
}

void Activate(LV2_Handle instance) noexcept {
    Guarded([&] { static_cast<Plugin*>(instance)->Activate(); });
}

void Run(LV2_Handle instance, uint32_t count) noexcept {
    Guarded([&] { static_cast<Plugin*>(instance)->Run(count); });
}

void Cleanup(LV2_Handle instance) noexcept {
    Guarded([&] { delete static_cast<Plugin*>(instance); });
}

const void* ExtensionData(const char*) noexcept { return nullptr; }

constinit const LV2_Descriptor kDescriptor = {
    MACHINE_LV2_URI, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData,
};

}  // namespace
}  // namespace machine_lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
    return index == 0 ? &machine_lv2::kDescriptor : nullptr;
}
