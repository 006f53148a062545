// One call the battery makes on a machine, kept so that a failing check can show the
// sequence that led to it.
#pragma once

#include <cstdint>
#include <string>

#include "interface/plugin_descriptor.h"

namespace host::validate {

enum class CallKind : uint8_t {
    kCreate,
    kDestroy,
    kParameterChanged,
    kRender,
    kStopAll,
    kPatternRow,
    kFormatValue,
    kShowCommand,
    kReserved,
};

// What the host puts into the buffers before a Render call.
enum class RenderInput : int32_t {
    kZero,       // silence, as a host hands a generator an empty block
    kNoise,      // full-scale noise from the call's seed, each channel its own
    kMonoNoise,  // the same noise in both channels
    kSteady      // the same non-zero value in every sample
};

struct Call {
    CallKind kind = CallKind::kCreate;
    uint16_t machine = 0;  // which of a check's machines
    int32_t args[5] = {};

    static Call Create(uint16_t machine = 0);
    static Call Destroy(int32_t flags, uint16_t machine = 0);
    static Call ParameterChanged(int32_t index, int32_t value);
    static Call Render(int32_t sampleCount, int32_t trackCount,
                       RenderInput input = RenderInput::kZero, int32_t inputSeed = 0,
                       bool sameBuffer = false);
    static Call StopAll();
    static Call PatternRow(int32_t track, int32_t note, int32_t command, int32_t value,
                           int32_t unused = 0);
    static Call FormatValue(int32_t index, int32_t value);
    static Call ShowCommand();
    // slot: 1, 2, 6, 7, 8, 10, 11, 12, 13, 15 or 17; up to three arguments.
    static Call Reserved(int32_t slot, int32_t first = 0, int32_t second = 0, int32_t third = 0);

    // Render's arguments by name.
    int32_t SampleCount() const { return args[0]; }
    int32_t TrackCount() const { return args[1]; }
    RenderInput Input() const { return static_cast<RenderInput>(args[2]); }
    int32_t InputSeed() const { return args[3]; }
    bool SameBuffer() const { return args[4] != 0; }
};

// "Render", "PatternRow", ..., "a reserved slot".
const char* CallKindName(CallKind kind);

// "PatternRow(track 3, note 60, 0, command 0x0E, value 8)" and the like; with a
// descriptor, a parameter's name follows its index.
std::string DescribeCall(const Call& call, const machines::PluginDescriptor* descriptor = nullptr);

// Host-scale sample value of RenderInput::kSteady.
inline constexpr float kSteadyInput = 1000.0f;

}  // namespace host::validate
