// Rendering with calls inside the declared ranges: every parameter, every block size
// and track count, random songs, StopAll, and the real-time rule of no heap traffic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"
#include "interface/contract.h"

namespace host::validate {
namespace {

// Host-scale level below which a block counts as silent (about -130 dB of full scale).
constexpr double kSilence = 0.01;

std::string Seconds(int64_t samples) {
    return fmt::format("{:.1f} s", static_cast<double>(samples) / machines::kSampleRate);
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

std::string CheckReadsOutsideBlock(CheckContext& context) {
    // Twins whose buffers hold other guard samples around the same block: a machine
    // that reads before or past its block lets them into its output.
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(40);
    shape.input = HostInput(context);
    std::vector<Call> calls = RandomCallSequence(context.descriptor, shape, random);
    for (const int32_t n : {1, 2, 3, 5, 7, 31, 33, 127, 255, 257}) {
        if (context.Generator()) StartNotes(calls, random, 4);
        calls.push_back(Call::Render(n, kHostTracks, RenderInput::kNoise, n));
    }
    TwinMachines twins(context);
    auto& [first, second] = twins;
    first.SetGuardBase(1);
    second.SetGuardBase(2);
    int blocks = 0;
    for (const Call& call : calls) {
        twins.Play(call);
        if (call.kind != CallKind::kRender) continue;
        ++blocks;
        RequireSoundOutput(first, false);
        for (int channel = 0; channel < 2; ++channel) {
            const std::span<const float> a = channel == 0 ? first.Left() : first.Right();
            const std::span<const float> b = channel == 0 ? second.Left() : second.Right();
            const auto differs = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
                return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
            });
            Require(differs.first == a.end(),
                    "{} sample {} of a {}-sample block is {} with one set of samples around the "
                    "block and {} with another: the machine reads outside its block",
                    channel == 0 ? "left" : "right", differs.first - a.begin(), a.size(),
                    *differs.first, *differs.second);
        }
    }
    return fmt::format("{} blocks give the same output whatever lies around them", blocks);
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
    TwinMachines twins(context);
    auto& [intoSilence, intoNoise] = twins;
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
    TwinMachines twins(context);
    auto& [separate, shared] = twins;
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
        RequireSpareUntouched(context, m, call);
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

namespace {

constexpr int32_t kStopBlock = 256;
constexpr int64_t kQuietRun = 44100;      // silence must last this long to count
constexpr int64_t kLongest = 60 * 44100;  // and must come within this
constexpr int64_t kStopGrace = 22050;     // beyond twice the machine's own release

// Parameter settings the stop states are tried with: the defaults, every parameter at
// one end of its range at once (long envelopes, the arpeggiator, glide and the like
// at their strongest), and random in-range settings from the middle strictness on.
enum class StopSettings { kDefaults, kMaxima, kMinima, kRandom };
const char* SettingsName(StopSettings settings) {
    switch (settings) {
        case StopSettings::kDefaults: return "the default settings";
        case StopSettings::kMaxima: return "every parameter at its maximum";
        case StopSettings::kMinima: return "every parameter at its minimum";
        case StopSettings::kRandom: return "random settings";
    }
    return "";
}

// Where the voices are when the host stops: a note on every track, then as long as the
// state needs. "commands" starts each track's note with another command number.
enum class StopState { kAttack, kDecay, kSustain, kRelease, kRetrigger, kCommands, kRandomSong };
const char* StateName(StopState state) {
    switch (state) {
        case StopState::kAttack: return "attack (no block since the notes started)";
        case StopState::kDecay: return "decay (two blocks after the notes started)";
        case StopState::kSustain: return "sustain (2 s after the notes started)";
        case StopState::kRelease: return "release (notes released a block before)";
        case StopState::kRetrigger: return "glide (new notes on sounding tracks)";
        case StopState::kCommands: return "a command on every note";
        case StopState::kRandomSong: return "after a random song";
    }
    return "";
}

void Blocks(std::vector<Call>& calls, int count, RenderInput input) {
    for (int b = 0; b < count; ++b) {
        calls.push_back(Call::Render(kStopBlock, kHostTracks, input, static_cast<int32_t>(b)));
    }
}

void NotesOnEveryTrack(std::vector<Call>& calls, Random& random, int32_t firstCommand) {
    for (int32_t track = 0; track < kHostTracks; ++track) {
        const int32_t command = firstCommand < 0 ? 0 : (firstCommand + track) % 256;
        calls.push_back(Call::PatternRow(track, random.Between32(24, 96), command,
                                         command == 0 ? 0 : random.Between32(0, 255)));
    }
}

std::vector<Call> StopSetUp(const CheckContext& context, StopSettings settings, StopState state,
                            int32_t firstCommand, Random& random) {
    std::vector<Call> calls;
    for (int32_t i = 0; i < context.descriptor.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        const int32_t value = settings == StopSettings::kMaxima   ? p.maxValue
                              : settings == StopSettings::kMinima ? p.minValue
                              : settings == StopSettings::kRandom ? ParameterValue(p, random)
                                                                  : p.defaultValue;
        calls.push_back(Call::ParameterChanged(i, value));
    }
    const RenderInput input = HostInput(context);
    if (state == StopState::kRandomSong) {
        CallSequenceShape shape;
        shape.blocks = 50;
        shape.input = input;
        calls = RandomCallSequence(context.descriptor, shape, random);
        NotesOnEveryTrack(calls, random, -1);
        Blocks(calls, 1, input);
        return calls;
    }
    NotesOnEveryTrack(calls, random, state == StopState::kCommands ? firstCommand : -1);
    switch (state) {
        case StopState::kAttack: break;
        case StopState::kDecay: Blocks(calls, 2, input); break;
        case StopState::kSustain: Blocks(calls, 345, input); break;
        case StopState::kRelease:
            Blocks(calls, 8, input);
            for (int32_t track = 0; track < kHostTracks; ++track) {
                calls.push_back(Call::PatternRow(track, 120, 0, 0));
            }
            Blocks(calls, 1, input);
            break;
        case StopState::kRetrigger:
            Blocks(calls, 8, input);
            NotesOnEveryTrack(calls, random, -1);
            Blocks(calls, 1, input);
            break;
        default: Blocks(calls, 8, input); break;
    }
    return calls;
}

// Renders silence in until the machine has been quiet for kQuietRun samples; returns
// the sample, counted from the first block, at which that quiet began, or nothing
// when it does not come within kLongest.
std::optional<int64_t> SilentFrom(DrivenMachine& machine) {
    int64_t elapsed = 0, quiet = 0, silentFrom = 0;
    while (quiet < kQuietRun) {
        if (elapsed >= kLongest) return std::nullopt;
        machine.Play(Call::Render(kStopBlock, kHostTracks));
        RequireSoundOutput(machine, true);
        if (machine.LastRender().peak < kSilence) {
            if (quiet == 0) silentFrom = elapsed;
            quiet += kStopBlock;
        } else {
            quiet = 0;
        }
        elapsed += kStopBlock;
    }
    return silentFrom;
}

}  // namespace

std::string CheckStopAll(CheckContext& context) {
    Random random(context.seed);
    // An effect has no notes: its states are what songs leave in it.
    std::vector<std::pair<StopState, int32_t>> states;
    if (context.Generator()) {
        states = {{StopState::kAttack, -1},    {StopState::kDecay, -1},
                  {StopState::kSustain, -1},   {StopState::kRelease, -1},
                  {StopState::kRetrigger, -1}, {StopState::kCommands, 1}};
        // Every command number, 32 at a time, from the middle strictness on.
        if (context.strictness >= 5) {
            for (int32_t first = 33; first < 256; first += 32) {
                states.emplace_back(StopState::kCommands, first);
            }
        }
    }
    for (int run = 0; run < context.Scaled(1); ++run)
        states.emplace_back(StopState::kRandomSong, -1);
    std::vector<StopSettings> settingsList = {StopSettings::kDefaults, StopSettings::kMaxima,
                                              StopSettings::kMinima};
    for (int run = 0; run < context.strictness / 3; ++run) {
        settingsList.push_back(StopSettings::kRandom);
    }

    int64_t slowest = 0, slowestRelease = 0;
    int tried = 0;
    for (const StopSettings settings : settingsList) {
        for (const auto& [state, firstCommand] : states) {
            // Twins: one is stopped, the other has every track's note released.
            const std::vector<Call> setUp =
                StopSetUp(context, settings, state, firstCommand, random);
            TwinMachines twins(context);
            auto& [stopped, released] = twins;
            for (const Call& call : setUp) twins.Play(call);
            for (int32_t track = 0; track < kHostTracks; ++track) {
                released.Play(Call::PatternRow(track, 120, 0, 0));
            }
            const std::optional<int64_t> ownRelease = SilentFrom(released);
            stopped.Play(Call::StopAll());
            const std::optional<int64_t> afterStop = SilentFrom(stopped);
            Require(afterStop.has_value(), "still sounding {} after StopAll in {} with {}",
                    Seconds(kLongest), StateName(state), SettingsName(settings));
            if (ownRelease) {
                // The twin's release rows carry command 0, which may end a slide or a cut
                // that the stop leaves running, so the two need not match to the block; a
                // voice that StopAll misses sounds far longer.
                Require(*afterStop <= 2 * *ownRelease + kStopGrace,
                        "after StopAll in {} with {} silent only after {}, its own release of "
                        "every note after {}",
                        StateName(state), SettingsName(settings), Seconds(*afterStop),
                        Seconds(*ownRelease));
                slowestRelease = std::max(slowestRelease, *ownRelease);
            }
            slowest = std::max(slowest, *afterStop);
            ++tried;
        }
    }
    return fmt::format(
        "{} stops in {} states with {} settings each: silent at the latest {} after StopAll, "
        "within twice a release of every note and 0.5 s (the longest release {})",
        tried, states.size(), settingsList.size(), Seconds(slowest), Seconds(slowestRelease));
}

namespace {

constexpr int64_t kSecond = machines::kSampleRate;
// A machine is heard out until a whole second of its output is exactly zero, or this.
constexpr int64_t kLongestHearOut = 60 * kSecond;
// A machine not yet at zero then is compared with itself this much earlier.
constexpr int64_t kDecayWindow = 10 * kSecond;
constexpr double kSmallestNormal = 0x1p-126;

// Renders silence in until a second of the output is exactly zero, at least minimum
// samples; fails at the first subnormal sample, and when the output after a minute is
// still not zero but lower than ten seconds before: a decay by a factor with no floor,
// which passes through the subnormal numbers only later. Returns the samples rendered.
int64_t HearOut(DrivenMachine& machine, int64_t minimum, const std::string& what) {
    int64_t elapsed = 0, zeros = 0;
    std::vector<double> secondPeaks = {0.0};  // the peak of each second so far
    while (elapsed < minimum || zeros < kSecond) {
        if (elapsed >= kLongestHearOut) break;
        machine.Play(Call::Render(kStopBlock, kHostTracks));
        RequireSoundOutput(machine, true);
        // The host's noise holds no such number, so whatever the output holds came
        // from the machine.
        const SignalStats& stats = machine.LastRender();
        Require(stats.firstSubnormal < 0,
                "sample {} is {:g}, a subnormal number, {} s into {}: a decay that never "
                "reaches zero",
                stats.firstSubnormal, stats.subnormal, elapsed / kSecond, what);
        zeros = stats.peak == 0.0 ? zeros + kStopBlock : 0;
        elapsed += kStopBlock;
        secondPeaks.back() = std::max(secondPeaks.back(), stats.peak);
        if (elapsed % kSecond < kStopBlock) secondPeaks.push_back(0.0);
    }
    if (zeros < kSecond && secondPeaks.size() > kDecayWindow / kSecond + 1) {
        const double now = secondPeaks[secondPeaks.size() - 2];
        const double before = secondPeaks[secondPeaks.size() - 2 - kDecayWindow / kSecond];
        if (now > 0.0 && now < before) {
            const double perSecond = std::pow(now / before, 1.0 / (kDecayWindow / kSecond));
            const double later = std::log(kSmallestNormal / now) / std::log(perSecond);
            throw CheckFailure{fmt::format(
                "{} s into {} the output is still not zero (peak {}) and falls by a factor of "
                "{:.3g} a second: at that rate it turns subnormal about {:.0f} s later, a decay "
                "that never reaches zero",
                elapsed / kSecond, what, PeakText(now), perSecond, later)};
        }
    }
    return elapsed;
}

}  // namespace

std::string CheckSubnormalOutput(CheckContext& context) {
    // Numbers below the normal range cost many times the time of others on most CPUs: a
    // decay that approaches zero without ever reaching it makes a quiet machine the
    // slowest. Every note on every track, then its release heard out, then a random song
    // and a stop heard out, each with the default, the largest and the smallest settings.
    // A machine is heard out until it is exactly silent, so that a slow decay shows
    // however late it turns subnormal.
    Random random(context.seed);
    int64_t samples = 0, longest = 0;
    // Two seconds and more, however soon the output is zero: long enough for a level
    // falling by a factor per sample to pass through the numbers below the normal range.
    const int64_t minimum = (345 + context.Scaled(10)) * kStopBlock;
    for (const StopSettings settings :
         {StopSettings::kDefaults, StopSettings::kMaxima, StopSettings::kMinima}) {
        DrivenMachine m(context.target, context.log);
        RequireCreated(m);
        const std::string settingsName = SettingsName(settings);
        const auto play = [&](const std::vector<Call>& calls, const char* what) {
            for (const Call& call : calls) {
                m.Play(call);
                if (call.kind != CallKind::kRender) continue;
                RequireSoundOutput(m, true);
                const SignalStats& stats = m.LastRender();
                Require(stats.firstSubnormal < 0,
                        "sample {} is {:g}, a subnormal number, {} with {}", stats.firstSubnormal,
                        stats.subnormal, what, settingsName);
                samples += std::max(call.SampleCount(), 0);
            }
        };
        play(StopSetUp(context, settings, StopState::kSustain, -1, random), "while notes sound");
        for (int32_t track = 0; track < kHostTracks; ++track) {
            m.Play(Call::PatternRow(track, 120, 0, 0));
        }
        const int64_t release =
            HearOut(m, minimum, "the release of every note with " + settingsName);
        CallSequenceShape shape;
        shape.blocks = context.Scaled(20);
        shape.input = HostInput(context);
        play(RandomCallSequence(context.descriptor, shape, random), "during a song");
        m.Play(Call::StopAll());
        const int64_t stop =
            HearOut(m, minimum, "the silence after a song and StopAll with " + settingsName);
        samples += release + stop;
        longest = std::max({longest, release, stop});
    }
    return fmt::format(
        "{} of output with default, largest and smallest settings, each release heard out to "
        "exact silence (the longest {}): no subnormal number",
        Seconds(samples), Seconds(longest));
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
