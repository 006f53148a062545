// Faults that random calls find only by luck or only late: a fault at one combination of
// two parameters' ends, and one that shows after tens of thousands of calls (a counter
// that wraps, a buffer position that drifts, state that piles up call by call).
#include <algorithm>
#include <utility>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Blocks after each combination: the first with notes just started, the second with
// them sounding.
constexpr int32_t kPairBlock = 128;
// More Render calls than a 16-bit counter holds, so that a count that wraps comes round.
constexpr int32_t kManyRenders = 70000;

// The values each parameter of a pair takes: both ends, and from the middle strictness
// on the default between them.
std::vector<int32_t> PairLevels(const machines::ParameterDescriptor& p, int strictness) {
    std::vector<int32_t> levels = {p.minValue, p.maxValue};
    if (strictness >= 5 && p.defaultValue != p.minValue && p.defaultValue != p.maxValue) {
        levels.push_back(p.defaultValue);
    }
    return levels;
}

}  // namespace

std::string CheckParameterPairs(CheckContext& context) {
    // Every parameter at each of its ends against every other's, the rest at their
    // defaults: a fault that needs two settings at once is met systematically, where
    // random settings meet it by chance.
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const int32_t count = context.descriptor.parameterCount;
    const RenderInput input = HostInput(context);
    int combinations = 0;
    double peak = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const machines::ParameterDescriptor& first = *context.descriptor.parameters[i];
        for (int32_t j = i + 1; j < count; ++j) {
            const machines::ParameterDescriptor& second = *context.descriptor.parameters[j];
            for (const int32_t a : PairLevels(first, context.strictness)) {
                for (const int32_t b : PairLevels(second, context.strictness)) {
                    m.Play(Call::ParameterChanged(i, a));
                    m.Play(Call::ParameterChanged(j, b));
                    // New notes, since some settings take effect only when a note starts.
                    if (context.Generator()) StartNotes(m, random, 4);
                    for (int block = 0; block < 2; ++block) {
                        m.Play(Call::Render(kPairBlock, kHostTracks, input, combinations));
                        RequireSoundOutput(m, true);
                        peak = std::max(peak, m.LastRender().peak);
                    }
                    ++combinations;
                }
            }
            m.Play(Call::ParameterChanged(j, second.defaultValue));
        }
        m.Play(Call::ParameterChanged(i, first.defaultValue));
    }
    return fmt::format(
        "{} combinations of two parameters' {} (the others at their defaults), each with two "
        "blocks: output finite, peak {}",
        combinations, Either(context.strictness >= 5, "ends and defaults", "ends"), PeakText(peak));
}

std::string CheckManyCalls(CheckContext& context) {
    // Tens of thousands of tiny blocks, with a row or a parameter change now and then:
    // each call's output is checked, so a fault that comes with the 65,537th call shows.
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const RenderInput input = HostInput(context);
    const int32_t renders = kManyRenders + context.Scaled(1000);
    int64_t samples = 0, rows = 0;
    double peak = 0.0;
    for (int32_t call = 0; call < renders; ++call) {
        if (call % 64 == 0) {
            const Call row = RandomRow(random);
            m.Play(row);
            RequireSpareUntouched(context, m, row);
            ++rows;
        }
        if (call % 1024 == 512 && context.descriptor.parameterCount > 0) {
            const int32_t index = random.Between32(0, context.descriptor.parameterCount - 1);
            m.Play(Call::ParameterChanged(
                index, ParameterValue(*context.descriptor.parameters[index], random)));
        }
        const int32_t n = random.Between32(1, 4);
        m.Play(Call::Render(n, kHostTracks, input, call));
        RequireSoundOutput(m, true);
        samples += n;
        peak = std::max(peak, m.LastRender().peak);
    }
    RequireRealTimeSafe(m);
    return fmt::format(
        "{} Render calls of 1 to 4 samples ({} samples) with {} rows between them: output "
        "finite, peak {}, no allocation or lock",
        renders, samples, rows, PeakText(peak));
}

}  // namespace host::validate
