// A small LV2 host on lilv, for the tests and the benchmark: it finds our bundles (and
// other plug-ins on LV2_PATH), instantiates a plug-in as a DAW does (URID map, control
// ports at their defaults, every atom port connected), and runs it on MIDI events and
// audio in blocks the caller chooses.
#pragma once

#include <lilv/lilv.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2_test {

inline constexpr const char* kVelvaneUri = "https://example.org/machines/lv2/velvane";
inline constexpr const char* kOstrelUri = "https://example.org/machines/lv2/ostrel";

// One MIDI message at a frame of the whole run.
struct MidiAt {
    int64_t frame;
    std::vector<uint8_t> bytes;
};

// A transport position at a frame of the whole run, as hosts send it with the MIDI: its
// tempo, or none (NaN) for a position that gives only the speed.
struct TempoAt {
    int64_t frame;
    float beatsPerMinute;
};

// A control port's new value from a frame of the whole run on.
struct ControlAt {
    int64_t frame;
    const char* symbol;
    float value;
};

// The lilv world with our two bundles loaded; one per process.
class World {
public:
    static World& Get();
    LilvWorld* world() const { return world_; }
    const LilvPlugin* Plugin(const char* uri) const;
    // Presets of a plug-in as label -> port symbol -> value.
    std::map<std::string, std::map<std::string, float>> Presets(const char* uri) const;
    uint32_t Map(const char* uri);
    const char* Unmap(uint32_t urid) const;

private:
    World();
    LilvWorld* world_;
    mutable bool systemLoaded_ = false;
    std::map<std::string, uint32_t> ids_;
    std::vector<std::string> uris_;
};

class Instance {
public:
    Instance(const char* uri, double rate);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    void SetControl(const char* symbol, float value);
    float Control(const char* symbol) const;
    uint32_t PortCount() const { return static_cast<uint32_t>(controls_.size()); }

    // Runs count frames: MIDI events and transport positions (frames relative to this
    // call, positions first where both share one) into the plug-in, audio into
    // left/right, which may be the very buffers given as input.
    void Run(uint32_t count, const std::vector<MidiAt>& midi, float* outLeft, float* outRight,
             const float* inLeft = nullptr, const float* inRight = nullptr,
             const std::vector<TempoAt>& tempos = {});

    // Plays frames frames, asking for host blocks of the sizes that next() returns; MIDI
    // events, transport positions and control changes at frames of the whole run. A
    // control change starts a block, since hosts change controls between runs. Returns
    // left and right.
    template <typename NextBlock>
    std::pair<std::vector<float>, std::vector<float>> Play(const std::vector<MidiAt>& midi,
                                                           const std::vector<ControlAt>& controls,
                                                           int64_t frames, NextBlock next,
                                                           const std::vector<TempoAt>& tempos = {});

    // Allocations, frees and locks seen inside the plug-in's run, all calls together.
    uint64_t RunTraffic() const { return runTraffic_; }

private:
    LilvInstance* instance_ = nullptr;
    const LilvPlugin* plugin_;
    std::vector<float> controls_;               // one per port; only controls are used
    std::map<std::string, uint32_t> symbols_;   // port symbol -> index
    std::vector<uint32_t> audioIn_, audioOut_;  // port indices, left then right
    int32_t eventsPort_ = -1;
    std::vector<uint64_t> atomBuffer_;  // the MIDI input sequence, 8-byte aligned
    uint32_t midiEvent_ = 0;
    uint32_t chunk_ = 0;
    uint32_t position_ = 0, beatsPerMinute_ = 0, speed_ = 0;
    uint64_t runTraffic_ = 0;
    static constexpr size_t kAtomWords = 8192;  // 64 KiB an atom port
    std::vector<uint32_t> atomOut_;
    std::vector<std::vector<uint64_t>> outputAtoms_;
    std::vector<float> silence_;
};

template <typename NextBlock>
std::pair<std::vector<float>, std::vector<float>> Instance::Play(
    const std::vector<MidiAt>& midi, const std::vector<ControlAt>& controls, int64_t frames,
    NextBlock next, const std::vector<TempoAt>& tempos) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    size_t event = 0;
    size_t tempo = 0;
    size_t control = 0;
    for (int64_t at = 0; at < frames;) {
        for (; control < controls.size() && controls[control].frame <= at; ++control) {
            SetControl(controls[control].symbol, controls[control].value);
        }
        int64_t end = std::min<int64_t>(at + next(), frames);
        if (control < controls.size()) end = std::min(end, controls[control].frame);
        const auto count = static_cast<uint32_t>(end - at);
        std::vector<MidiAt> block;
        for (; event < midi.size() && midi[event].frame < at + count; ++event) {
            block.push_back({midi[event].frame - at, midi[event].bytes});
        }
        std::vector<TempoAt> positions;
        for (; tempo < tempos.size() && tempos[tempo].frame < at + count; ++tempo) {
            positions.push_back({tempos[tempo].frame - at, tempos[tempo].beatsPerMinute});
        }
        Run(count, block, &left[static_cast<size_t>(at)], &right[static_cast<size_t>(at)], nullptr,
            nullptr, positions);
        at += count;
    }
    return {left, right};
}

}  // namespace lv2_test
