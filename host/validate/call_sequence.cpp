/*
 * Draws songs of calls, ordinary or mixed with out-of-range traffic, from one random stream.
 * RandomCallSequence walks through the blocks and asks the helpers for rows and parameter changes,
 * then closes each block with a Render. All of them advance the same Random, so the order and
 * number of draws are part of the result: a draw added, removed or moved changes what a seed
 * produces, and an old seed no longer replays the same calls.
 */
#include "host/validate/call_sequence.h"

#include <algorithm>
#include <array>
#include <limits>

namespace host::validate {
namespace {

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// Block sizes a host uses, from a single sample to a long offline block.
constexpr std::array<int32_t, 12> kBlockSizes = {1,   7,   64,  100,  128,  256,
                                                 256, 441, 512, 1000, 1024, 4096};
// Repeats are weights: 32 comes up three times in eight. The ordinary mix also holds 0 and 33, one
// more than kHostTracks.
constexpr std::array<int32_t, 8> kTrackCounts = {32, 32, 32, 16, 8, 1, 33, 0};

Call RandomParameterChange(const machines::PluginDescriptor& descriptor,
                           const CallSequenceShape& shape, Random& random) {
    const int32_t count = descriptor.parameterCount;
    if (shape.wildParameters && random.Chance(1, 3)) {
        // An index outside the table: half the time count itself, the first one past the end, else
        // one of the edges. Without parameters this is the only wild choice, as there is no index
        // to draw below.
        if (random.Chance(1, 4) || count == 0) {
            constexpr std::array<int32_t, 4> kEdges = {-1, kLowest, kHighest, 1 << 20};
            const int32_t index =
                random.Chance(1, 2) ? count : random.Pick(std::span<const int32_t>(kEdges));
            return Call::ParameterChanged(index, WildInt32(random));
        }
        const int32_t index = random.Between32(0, count - 1);
        const machines::ParameterDescriptor& p = *descriptor.parameters[index];
        // Worked out in 64 bits, since minValue - 1 or maxValue + 1 may not fit in 32. A range of
        // 0 to 127 gives -1 or 128; at the ends of int32 the clamp brings the value back to the
        // limit itself.
        const int64_t value = random.Chance(1, 2)   ? WildInt32(random)
                              : random.Chance(1, 2) ? int64_t{p.minValue} - 1
                                                    : int64_t{p.maxValue} + 1;
        return Call::ParameterChanged(
            index, static_cast<int32_t>(std::clamp<int64_t>(value, kLowest, kHighest)));
    }
    // Without parameters there is no index to draw from, so a stop takes the place of the change.
    if (count == 0) return Call::StopAll();
    const int32_t index = random.Between32(0, count - 1);
    return Call::ParameterChanged(index, ParameterValue(*descriptor.parameters[index], random));
}

// Spoils one field of an ordinary row and keeps the other four, so that a bad field meets
// otherwise plausible ones. The indices are the slots of Call::PatternRow, where a[2] is the
// unused argument and a[3] the command.
Call WildRow(Random& random) {
    Call row = RandomRow(random);
    int32_t* a = row.args;
    switch (random.Between(0, 4)) {
        case 0:
            a[0] = random.Chance(1, 2) ? WildInt32(random) : random.Between32(-2, kHostTracks + 2);
            break;
        case 1: a[1] = WildInt32(random); break;
        case 2: a[3] = WildInt32(random); break;
        case 3: a[4] = WildInt32(random); break;
        default: a[2] = WildInt32(random); break;
    }
    return row;
}

}  // namespace

int32_t WildInt32(Random& random) {
    constexpr std::array<int32_t, 16> kValues = {
        kLowest, kLowest + 1, -1000000000, -65536, -257,       -256,         -2,       -1,
        0,       256,         257,         65536,  1000000000, kHighest - 1, kHighest, 1};
    // One draw in four may be any int32, so values missing from the list turn up as well.
    if (random.Chance(1, 4)) return random.AnyInt32();
    return random.Pick(std::span<const int32_t>(kValues));
}

int32_t ParameterValue(const machines::ParameterDescriptor& parameter, Random& random) {
    // Each end and the default get one draw in six; the other half of the draws comes from the
    // whole range.
    switch (random.Between(0, 5)) {
        case 0: return parameter.minValue;
        case 1: return parameter.maxValue;
        case 2: return parameter.defaultValue;
        default: return random.Between32(parameter.minValue, parameter.maxValue);
    }
}

Call RandomRow(Random& random) {
    const int32_t track = random.Between32(0, kHostTracks - 1);
    int32_t note;
    switch (random.Between(0, 7)) {
        case 0: note = 120; break;                         // release
        case 1: note = random.Between32(121, 255); break;  // no note
        default: note = random.Between32(0, 119); break;
    }
    const int32_t command = random.Chance(1, 2) ? 0 : random.Between32(0, 255);
    return Call::PatternRow(track, note, command, random.Between32(0, 255));
}

std::vector<Call> RandomCallSequence(const machines::PluginDescriptor& descriptor,
                                     const CallSequenceShape& shape, Random& random) {
    std::vector<Call> calls;
    // A starting size, not a limit: a block can add up to nine calls, six rows, a parameter
    // change, a stop and the Render.
    calls.reserve(static_cast<size_t>(shape.blocks) * 4);
    for (int32_t block = 0; block < shape.blocks; ++block) {
        const int64_t rows = random.Chance(1, 3) ? random.Between(1, 6) : 0;
        for (int64_t r = 0; r < rows; ++r) {
            calls.push_back(shape.wildRows && random.Chance(1, 4) ? WildRow(random)
                                                                  : RandomRow(random));
        }
        if (random.Chance(1, 6)) calls.push_back(RandomParameterChange(descriptor, shape, random));
        if (random.Chance(1, 60)) calls.push_back(Call::StopAll());

        int32_t samples = random.Pick(std::span<const int32_t>(kBlockSizes));
        int32_t tracks = random.Pick(std::span<const int32_t>(kTrackCounts));
        // Spoils either the track count or the sample count, not both. Positive sample counts stay
        // those of kBlockSizes, at most 4096.
        if (shape.wildRenders && random.Chance(1, 8)) {
            if (random.Chance(1, 2)) {
                tracks = WildInt32(random);
            } else {
                constexpr std::array<int32_t, 4> kNegative = {-1, -2, -4096, kLowest};
                samples = random.Pick(std::span<const int32_t>(kNegative));
            }
        }
        // The noise seed is drawn for silent input too, so changing shape.input alone leaves the
        // rest of the sequence as it was.
        calls.push_back(Call::Render(samples, tracks, shape.input, random.Between32(0, 1 << 30)));
    }
    return calls;
}

}  // namespace host::validate
