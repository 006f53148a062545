// Rendering with calls inside the declared ranges: every parameter, every block size
// and track count, random songs, StopAll, and the real-time rule of no heap traffic.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Samples per second the figures in the report lines are given at.
constexpr double kReportRate = 44100.0;
// Host-scale level below which a block counts as silent (about -130 dB of full scale).
constexpr double kSilence = 0.01;

std::string Seconds(int64_t samples) {
    return fmt::format("{:.1f} s", static_cast<double>(samples) / kReportRate);
}

}  // namespace

std::string CheckParameters(CheckContext& context) {
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const int32_t count = context.descriptor.parameterCount;
    const int32_t* values = m.Get()->parameterValues;
    std::vector<int32_t> expected(values, values + count + 1);
    double peak = 0.0;
    int changes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        std::vector<int32_t> candidates = {p.minValue, p.maxValue, p.defaultValue};
        for (int k = 0; k < context.Scaled(2); ++k) {
            candidates.push_back(random.Between32(p.minValue, p.maxValue));
        }
        candidates.push_back(p.defaultValue);  // leaves the machine as it found it
        for (const int32_t v : candidates) {
            if (context.Generator() && changes % 4 == 0) StartNotes(m, random, 4);
            m.Play(Call::ParameterChanged(i, v));
            ++changes;
            expected[i] = v;
            for (int32_t j = 0; j <= count; ++j) {
                Require(values[j] == expected[j],
                        "after ParameterChanged({}, {}) parameterValues[{}] holds {}, expected {}",
                        i, v, j, values[j], expected[j]);
            }
            m.Play(Call::Render(256, kHostTracks, HostInput(context), changes));
            RequireSoundOutput(m, true);
            peak = std::max(peak, m.LastRender().peak);
        }
    }
    return fmt::format(
        "{} changes over {} parameter{}, each followed by a block; output finite, peak {}", changes,
        count, count == 1 ? "" : "s", PeakText(peak));
}

std::string CheckBlockSizes(CheckContext& context) {
    std::vector<int32_t> sizes = {0,   1,   2,   3,   5,   7,   16,   21,   31,   64,   100,
                                  127, 128, 255, 256, 257, 333, 1000, 1023, 4096, 4097, 8192};
    std::vector<int32_t> tracks = {0, 1, 2, 31, 32, 33, 64, 1000};
    if (context.strictness >= 5) {
        sizes.insert(sizes.end(), {16384, 44100, 65536});
        tracks.push_back(std::numeric_limits<int32_t>::max());
    }
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    int renders = 0;
    double peak = 0.0;
    for (const int32_t t : tracks) {
        for (const int32_t n : sizes) {
            if (context.Generator() && renders % 3 == 0) StartNotes(m, random, 8);
            // Noise in the buffers shows whether the machine keeps, adds to or rewrites them.
            m.Play(Call::Render(n, t, RenderInput::kNoise, ++renders));
            RequireSoundOutput(m, true);
            peak = std::max(peak, m.LastRender().peak);
            if (context.Generator() && t == 0) {
                std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
                RenderBuffers::FillInput(left, right, RenderInput::kNoise, renders);
                Require(SameBits(m.Left(), left) && SameBits(m.Right(), right),
                        "Render with 0 tracks changed the buffers");
            }
        }
    }
    return fmt::format(
        "{} blocks of {} sizes (0 to {} samples) with {} track counts (0 to {}); "
        "nothing written outside a block, output finite, peak {}",
        renders, sizes.size(), sizes.back(), tracks.size(), tracks.back(), PeakText(peak));
}

std::string CheckAddsIntoBuffers(CheckContext& context) {
    Random random(context.seed);
    {
        // Nothing sounding yet: the buffers must come back exactly as the host filled them.
        DrivenMachine fresh(context.target, context.log, 2);
        RequireCreated(fresh);
        fresh.Play(Call::Render(256, kHostTracks, RenderInput::kNoise, 1));
        std::vector<float> left(256), right(256);
        RenderBuffers::FillInput(left, right, RenderInput::kNoise, 1);
        Require(std::equal(left.begin(), left.end(), fresh.Left().begin()) &&
                    std::equal(right.begin(), right.end(), fresh.Right().begin()),
                "a machine with nothing sounding changed the host's buffers");
    }

    // Twins hear the same sequence; one renders into silence, the other into noise. The
    // noise machine's output must be the noise plus the silent machine's output, up
    // to the rounding of the additions.
    CallSequenceShape shape;
    shape.blocks = context.Scaled(30);
    std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);
    DrivenMachine intoSilence(context.target, context.log, 0);
    DrivenMachine intoNoise(context.target, context.log, 1);
    RequireCreated(intoSilence);
    RequireCreated(intoNoise);
    int sounding = 0;
    for (Call call : sequence) {
        intoSilence.Play(call);
        if (call.kind != CallKind::kRender) {
            intoNoise.Play(call);
            continue;
        }
        call.args[2] = static_cast<int32_t>(RenderInput::kNoise);
        intoNoise.Play(call);
        RequireSoundOutput(intoNoise, true);
        const size_t n = intoSilence.Left().size();
        std::vector<float> left(n), right(n);
        RenderBuffers::FillInput(left, right, RenderInput::kNoise, call.InputSeed());
        const double blockPeak = intoSilence.LastRender().peak;
        if (blockPeak > 0.0) ++sounding;
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float>& input = channel == 0 ? left : right;
            const std::span<const float> alone =
                channel == 0 ? intoSilence.Left() : intoSilence.Right();
            const std::span<const float> added =
                channel == 0 ? intoNoise.Left() : intoNoise.Right();
            for (size_t i = 0; i < n; ++i) {
                const double expected = static_cast<double>(input[i]) + alone[i];
                const double tolerance = 1e-3 * (std::fabs(input[i]) + blockPeak) + 1e-6;
                Require(std::fabs(added[i] - expected) <= tolerance,
                        "{} sample {}: the host had {}, the machine alone makes {}, together "
                        "they give {}: the machine does not add into the buffer",
                        channel == 0 ? "left" : "right", i, input[i], alone[i], added[i]);
            }
        }
    }
    return fmt::format(
        "silent machine leaves the buffers as they were; {} sounding blocks added "
        "onto noise",
        sounding);
}

