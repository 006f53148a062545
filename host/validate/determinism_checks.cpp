// Identical calls give bit-identical output: two machines fed call by call in turn (so
// that any state they share shows), several machines on several threads at once, and
// machines made from heaps that held different bytes.
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Every block a machine rendered, both channels, one after another.
struct Recording {
    std::vector<float> samples;
    std::vector<size_t> blockStarts;

    void Add(std::span<const float> left, std::span<const float> right) {
        blockStarts.push_back(samples.size());
        samples.insert(samples.end(), left.begin(), left.end());
        samples.insert(samples.end(), right.begin(), right.end());
    }
    size_t Blocks() const { return blockStarts.size(); }
    // The first block that differs from other's in any bit, or Blocks() when none does.
    size_t FirstDifference(const Recording& other) const {
        for (size_t b = 0; b < Blocks(); ++b) {
            const size_t end = b + 1 < Blocks() ? blockStarts[b + 1] : samples.size();
            const std::span<const float> mine(samples.data() + blockStarts[b],
                                              end - blockStarts[b]);
            if (b >= other.Blocks() || other.blockStarts[b] != blockStarts[b] ||
                other.samples.size() < end ||
                !SameBits(mine, {other.samples.data() + blockStarts[b], end - blockStarts[b]})) {
                return b;
            }
        }
        return Blocks();
    }
};

struct ThreadRun {
    std::unique_ptr<CallLog> log = std::make_unique<CallLog>();
    Recording recording;
    bool created = false;
};

}  // namespace

std::string CheckDeterminism(CheckContext& context) {
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(60);
    shape.input = context.Generator() ? RenderInput::kZero : RenderInput::kNoise;
    // From the middle strictness on the sequence also carries values outside the ranges:
    // whatever a machine makes of them, it must make the same of them every time.
    shape.wildParameters = shape.wildRows = context.strictness >= 6;
    const std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);

    Recording reference;
    {
        TwinMachines twins(context);
        for (const Call& call : sequence) {
            twins.Play(call);
            if (call.kind != CallKind::kRender) continue;
            Require(SameOutput(twins.first, twins.second),
                    "two machines fed the same calls in turn rendered different blocks");
            reference.Add(twins.first.Left(), twins.first.Right());
        }
    }

    const int threads = std::min(2 + context.strictness / 2, 6);
    std::vector<ThreadRun> runs(static_cast<size_t>(threads));
    for (ThreadRun& run : runs) {
        run.recording.samples.reserve(reference.samples.size());
        run.recording.blockStarts.reserve(reference.Blocks());
    }
    {
        std::latch start(threads);
        std::vector<std::thread> workers;
        for (ThreadRun& run : runs) {
            workers.emplace_back([&context, &sequence, &start, &run] {
                DrivenMachine machine(context.target, *run.log);
                run.created = machine.Created();
                start.arrive_and_wait();  // all machines render at the same time
                if (!run.created) return;
                for (const Call& call : sequence) {
                    machine.Play(call);
                    if (call.kind == CallKind::kRender) {
                        run.recording.Add(machine.Left(), machine.Right());
                    }
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
    for (size_t t = 0; t < runs.size(); ++t) {
        Require(runs[t].created, "CreateMachine returned a null pointer on thread {}", t);
        const size_t block = reference.FirstDifference(runs[t].recording);
        if (block == reference.Blocks()) continue;
        // Show the sequence up to the block that differs.
        context.log.Clear();
        size_t renders = 0;
        for (const Call& call : sequence) {
            context.log.Record(call);
            if (call.kind == CallKind::kRender && renders++ == block) break;
        }
        throw CheckFailure{fmt::format(
            "on thread {} of {} running at once, block {} differs from the same block of a "
            "machine running alone",
            t, threads, block)};
    }
    return fmt::format(
        "{} blocks bit-identical on two machines in turn and on {} threads at once{}",
        reference.Blocks(), threads, shape.wildRows ? ", out-of-range calls included" : "");
}

std::string CheckUninitialisedState(CheckContext& context) {
    Require(HeapFillWorks(), "this host build cannot fill the heap blocks a machine obtains");
    // The heap of a fresh process is mostly zero, so a machine that reads a member it
    // never set usually gets away with it; these heaps hold other bytes.
    static constexpr int kFills[] = {0x00, 0x5A, 0xA5, 0xFF};
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(30);
    shape.input = HostInput(context);
    std::vector<Call> calls;
    // Notes before any parameter change, then a random song.
    if (context.Generator()) StartNotes(calls, random, 8);
    calls.push_back(Call::Render(256, kHostTracks, shape.input, 1));
    const std::vector<Call> song = RandomCallSequence(context.descriptor, shape, random);
    calls.insert(calls.end(), song.begin(), song.end());

    std::vector<std::unique_ptr<DrivenMachine>> machines;
    for (const int fill : kFills) {
        machines.push_back(std::make_unique<DrivenMachine>(
            context.target, context.log, static_cast<uint16_t>(machines.size()), nullptr, fill));
        RequireCreated(*machines.back());
    }
    const int32_t count = context.descriptor.parameterCount;
    int blocks = 0;
    for (const Call& call : calls) {
        for (const auto& machine : machines) machine->Play(call);
        const DrivenMachine& zero = *machines.front();
        for (size_t m = 1; m < machines.size(); ++m) {
            const DrivenMachine& other = *machines[m];
            Require(ParameterValues(other, count) == ParameterValues(zero, count),
                    "a machine made from a heap filled with {:#04x} holds other parameterValues "
                    "than one made from a zeroed heap",
                    kFills[m]);
            if (call.kind != CallKind::kRender) continue;
            Require(SameOutput(other, zero),
                    "a machine made from a heap filled with {:#04x} renders other samples than one "
                    "made from a zeroed heap: it reads memory it never set",
                    kFills[m]);
        }
        blocks += call.kind == CallKind::kRender;
    }
    return fmt::format("{} blocks the same from heaps filled with 0x00, 0x5a, 0xa5 and 0xff",
                       blocks);
}

}  // namespace host::validate
