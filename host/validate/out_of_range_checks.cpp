// Values outside the declared ranges: indices, values, tracks, notes, commands and
// Render arguments a careless host might send. A machine must neither crash nor
// produce non-finite output nor allocate; what it does with them is reported.
#include <algorithm>
#include <limits>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Both ends of int32_t serve as extreme arguments and as limits when a 64-bit candidate is
// narrowed. kLowest is also used as a bare sign bit in CheckWildRows.
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// Renders blocks of the usual size and requires finite output without heap traffic;
// returns the peak.
double RenderChecked(const CheckContext& context, DrivenMachine& machine, int blocks) {
    // Every block is checked straight after its own Render, so a failure belongs to the block just
    // rendered and not to a later one.
    double peak = 0.0;
    for (int b = 0; b < blocks; ++b) {
        machine.Play(Call::Render(256, kHostTracks, HostInput(context), b));
        RequireSoundOutput(machine, false);
        RequireRealTimeSafe(machine);
        peak = std::max(peak, machine.LastRender().peak);
    }
    return peak;
}

}  // namespace

// Runs three stages on one machine, so each stage starts from whatever state the one before left:
// bad indices, then one parameter at a time out of range, then all of them together. Only a
// changed table, unsound output or real-time traffic fails; whether an out-of-range value is
// stored is merely counted.
std::string CheckWildParameters(CheckContext& context) {
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const int32_t count = context.descriptor.parameterCount;
    double peak = 0.0;

    // Indices outside the table, the spare entry's own included: nothing may change.
    int indices = 0;
    for (const int32_t index : {-1, count, count + 1, kLowest, kHighest, random.AnyInt32()}) {
        // The random index may happen to fall inside the table, where a change would be
        // legitimate, so it is dropped.
        if (index >= 0 && index < count) continue;
        StartNotes(m, random, 2);
        // The snapshot is taken after StartNotes, so that ParameterChanged is the one call played
        // between the two snapshots and any difference is its doing.
        const std::vector<int32_t> before = ParameterValues(m, count);
        // Never 0, which the spare entry holds already.
        const int32_t wild = WildInt32(random);
        const int32_t value = random.Chance(1, 2) || wild == 0 ? 1 : wild;
        m.Play(Call::ParameterChanged(index, value));
        const std::vector<int32_t> after = ParameterValues(m, count);
        const auto changed = std::mismatch(before.begin(), before.end(), after.begin());
        Require(changed.first == before.end(),
                "ParameterChanged({}, {}), an index outside 0..{}, changed parameterValues[{}] "
                "from {} to {}",
                index, value, count - 1, changed.first - before.begin(), *changed.first,
                *changed.second);
        ++indices;
        peak = std::max(peak, RenderChecked(context, m, 2));
    }

    // Each parameter alone outside its range, then back to its default.
    int asked = 0, storedAsDelivered = 0;
    for (int32_t i = 0; i < count; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        // The candidates are 64-bit so that minValue - 1 and maxValue + 1 cannot overflow. For a
        // range of 0 to 127 they are -1, 128, -1, 0 and the two extremes; 0 is skipped below as
        // valid, and -1 is tried twice.
        std::vector<int64_t> candidates = {
            int64_t{p.minValue} - 1, int64_t{p.maxValue} + 1, -1, 0, kLowest, kHighest};
        for (int k = 0; k < context.Scaled(1); ++k) candidates.push_back(random.AnyInt32());
        for (const int64_t wide : candidates) {
            // With minValue equal to kLowest, the candidate one below it is clamped back to
            // kLowest, which lies in the range and is then skipped.
            const auto v = static_cast<int32_t>(std::clamp<int64_t>(wide, kLowest, kHighest));
            if (v >= p.minValue && v <= p.maxValue) continue;
            StartNotes(m, random, 3);
            m.Play(Call::ParameterChanged(i, v));
            ++asked;
            // Read before the next Render, so it shows what the call itself stored. The comparison
            // adds 1 or 0 to the count.
            storedAsDelivered += m.Get()->parameterValues[i] == v;
            peak = std::max(peak, RenderChecked(context, m, 3));
        }
        // Without this reset the next parameter would be tested together with the last wild value
        // of this one.
        m.Play(Call::ParameterChanged(i, p.defaultValue));
    }

    // All parameters out of range at once.
    for (int round = 0; round < context.Scaled(3); ++round) {
        // The notes start after the settings, so that settings which take effect only at a note's
        // start are met as well.
        for (int32_t i = 0; i < count; ++i) m.Play(Call::ParameterChanged(i, WildInt32(random)));
        StartNotes(m, random, 8);
        peak = std::max(peak, RenderChecked(context, m, 4));
    }
    return fmt::format(
        "{} values outside the ranges, {} stored as delivered; {} indices outside 0..{} "
        "changed nothing; output finite, peak {}",
        asked, storedAsDelivered, indices, count - 1, PeakText(peak));
}

