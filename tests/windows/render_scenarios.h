// Scenarios that drive one machine through a fixed series of host calls and capture
// every sample it renders. The same list is compiled into the Linux and the Windows
// runner, so that the two builds of each plug-in can be compared sample for sample.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "interface/machine.h"

namespace render_scenarios {

enum class Plugin { kVelvane, kOstrel };

enum class EventKind : uint8_t {
    kParameter,  // ParameterChanged(index, value)
    kRow,        // PatternRow(track, note, 0, command, value)
    kRender,     // `blocks` Render calls of sampleCount samples with trackCount tracks
    kStopAll,    // StopAll()
};

// What fills the two channel buffers before each Render call.
enum class Input : uint8_t {
    kSilence,      // zeros: a generator's own sound
    kTestSignal,   // Ostrel: a fixed mix of ordinary, tiny, huge, infinite and zero samples
    kSharedBuffer  // Ostrel: the test signal in one buffer passed as both channels
};

struct Event {
    EventKind kind;
    int32_t index = 0;  // kParameter
    int32_t value = 0;  // kParameter, and the command value of kRow
    int32_t track = 0;  // kRow
    int32_t note = 0;   // kRow
    int32_t command = 0;
    int32_t sampleCount = 0;  // kRender
    int32_t trackCount = 0;   // kRender
    int32_t blocks = 0;       // kRender
    Input input = Input::kSilence;
};

constexpr Event Set(int32_t index, int32_t value) {
    return {.kind = EventKind::kParameter, .index = index, .value = value};
}
constexpr Event Row(int32_t track, int32_t note, int32_t command = 0, int32_t value = 0) {
    return {
        .kind = EventKind::kRow, .value = value, .track = track, .note = note, .command = command};
}
constexpr Event Render(int32_t blocks, int32_t sampleCount, int32_t trackCount,
                       Input input = Input::kSilence) {
    return {.kind = EventKind::kRender,
            .sampleCount = sampleCount,
            .trackCount = trackCount,
            .blocks = blocks,
            .input = input};
}
constexpr Event StopAll() { return {.kind = EventKind::kStopAll}; }

struct Scenario {
    const char* name;  // also the output file's name
    Plugin plugin;
    std::span<const Event> events;
};

std::span<const Scenario> AllScenarios();

// Plays scenario on a new machine through its table and returns every sample rendered,
// block by block, the left channel's block before the right's.
std::vector<float> Play(const Scenario& scenario, machines::Machine* machine);

}  // namespace render_scenarios
