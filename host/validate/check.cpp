/*
 * Turns what a DrivenMachine recorded about its calls into pass or throw, and supplies the set-up
 * that several checks share. Each Require helper returns silently or throws CheckFailure at its
 * first unmet condition, so a check can call them in sequence and carry on only while the machine
 * behaves. The remaining helpers create paired machines, generate opening notes and read back
 * parameter values.
 */
#include "host/validate/check.h"

#include "host/validate/call_sequence.h"

namespace host::validate {

void RequireSoundOutput(const DrivenMachine& machine, bool bounded) {
    const SignalStats& stats = machine.LastRender();
    Require(machine.LastGuardsIntact(), "Render wrote outside the block it was given");
    Require(stats.Finite(), "non-finite output at sample {}", stats.firstNonFinite);
    // The bound is inclusive, and without it only the guards and finiteness count, so a huge but
    // finite peak passes.
    if (bounded) {
        Require(stats.peak <= kOutputBound, "output peak {} beyond {}", PeakText(stats.peak),
                PeakText(kOutputBound));
    }
}

void RequireRealTimeSafe(const DrivenMachine& machine) {
    for (const CallKind kind : {CallKind::kRender, CallKind::kPatternRow,
                                CallKind::kParameterChanged, CallKind::kStopAll}) {
        const TrafficCount& count = machine.Traffic(kind);
        const char* name = CallKindName(kind);
        Require(count.allocations == 0 && count.frees == 0,
                "{} allocated {} and freed {} heap blocks", name, count.allocations, count.frees);
        Require(count.locks == 0, "{} took {} lock{}", name, count.locks,
                count.locks == 1 ? "" : "s");
    }
}

// The order matters: the first Require throws on a null machine, so the second never dereferences
// one.
void RequireCreated(const DrivenMachine& machine) {
    Require(machine.Created(), "CreateMachine returned a null pointer");
    Require(machine.Get()->parameterValues != nullptr, "the new machine has no parameterValues");
}

// Both machines are constructed before either is tested, and a throw from the body destroys both.
TwinMachines::TwinMachines(const CheckContext& context)
    : first(context.target, context.log, 0), second(context.target, context.log, 1) {
    RequireCreated(first);
    RequireCreated(second);
}

void TwinMachines::Play(const Call& call) {
    first.Play(call);
    second.Play(call);
}

bool SameOutput(const DrivenMachine& a, const DrivenMachine& b) {
    return SameBits(a.Left(), b.Left()) && SameBits(a.Right(), b.Right());
}

void RequireSpareUntouched(const CheckContext& context, const DrivenMachine& machine,
                           const Call& after) {
    // Declared parameters occupy indices 0 to parameterCount - 1, so with 3 parameters the spare
    // is entry 3.
    const int32_t spare = machine.Get()->parameterValues[context.descriptor.parameterCount];
    Require(spare == 0, "after {} the spare parameterValues entry holds {}; nothing may write it",
            DescribeCall(after, &context.descriptor), spare);
}

RenderInput HostInput(const CheckContext& context) {
    return context.Generator() ? RenderInput::kZero : RenderInput::kNoise;
}

// Appends without clearing, and draws tracks independently, so two of the notes can land on one
// track.
void StartNotes(std::vector<Call>& calls, Random& random, int count) {
    for (int i = 0; i < count; ++i) {
        calls.push_back(
            Call::PatternRow(random.Between32(0, kHostTracks - 1), random.Between32(24, 96), 0, 0));
    }
}

void StartNotes(DrivenMachine& machine, Random& random, int count) {
    std::vector<Call> calls;
    StartNotes(calls, random, count);
    machine.Play(calls);
}

std::vector<int32_t> ParameterValues(const DrivenMachine& machine, int32_t parameterCount) {
    const int32_t* values = machine.Get()->parameterValues;
    // A copy, so later calls cannot alter it; a parameterCount of 3 yields 4 values.
    return std::vector<int32_t>(values, values + parameterCount + 1);
}

std::string PeakText(double peak) {
    // Negative zero also compares equal here and prints as "0", not "-0"; 12345 falls through to
    // "1.23e+04".
    if (peak == 0.0) return "0";
    return fmt::format("{:.3g}", peak);
}

}  // namespace host::validate
