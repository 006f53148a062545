// libFuzzer target over Velvane's LV2 plug-in, driven only through its LV2 entry points
// (lv2_descriptor, instantiate, connect_port, activate, run, cleanup) as a host drives
// them. The input bytes choose the host rate, then a sequence of control values, MIDI
// event sequences, blocks of any size, port reconnections and reactivations. Any crash
// or sanitizer report, and any broken promise below, stops the run with the input:
//   - instantiation succeeds at every rate from 8 kHz to 768 kHz and fails at once
//     outside it;
//   - every output sample is finite and none is subnormal, whatever the ports held;
//   - while every control held a value inside its declared range, the output stays
//     within 2^15 of full scale (the machine's own bound);
//   - run writes nothing past its block in either output and changes neither its
//     event input nor any control port;
//   - the latency port stays within the range the description declares.
// Events are MIDI mostly, and now and then objects (a transport position, a patch
// message, anything of the types mapped) or other atoms, so that whatever the plug-in
// reads from its event input is met. Every port but the event input, the audio and the
// latency is taken for a control, so that new controls are fuzzed as they come.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interface/plugin_exports.h"
#include "lv2/port_layout.h"
#include "tests/fuzz/input_bytes.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

// What one input may run: host frames, and seconds of audio, which the machine renders
// at its own rate whatever the host's (a low rate makes it render more per host frame).
constexpr int64_t kHostFrameBudget = 1 << 17;
constexpr double kSecondsBudget = 0.75;
constexpr uint32_t kLongestBlock = 16384;
// Samples after each block that run must leave alone.
constexpr uint32_t kGuardFrames = 16;
constexpr float kGuard = 12345.678f;
// The latency port's declared maximum in the bundle's description.
constexpr float kLatencyMaximum = 16384.0f;
// Full-scale bound for output from in-range controls: the machine's own 2^30 host-scale
// bound, with host full scale 32768 being LV2's 1.0.
constexpr float kOutputBound = 32768.0f;
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;
// Rates hosts use, and the ends of the range.
constexpr std::array<double, 16> kCommonRates = {8000,   11025,  16000,  22050, 32000,  44100,
                                                 48000,  64000,  88200,  96000, 176400, 192000,
                                                 352800, 384000, 705600, 768000};

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "lv2_fuzz: %s\n", promise);
    std::abort();
}

using fuzz::InputBytes;

// The host's URID map: each URI its own number from 1, in the order they are first
// asked for. The target's own come first, so their numbers never change; the plug-in's
// follow at its first instantiation, always in the same order.
class UridMap {
public:
    static UridMap& Get() {
        static UridMap map;
        return map;
    }
    LV2_URID Map(const char* uri) {
        for (size_t i = 0; i < uris_.size(); ++i) {
            if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
        }
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    // Any URID mapped so far, for event, object and property types a host might send.
    LV2_URID Any(uint8_t choice) const { return static_cast<LV2_URID>(choice % uris_.size() + 1); }

private:
    UridMap() {
        for (const char* uri : {LV2_MIDI__MidiEvent, LV2_ATOM__Sequence, LV2_ATOM__Object,
                                LV2_ATOM__Float, LV2_ATOM__Double, LV2_ATOM__Int, LV2_ATOM__Long}) {
            Map(uri);
        }
    }
    std::vector<std::string> uris_;
};
constexpr LV2_URID kMidiEvent = 1;
constexpr LV2_URID kSequence = 2;
constexpr LV2_URID kObject = 3;
constexpr LV2_URID kFloat = 4;

LV2_URID Map(LV2_URID_Map_Handle, const char* uri) { return UridMap::Get().Map(uri); }
LV2_URID_Map gMap = {nullptr, Map};
const LV2_Feature gMapFeature = {LV2_URID__map, &gMap};
const LV2_Feature* const gFeatures[] = {&gMapFeature, nullptr};

double HostRate(InputBytes& in) {
    const uint8_t mode = in.Byte();
    if (mode < 128) return kCommonRates[mode % kCommonRates.size()];
    return kLowestRate + in.Fraction() * (kHighestRate - kLowestRate);
}

// A rate outside the accepted range: just past either end, a tiny or a huge one, or no
// number at all.
double RejectedRate(InputBytes& in) {
    switch (in.Byte() % 8) {
        case 0: return std::nextafter(kLowestRate, 0.0);
        case 1: return std::nextafter(kHighestRate, 1e300);
        case 2: return 0.0;
        case 3: return -44100.0;
        case 4: return std::numeric_limits<double>::denorm_min();
        case 5: return 1e18;
        case 6: return std::numeric_limits<double>::quiet_NaN();
        default: return std::numeric_limits<double>::infinity();
    }
}

// A MIDI event sequence as a host lays it out: events in a buffer of its own, each
// padded to 8 bytes, the sequence's size counting them.
class EventBuffer {
public:
    EventBuffer() { Clear(); }
    void Clear() {
        storage_.fill(0);
        Sequence()->atom = {sizeof(LV2_Atom_Sequence_Body), kSequence};
        Sequence()->body = {0, 0};
    }
    // False when the buffer is full.
    bool Add(int64_t frame, LV2_URID type, const uint8_t* bytes, uint32_t size) {
        const uint32_t used = sizeof(LV2_Atom) + Sequence()->atom.size;
        const uint32_t need = lv2_atom_pad_size(sizeof(LV2_Atom_Event) + size);
        if (used + need > storage_.size() * sizeof(uint64_t)) return false;
        auto* event =
            reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(Sequence()) + used);
        event->time.frames = frame;
        event->body = {size, type};
        std::memcpy(event + 1, bytes, size);
        Sequence()->atom.size += need;
        return true;
    }
    LV2_Atom_Sequence* Sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage_.data()); }
    const std::array<uint64_t, 512>& Storage() const { return storage_; }

