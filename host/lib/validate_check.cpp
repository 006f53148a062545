/*
 * Holds the ordered table of checks and the helpers that the checks share. Each table row ties a
 * name and a description to a strictness, the kind of machine it applies to and the function to
 * run. The helpers whose names begin with Require read what a DrivenMachine has recorded and pass
 * a condition with its message to Require. The others prepare input, start notes, copy parameter
 * values or format a peak.
 */
#include "validate_check.h"

#include <array>

#include "validate_checks.h"
#include "validate_song.h"

namespace host::validate {

// The table is static because the returned span only points at it; a local array would be gone on
// return. The array size must follow the rows: a twentieth row does not compile until 19 is
// raised, and removing one without lowering it leaves a default entry at the end.
std::span<const CheckDefinition> AllChecks() {
    static constexpr std::array<CheckDefinition, 19> kChecks = {{
        {"descriptor", "descriptor records", 1, Applies::kAll, CheckDescriptor},
        {"getinfo", "GetInfo stability", 1, Applies::kAll, CheckGetInfoStability},
        {"create-destroy", "create and destroy", 1, Applies::kAll, CheckCreateDestroy},
        {"show-command", "ShowCommand", 1, Applies::kAll, CheckShowCommand},
        {"format-value", "FormatValue", 1, Applies::kAll, CheckFormatValue},
        {"reserved-slots", "reserved slots", 1, Applies::kAll, CheckReservedSlots},
        {"parameters", "every parameter", 1, Applies::kAll, CheckParameters},
        {"block-sizes", "block sizes and track counts", 1, Applies::kAll, CheckBlockSizes},
        {"adds-into-buffers", "adds into the host's buffers", 1, Applies::kGenerators,
         CheckAddsIntoBuffers},
        {"same-buffer", "one buffer for both channels", 1, Applies::kEffects, CheckSameBuffer},
        {"pattern-rows", "random pattern rows", 1, Applies::kAll, CheckPatternRows},
        {"stop-all", "StopAll falls silent", 1, Applies::kAll, CheckStopAll},
        {"real-time", "no allocation or lock in the audio path", 1, Applies::kAll, CheckRealTime},
        {"determinism", "identical calls, identical output", 1, Applies::kAll, CheckDeterminism},
        {"wild-parameters", "parameters outside their ranges", 4, Applies::kAll,
         CheckWildParameters},
        {"wild-format", "FormatValue outside the ranges", 5, Applies::kAll, CheckWildFormatValue},
        {"wild-rows", "pattern rows outside the ranges", 6, Applies::kAll, CheckWildRows},
        {"wild-renders", "Render arguments outside the ranges", 8, Applies::kAll, CheckWildRenders},
        {"wild-song", "a song of out-of-range calls", 9, Applies::kAll, CheckWildSong},
    }};
    return kChecks;
}

// Judges the latest render only. Non-finite samples are tested before the peak, so they are
// reported by position and not as an odd peak value. With bounded false, the guards and finiteness
// are still required and just the peak limit is dropped.
void RequireSoundOutput(const DrivenMachine& machine, bool bounded) {
    const SignalStats& stats = machine.LastRender();
    Require(machine.LastGuardsIntact(), "Render wrote outside the block it was given");
    Require(stats.Finite(), "non-finite output at sample {}", stats.firstNonFinite);
    if (bounded) {
        Require(stats.peak <= kOutputBound, "output peak {} beyond {}", PeakText(stats.peak),
                PeakText(kOutputBound));
    }
}

void RequireRealTimeSafe(const DrivenMachine& machine) {
    // Indexed by the numeric value of CallKind, so the order of the names must follow the order of
    // its enumerators.
    static constexpr const char* kNames[] = {"CreateMachine", "Destroy",     "ParameterChanged",
                                             "Render",        "StopAll",     "PatternRow",
                                             "FormatValue",   "ShowCommand", "a reserved slot"};
    // Only these four kinds are held to the rule; creating, destroying, formatting and commands
    // may allocate and lock.
    for (const CallKind kind : {CallKind::kRender, CallKind::kPatternRow,
                                CallKind::kParameterChanged, CallKind::kStopAll}) {
        const TrafficCount& count = machine.Traffic(kind);
        const char* name = kNames[static_cast<int>(kind)];
        Require(count.allocations == 0 && count.frees == 0,
                "{} allocated {} and freed {} heap blocks", name, count.allocations, count.frees);
        Require(count.locks == 0, "{} took {} lock{}", name, count.locks,
                count.locks == 1 ? "" : "s");
    }
}

void RequireCreated(const DrivenMachine& machine) {
    Require(machine.Created(), "CreateMachine returned a null pointer");
    // This dereferences the machine, so it depends on the preceding Require not returning when
    // creation failed.
    Require(machine.Get()->parameterValues != nullptr, "the new machine has no parameterValues");
}

// A generator is given silence; an effect gets noise, so that it has a signal to process.
RenderInput HostInput(const CheckContext& context) {
    return context.Generator() ? RenderInput::kZero : RenderInput::kNoise;
}

// The track is drawn afresh for each row, so several notes may land on the same track.
void StartNotes(DrivenMachine& machine, Random& random, int count) {
    for (int i = 0; i < count; ++i) {
        machine.Play(
            Call::PatternRow(random.Between32(0, kHostTracks - 1), random.Between32(24, 96), 0, 0));
    }
}

// Copies one value more than parameterCount: with a count of 3, indices 0 to 3 are read. The
// machine must exist and its array must be that long.
std::vector<int32_t> ParameterValues(const DrivenMachine& machine, int32_t parameterCount) {
    const int32_t* values = machine.Get()->parameterValues;
    return std::vector<int32_t>(values, values + parameterCount + 1);
}

// Keeps three significant digits: 0.12345 becomes "0.123" and 1234.5 becomes "1.23e+03". The test
// for zero also catches negative zero, which would print as "-0".
std::string PeakText(double peak) {
    if (peak == 0.0) return "0";
    return fmt::format("{:.3g}", peak);
}

}  // namespace host::validate