// Asks for texts with bad indices and with good indices but bad values. Nothing is rendered here;
// each answer is judged by the lambda alone, from what the call did to the text buffer.
std::string CheckWildFormatValue(CheckContext& context) {
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const int32_t count = context.descriptor.parameterCount;
    int asked = 0, texts = 0;
    // Two answers are accepted: true with a terminated text and no change after its NUL, or false
    // with every byte of the buffer as it was.
    const auto ask = [&](int32_t index, int32_t value) {
        m.Play(Call::FormatValue(index, value));
        // This refers to the machine's own record of its last FormatValue call, so it must be used
        // up before the next one is played.
        const FormatOutcome& outcome = m.LastFormat();
        ++asked;
        if (outcome.returned) {
            ++texts;
            Require(outcome.terminated, "FormatValue({}, {}) wrote {} bytes or more without a NUL",
                    index, value, FormatOutcome::kBufferSize);
            Require(!outcome.beyondText, "FormatValue({}, {}) wrote past the end of its text",
                    index, value);
        } else {
            Require(!outcome.touched,
                    "FormatValue({}, {}) returned false but wrote into the buffer", index, value);
        }
    };
    for (const int32_t index : {-1, count, kLowest, kHighest}) {
        for (int k = 0; k < 4; ++k) ask(index, WildInt32(random));
    }
    for (int32_t i = 0; i < count; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        // For a range of -10 to 10 this asks for -11, 11 and both extremes, while -1 is valid and
        // gets dropped by the test below.
        std::vector<int64_t> candidates = {int64_t{p.minValue} - 1, int64_t{p.maxValue} + 1,
                                           kLowest, kHighest, -1};
        for (int k = 0; k < context.Scaled(1); ++k) candidates.push_back(random.AnyInt32());
        for (const int64_t wide : candidates) {
            const auto v = static_cast<int32_t>(std::clamp<int64_t>(wide, kLowest, kHighest));
            if (v < p.minValue || v > p.maxValue) ask(i, v);
        }
    }
    return fmt::format(
        "{} requests outside the ranges, {} answered with a text inside the "
        "buffer, the others left it untouched",
        asked, texts);
}

// Works in two stages. Twins hear the same valid rows, but only one gets rows for foreign tracks,
// so a difference in output can come from those rows. A separate machine then gets wild contents
// on valid tracks, where only soundness is required.
std::string CheckWildRows(CheckContext& context) {
    Random random(context.seed);
    // Twins: one also hears rows for tracks no host drives.
    TwinMachines twins(context);
    auto& [probed, plain] = twins;
    bool outsideTracksHeard = false;
    int outsideRows = 0;
    for (int block = 0; block < context.Scaled(30); ++block) {
        for (int r = 0; r < 3; ++r) {
            twins.Play(RandomRow(random));
        }
        for (int r = 0; r < 2; ++r) {
            static constexpr int32_t kOutside[] = {-1, kHostTracks, kHostTracks + 1, kLowest,
                                                   kHighest};
            // Setting the sign bit makes any random number negative, so it cannot name a driven
            // track: 5 becomes -2147483643.
            const int32_t track = random.Chance(1, 2)
                                      ? random.Pick(std::span<const int32_t>(kOutside))
                                      : random.AnyInt32() | kLowest;  // negative
            probed.Play(Call::PatternRow(track, random.Between32(0, 120), random.Between32(0, 255),
                                         random.Between32(0, 255)));
            ++outsideRows;
        }
        const Call render = Call::Render(256, kHostTracks, HostInput(context), block);
        twins.Play(render);
        RequireSoundOutput(probed, false);
        RequireRealTimeSafe(probed);
        RequireSpareUntouched(context, probed, render);
        // Once true, this stays true and the comparison is skipped. A difference is reported, not
        // treated as a failure.
        outsideTracksHeard = outsideTracksHeard || !SameOutput(probed, plain);
    }

    // Notes, commands and values of any size on the tracks a host drives.
    DrivenMachine m(context.target, context.log, 2);
    RequireCreated(m);
    double peak = 0.0;
    int wildRows = 0;
    for (int block = 0; block < context.Scaled(40); ++block) {
        for (int r = 0; r < 4; ++r) {
            Call row = RandomRow(random);
            // The index runs from 1 to 4, so args[0], the track, keeps the valid value RandomRow
            // gave it.
            row.args[1 + random.Between(0, 3)] =
                WildInt32(random);  // note, unused, command or value
            // Overwriting the value too in half the rows lets a wild command meet a wild value in
            // one row.
            if (random.Chance(1, 2)) row.args[4] = WildInt32(random);
            m.Play(row);
            ++wildRows;
        }
        if (random.Chance(1, 20)) m.Play(Call::StopAll());
        const Call render =
            Call::Render(random.Between32(1, 1024), kHostTracks, HostInput(context), block);
        m.Play(render);
        RequireSoundOutput(m, false);
        RequireRealTimeSafe(m);
        RequireSpareUntouched(context, m, render);
        peak = std::max(peak, m.LastRender().peak);
    }
    return fmt::format(
        "{} rows for tracks outside 0..{} {}; {} rows with notes, commands and "
        "values of any size: output finite, peak {}",
        outsideRows, kHostTracks - 1,
        Either(outsideTracksHeard, "changed the output", "changed nothing"), wildRows,
        PeakText(peak));
}