private:
    std::array<uint64_t, 512> storage_;  // 4 KiB, 8-byte aligned
};

// An object atom's body as a host writes one (a transport position, a patch message):
// its id and type, then up to four properties of any mapped key, each a number of one of
// the four number types (any bits), laid out as lv2_atom_object_get reads them.
uint32_t ObjectBody(InputBytes& in, uint8_t* body, uint32_t room) {
    auto* object = reinterpret_cast<LV2_Atom_Object_Body*>(body);
    object->id = 0;
    object->otype = UridMap::Get().Any(in.Byte());
    uint32_t size = sizeof(LV2_Atom_Object_Body);
    const uint8_t properties = in.Byte() % 5;
    for (uint8_t p = 0; p < properties; ++p) {
        constexpr uint32_t kProperty = sizeof(LV2_Atom_Property_Body) + 8;
        if (size + kProperty > room) break;
        auto* property = reinterpret_cast<LV2_Atom_Property_Body*>(body + size);
        property->key = UridMap::Get().Any(in.Byte());
        property->context = 0;
        const uint8_t type = in.Byte() % 4;  // Float, Double, Int, Long
        property->value = {type % 2 == 0 ? 4u : 8u, kFloat + type};
        const uint64_t bits = in.Word() | uint64_t{in.Word()} << 32;
        std::memcpy(property + 1, &bits, 8);
        size += kProperty;
    }
    return size;
}

// One MIDI message: mostly the channel messages that play notes, sometimes any bytes of
// any length up to 12.
uint32_t MidiBytes(InputBytes& in, uint8_t* bytes) {
    const uint8_t mode = in.Byte();
    const uint8_t channel = in.Byte() & 0x0F;
    const uint8_t key = in.Byte() & 0x7F;
    const uint8_t value = in.Byte() & 0x7F;
    static constexpr uint8_t kControllers[] = {1, 64, 120, 121, 123, 124, 127, 7};
    switch (mode % 8) {
        case 0:
        case 1: bytes[0] = 0x90 | channel; break;
        case 2: bytes[0] = 0x80 | channel; break;
        case 3:
            bytes[0] = 0xB0 | channel;
            bytes[1] = kControllers[key % std::size(kControllers)];
            bytes[2] = value;
            return 3;
        case 4: bytes[0] = static_cast<uint8_t>(0xA0 + 0x10 * (key % 4)) | channel; break;
        default: {
            const uint32_t size = in.Byte() % 13;
            for (uint32_t i = 0; i < size; ++i) bytes[i] = in.Byte();
            return size;
        }
    }
    bytes[1] = key;
    bytes[2] = value;
    return mode & 0x40 ? 2 : 3;  // now and then one byte short
}