std::string CheckSameBuffer(CheckContext& context) {
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(20);
    shape.input = RenderInput::kMonoNoise;
    const std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);
    DrivenMachine separate(context.target, context.log, 0);
    DrivenMachine shared(context.target, context.log, 1);
    RequireCreated(separate);
    RequireCreated(shared);
    int compared = 0, blocks = 0;
    for (Call call : sequence) {
        separate.Play(call);
        if (call.kind != CallKind::kRender) {
            shared.Play(call);
            continue;
        }
        call.args[4] = 1;
        shared.Play(call);
        ++blocks;
        RequireSoundOutput(shared, true);
        // Equal inputs that come out equal from two buffers must come out the same from one.
        if (SameBits(separate.Left(), separate.Right())) {
            ++compared;
            Require(SameBits(shared.Left(), separate.Left()),
                    "with one buffer for both channels the output differs from the output of two "
                    "buffers with the same input");
        }
    }
    return fmt::format("{} blocks on one buffer, {} of them equal to the two-buffer result", blocks,
                       compared);
}

std::string CheckPatternRows(CheckContext& context) {
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(150);
    shape.input = HostInput(context);
    const std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    int64_t samples = 0, rows = 0, stops = 0;
    double peak = 0.0;
    for (const Call& call : sequence) {
        m.Play(call);
        rows += call.kind == CallKind::kPatternRow;
        stops += call.kind == CallKind::kStopAll;
        if (call.kind == CallKind::kRender) {
            RequireSoundOutput(m, true);
            samples += std::max(call.SampleCount(), 0);
            peak = std::max(peak, m.LastRender().peak);
        }
    }
    return fmt::format("{} rows and {} stops over {} of audio; output finite, peak {}", rows, stops,
                       Seconds(samples), PeakText(peak));
}

std::string CheckStopAll(CheckContext& context) {
    constexpr int32_t kBlock = 256;
    constexpr int64_t kQuietRun = 44100;      // silence must last this long to count
    constexpr int64_t kLongest = 60 * 44100;  // and must come within this
    Random random(context.seed);
    int64_t slowest = 0;
    const int runs = context.Scaled(1);
    for (int run = 0; run < runs; ++run) {
        DrivenMachine m(context.target, context.log);
        RequireCreated(m);
        CallSequenceShape shape;
        shape.blocks = 50;
        shape.input = HostInput(context);
        m.Play(RandomCallSequence(context.descriptor, shape, random));
        if (context.Generator()) StartNotes(m, random, 16);
        m.Play(Call::Render(kBlock, kHostTracks, shape.input, 1));
        m.Play(Call::StopAll());
        int64_t elapsed = 0, quiet = 0, silentFrom = -1;
        while (quiet < kQuietRun) {
            Require(elapsed < kLongest,
                    "still sounding {} after StopAll (peak {} in the last block)", Seconds(elapsed),
                    PeakText(m.LastRender().peak));
            m.Play(Call::Render(kBlock, kHostTracks));
            RequireSoundOutput(m, true);
            if (m.LastRender().peak < kSilence) {
                if (quiet == 0) silentFrom = elapsed;
                quiet += kBlock;
            } else {
                quiet = 0;
            }
            elapsed += kBlock;
        }
        slowest = std::max(slowest, silentFrom);
    }
    return fmt::format("silent after every one of {} stops, at the latest {} after it", runs,
                       Seconds(slowest));
}

std::string CheckRealTime(CheckContext& context) {
    Require(AllocationCountingWorks(), "this host build cannot count heap blocks");
    Require(LockCountingWorks(), "this host build cannot count locks");
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(100);
    shape.input = HostInput(context);
    std::vector<Call> calls = RandomCallSequence(context.descriptor, shape, random);
    // Every parameter at both ends, every command, then a stop.
    for (int32_t i = 0; i < context.descriptor.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        calls.push_back(Call::ParameterChanged(i, p.maxValue));
        calls.push_back(Call::Render(128, kHostTracks, shape.input));
        calls.push_back(Call::ParameterChanged(i, p.minValue));
        calls.push_back(Call::ParameterChanged(i, p.defaultValue));
    }
    for (int32_t command = 0; command <= 255; ++command) {
        calls.push_back(
            Call::PatternRow(command % kHostTracks, 60, command, random.Between32(0, 255)));
        if (command % 8 == 7) calls.push_back(Call::Render(64, kHostTracks, shape.input));
    }
    calls.push_back(Call::StopAll());
    calls.push_back(Call::Render(512, kHostTracks, shape.input));

    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    for (const Call& call : calls) {
        m.Play(call);
        RequireRealTimeSafe(m);
    }
    return fmt::format(
        "{} calls to Render, PatternRow, ParameterChanged and StopAll: no heap block obtained or "
        "returned, no lock taken",
        calls.size());
}

}  // namespace host::validate