// First slips Render calls with negative sample counts to one twin and compares the twins on the
// next ordinary block, which shows whether those calls moved its state. Then a separate machine
// renders ordinary block lengths with impossible track counts.
std::string CheckWildRenders(CheckContext& context) {
    Random random(context.seed);
    TwinMachines twins(context);
    auto& [probed, plain] = twins;
    bool negativeCountsHeard = false;
    for (int block = 0; block < context.Scaled(10); ++block) {
        const Call row =
            Call::PatternRow(random.Between32(0, kHostTracks - 1), random.Between32(24, 96),
                             random.Between32(0, 255), random.Between32(0, 255));
        twins.Play(row);
        // kLowest has no positive counterpart in int32_t, so it also meets code that negates the
        // count.
        for (const int32_t negative : {-1, -256, kLowest}) {
            probed.Play(Call::Render(negative, kHostTracks, HostInput(context)));
            // RenderBuffers treats a negative count as an empty block with its two guards side by
            // side. There are no block samples to measure, so the guards are what reveals a write.
            Require(probed.LastGuardsIntact(), "Render with {} samples wrote into the buffers",
                    negative);
            RequireRealTimeSafe(probed);
        }
        const Call render = Call::Render(256, kHostTracks, HostInput(context), block);
        twins.Play(render);
        RequireSoundOutput(probed, false);
        negativeCountsHeard = negativeCountsHeard || !SameOutput(probed, plain);
    }

    DrivenMachine m(context.target, context.log, 2);
    RequireCreated(m);
    int renders = 0;
    // Three counts are negative and three too large, starting with the smallest excess,
    // kHostTracks + 1. One machine takes them all in turn, with new notes before each block.
    for (const int32_t tracks : {-1, -32, kLowest, kHostTracks + 1, 1 << 20, kHighest}) {
        for (int b = 0; b < context.Scaled(2); ++b) {
            StartNotes(m, random, 4);
            m.Play(Call::Render(random.Between32(1, 512), tracks, HostInput(context), b));
            RequireSoundOutput(m, false);
            RequireRealTimeSafe(m);
            ++renders;
        }
    }
    return fmt::format(
        "negative sample counts write nothing and {}; {} blocks with track counts "
        "from {} to {}: output finite",
        Either(negativeCountsHeard, "still move the machine on", "leave the machine as it was"),
        renders, kLowest, kHighest);
}

// Mixes all the wild kinds in one random sequence and plays it to twins. The sequence is drawn in
// full before the first call, so both machines get identical arguments whatever they do with them.
std::string CheckWildCallSequence(CheckContext& context) {
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(80);
    shape.input = HostInput(context);
    shape.wildParameters = shape.wildRows = shape.wildRenders = true;
    const std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);
    TwinMachines twins(context);
    double peak = 0.0;
    for (const Call& call : sequence) {
        twins.Play(call);
        // Only a Render call leaves a new block to judge; the effect of other calls is seen at the
        // next one.
        if (call.kind != CallKind::kRender) continue;
        // Only the first twin is measured; the comparison below ties the second to it.
        RequireSoundOutput(twins.first, false);
        RequireRealTimeSafe(twins.first);
        Require(SameOutput(twins.first, twins.second),
                "two machines fed the same calls in turn rendered different blocks");
        peak = std::max(peak, twins.first.LastRender().peak);
    }
    return fmt::format(
        "{} calls, out-of-range values of every kind: output finite and the same "
        "on two machines, peak {}",
        sequence.size(), PeakText(peak));
}

}  // namespace host::validate