struct Host {
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    machine_lv2::PortLayout layout{*GetInfo()};
    LV2_Handle plugin = nullptr;
    EventBuffer events;
    std::vector<float> left = std::vector<float>(kLongestBlock + kGuardFrames);
    std::vector<float> right = std::vector<float>(kLongestBlock + kGuardFrames);
    float latency = 0.0f;
    std::vector<float> controls;
    bool controlsInRange = true;
    bool oneOutput = false;  // both outputs connected to the left buffer

    Host() {
        if (!descriptor || lv2_descriptor(1) != nullptr) Broken("not exactly one descriptor");
        controls.resize(layout.PortCount());
    }
    ~Host() {
        if (plugin) descriptor->cleanup(plugin);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const machines::ParameterDescriptor* ParameterOf(uint32_t port) const {
        const machine_lv2::PortLayout::Port role = layout.RoleOf(port);
        if (role.kind != machine_lv2::PortLayout::Kind::kParameter) return nullptr;
        return GetInfo()->parameters[role.channel];
    }
    // A control port's declared range: a parameter's, the MIDI channel's, and 0 to 1 for
    // the generator's other controls, which are switches.
    std::pair<float, float> RangeOf(uint32_t port) const {
        if (const machines::ParameterDescriptor* p = ParameterOf(port)) {
            return {static_cast<float>(p->minValue), static_cast<float>(p->maxValue)};
        }
        if (layout.RoleOf(port).kind == machine_lv2::PortLayout::Kind::kMidiChannel) {
            return {static_cast<float>(machine_lv2::PortLayout::kOmni),
                    static_cast<float>(machine_lv2::PortLayout::kLastChannel)};
        }
        return {0.0f, 1.0f};
    }
    // Every port but the event input, the audio and the latency is a control input.
    bool IsControl(uint32_t port) const {
        using Kind = machine_lv2::PortLayout::Kind;
        switch (layout.RoleOf(port).kind) {
            case Kind::kNone:
            case Kind::kEvents:
            case Kind::kAudioIn:
            case Kind::kAudioOut:
            case Kind::kLatency: return false;
            default: return true;
        }
    }

    void Instantiate(double rate) {
        if (plugin) descriptor->cleanup(plugin);
        plugin = descriptor->instantiate(descriptor, rate, "/nonexistent/", gFeatures);
        if (!plugin) Broken("instantiate failed at a rate inside the accepted range");
        for (uint32_t port = 0; port < layout.PortCount(); ++port) {
            if (IsControl(port)) {
                const machines::ParameterDescriptor* p = ParameterOf(port);
                controls[port] = p ? static_cast<float>(p->defaultValue) : 0.0f;
            }
        }
        controlsInRange = true;
        Connect(0xFF);
        descriptor->activate(plugin);
    }

    // Connects every port, each the bit of mask says to leave unconnected (null) only
    // for the event input, the latency and the controls.
    void Connect(uint8_t mask) {
        using Kind = machine_lv2::PortLayout::Kind;
        oneOutput = (mask & 0x80) == 0;
        for (uint32_t port = 0; port < layout.PortCount(); ++port) {
            const machine_lv2::PortLayout::Port role = layout.RoleOf(port);
            void* data = nullptr;
            switch (role.kind) {
                case Kind::kEvents: data = mask & 1 ? events.Sequence() : nullptr; break;
                case Kind::kAudioOut:
                    data = role.channel == 0 || oneOutput ? left.data() : right.data();
                    break;
                case Kind::kLatency: data = mask & 2 ? &latency : nullptr; break;
                default:
                    if (IsControl(port))
                        data = mask & (4 << (port % 5)) ? &controls[port] : nullptr;
                    break;
            }
            descriptor->connect_port(plugin, port, data);
        }
    }

    void SetControl(InputBytes& in) {
        const uint32_t port = in.Byte() % layout.PortCount();
        if (!IsControl(port)) return;
        const auto [low, high] = RangeOf(port);
        float value = 0.0f;
        const uint8_t mode = in.Byte();
        switch (mode % 10) {
            case 0: value = low; break;
            case 1: value = high; break;
            case 2: value = std::nextafter(low, -1e30f); break;
            case 3: value = std::nextafter(high, 1e30f); break;
            case 4: value = std::numeric_limits<float>::quiet_NaN(); break;
            case 5:
                value = mode & 0x80 ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
                break;
            case 6: value = std::bit_cast<float>(in.Word()); break;
            default:
                value = static_cast<float>(low + in.Fraction() * (static_cast<double>(high) - low));
                break;
        }
        controls[port] = value;
        controlsInRange = controlsInRange && value >= low && value <= high;
    }

    void Run(InputBytes& in, uint32_t count) {
        events.Clear();
        const uint8_t eventCount = in.Byte() % 24;
        int64_t frame = 0;
        alignas(8) uint8_t bytes[128];
        for (uint8_t e = 0; e < eventCount; ++e) {
            const uint8_t timing = in.Byte();
            // In order inside the block mostly; now and then out of order or outside it,
            // as a careless host would stamp them.
            if (timing < 200) {
                frame += count > 0 ? timing % (count / 4 + 1) : 0;
            } else if (timing < 230) {
                frame = static_cast<int64_t>(in.Word()) - (1 << 30);
            }
            // MIDI mostly; now and then an object (a transport position or anything else
            // of the mapped types), or a few bytes under any mapped type.
            const uint8_t kind = in.Byte();
            LV2_URID type = kMidiEvent;
            uint32_t size = 0;
            if (kind < 216) {
                size = MidiBytes(in, bytes);
            } else if (kind < 244) {
                type = kObject;
                size = ObjectBody(in, bytes, sizeof bytes);
            } else {
                type = UridMap::Get().Any(in.Byte());
                size = MidiBytes(in, bytes);
            }
            if (!events.Add(frame, type, bytes, size)) break;
        }
        const auto eventsBefore = events.Storage();
        const std::vector<float> controlsBefore = controls;

        std::fill(left.begin() + count, left.end(), kGuard);
        std::fill(right.begin() + count, right.end(), kGuard);
        latency = -1.0f;
        descriptor->run(plugin, count);

        if (eventsBefore != events.Storage()) Broken("run changed its event input");
        if (std::memcmp(controlsBefore.data(), controls.data(), controls.size() * sizeof(float)) !=
            0) {
            Broken("run changed a control port");
        }
        for (uint32_t i = count; i < left.size(); ++i) {
            if (std::bit_cast<uint32_t>(left[i]) != std::bit_cast<uint32_t>(kGuard) ||
                std::bit_cast<uint32_t>(right[i]) != std::bit_cast<uint32_t>(kGuard)) {
                Broken("run wrote past its block");
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (const float sample : {left[i], right[i]}) {
                if (!std::isfinite(sample)) Broken("non-finite output");
                if (sample != 0.0f && std::fabs(sample) < std::numeric_limits<float>::min()) {
                    Broken("subnormal output");
                }
                if (controlsInRange && std::fabs(sample) > kOutputBound) {
                    Broken("output beyond 2^15 of full scale from in-range controls");
                }
            }
        }
        // With the port connected, run reports a latency inside the declared range.
        if (latency != -1.0f && !(latency >= 0.0f && latency <= kLatencyMaximum)) {
            Broken("latency outside its declared range");
        }
    }
};

uint32_t BlockSize(InputBytes& in) {
    const uint8_t mode = in.Byte();
    if (mode < 96) return mode;  // tiny blocks, 0 included
    if (mode < 224) return in.Word() % 4097;
    return in.Word() % (kLongestBlock + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    Host host;
    const double rejected = RejectedRate(in);
    if (host.descriptor->instantiate(host.descriptor, rejected, "/nonexistent/", gFeatures)) {
        Broken("instantiate accepted a rate outside the accepted range");
    }
    double rate = HostRate(in);
    host.Instantiate(rate);
    int64_t hostFrames = 0;
    double seconds = 0.0;
    while (!in.Empty() && hostFrames < kHostFrameBudget && seconds < kSecondsBudget) {
        switch (in.Byte() % 8) {
            case 0:
            case 1: host.SetControl(in); break;
            case 5: host.Connect(in.Byte()); break;
            case 6:
                // Rarer than the rest: each activation after a run starts anew.
                if (in.Byte() < 64) host.descriptor->activate(host.plugin);
                break;
            case 7:
                if (in.Byte() < 32) {
                    rate = HostRate(in);
                    host.Instantiate(rate);
                }
                break;
            default: {
                const uint32_t count = BlockSize(in);
                hostFrames += std::max<uint32_t>(count, 1);
                seconds += std::max<uint32_t>(count, 1) / rate;
                host.Run(in, count);
                break;
            }
        }
    }
    return 0;
}
