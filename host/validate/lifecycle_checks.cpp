// A machine's life outside the audio path: creation with its defaults, destruction with
// both flags, the command message, the value texts and the reserved slots.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

int32_t Count(const CheckContext& context) { return context.descriptor.parameterCount; }

// Reads parameterCount + 1 entries: with 3 parameters, values[0] to values[2] must equal the
// defaults and values[3], the spare one, must be 0.
void RequireDefaults(const CheckContext& context, const DrivenMachine& machine) {
    // Has to come first, since everything below reads through machine.Get().
    RequireCreated(machine);
    const int32_t* values = machine.Get()->parameterValues;
    for (int32_t i = 0; i < Count(context); ++i) {
        const int32_t expected = context.descriptor.parameters[i]->defaultValue;
        Require(values[i] == expected, "a new machine holds {} for parameter {}, its default is {}",
                values[i], i, expected);
    }
    Require(values[Count(context)] == 0, "the spare parameterValues entry of a new machine is {}",
            values[Count(context)]);
    // Both callers build their DrivenMachine without a host argument. CheckShowCommand, which
    // passes one, calls RequireCreated instead of this function.
    Require(machine.Get()->host == nullptr, "a new machine's host pointer is not null");
}

// Blocks a machine held after Destroy, against what the flags allow: everything
// returned with bit 0 set, the object's own storage kept with it clear.
void RequireReturned(const DrivenMachine& machine, int32_t flags) {
    // Only bit 0 counts, so flags 0 expects exactly one block left. The comparison is for
    // equality, so a machine that frees its own object despite flags 0 fails just like one that
    // leaks a second block.
    const int64_t expected = (flags & 1) ? 0 : 1;
    Require(machine.BlocksHeld() == expected,
            "after Destroy({}) the machine still holds {} heap block{}, expected {}", flags,
            machine.BlocksHeld(), machine.BlocksHeld() == 1 ? "" : "s", expected);
}

}  // namespace

// Works in two phases, a crowd of machines alive together and then single short-lived ones,
// because shared storage shows only in the first and leftovers from an earlier machine only in the
// second.
std::string CheckCreateDestroy(CheckContext& context) {
    // RequireReturned rests on block counts, which would mean nothing if the counting did not
    // work.
    Require(AllocationCountingWorks(), "this host build cannot count heap blocks");
    Random random(context.seed);
    // Strictness 1 gives 8 machines, strictness 5 gives 24. The code below needs at least two, for
    // machines[1] and for the two flags 0 cases.
    const int alive = 4 + 4 * context.strictness;
    std::vector<std::unique_ptr<DrivenMachine>> machines;
    // Addresses seen so far. No machine is destroyed while these fill, so a repeated address means
    // shared storage and not a block the heap has reused.
    std::set<const void*> objects, arrays;
    for (int i = 0; i < alive; ++i) {
        machines.push_back(
            std::make_unique<DrivenMachine>(context.target, context.log, static_cast<uint16_t>(i)));
        const DrivenMachine& m = *machines.back();
        RequireDefaults(context, m);
        Require(objects.insert(m.Get()).second, "CreateMachine returned a live machine again");
        Require(arrays.insert(m.Get()->parameterValues).second,
                "two machines share one parameterValues array");
    }
    // Taken before any Destroy, and used only in the report.
    const int64_t held = machines[0]->BlocksHeld();

    // Machines share nothing: a change to one leaves every other as it was.
    if (Count(context) > 0) {
        // Machine 0 takes all the changes and machine 1 is the witness, compared once after the
        // last of them.
        const std::vector<int32_t> untouched = ParameterValues(*machines[1], Count(context));
        for (int32_t i = 0; i < Count(context); ++i) {
            machines[0]->Play(Call::ParameterChanged(
                i, ParameterValue(*context.descriptor.parameters[i], random)));
        }
        Require(ParameterValues(*machines[1], Count(context)) == untouched,
                "parameter changes on one machine reached another machine's parameterValues");
    }

    // Out of creation order, two of them with flags 0.
    for (size_t i = machines.size() - 1; i > 0; --i) {
        // Shuffles from the back: with 8 machines i runs from 7 down to 1. Only the owning
        // pointers move, so the machines keep their addresses.
        std::swap(machines[i], machines[static_cast<size_t>(random.Between(0, int64_t(i)))]);
    }
    int kept = 0;
    for (size_t i = 0; i < machines.size(); ++i) {
        // After the shuffle the first two slots hold machines picked by the seed, so flags 0 is
        // not tied to the first two created.
        const int32_t flags = i < 2 ? 0 : 1;
        kept += flags == 0;
        machines[i]->Play(Call::Destroy(flags));
        RequireReturned(*machines[i], flags);
    }
    machines.clear();

    // Churn: one machine at a time, rendering a little before it goes.
    const int churn = context.Scaled(10);
    // The heap may hand a new machine the blocks the last one returned, so checking the defaults
    // each time also catches a value that was right only because fresh memory was zero.
    for (int i = 0; i < churn; ++i) {
        DrivenMachine m(context.target, context.log);
        RequireDefaults(context, m);
        // Whatever the row or the render makes the machine allocate must be gone after Destroy(1)
        // too, not just the blocks from creation.
        m.Play(RandomRow(random));
        m.Play(Call::Render(64, kHostTracks));
        m.Play(Call::Destroy(1));
        RequireReturned(m, 1);
    }
    return fmt::format(
        "{} machines at once and {} one after another, defaults in place; each "
        "holds {} heap block{}, Destroy(1) returns all, Destroy(0) keeps only the "
        "object ({} kept)",
        alive, churn, held, held == 1 ? "" : "s", kept);
}

std::string CheckShowCommand(CheckContext& context) {
    {
        // With no host there is no message to inspect; this case passes when the call returns.
        DrivenMachine without(context.target, context.log);
        RequireCreated(without);
        without.Play(Call::ShowCommand());
    }
    RecordingHost host;
    DrivenMachine m(context.target, context.log, 1, &host);
    RequireCreated(m);
    m.Play(Call::ShowCommand());
    Require(host.calls == 1, "ShowCommand called ShowMessage {} times, expected once", host.calls);
    Require(!host.textNull && !host.captionNull, "ShowMessage got a null {}",
            host.textNull ? "text" : "caption");
    Require(host.lastFlags == 0, "ShowMessage got flags {}, expected 0", host.lastFlags);
    // Copied because the second ShowCommand below reports to the same host object.
    const std::string text = host.text;
    const std::string caption = host.caption;
    m.Play(Call::ShowCommand());
    // calls is a running total, so 2 means exactly one more message.
    Require(host.calls == 2 && text == host.text && caption == host.caption,
            "a second ShowCommand showed something else");
    return fmt::format("nothing without a host; one message of {} bytes under \"{}\"", text.size(),
                       caption);
}

std::string CheckFormatValue(CheckContext& context) {
    Random random(context.seed);
    DrivenMachine m(context.target, context.log);
    RequireCreated(m);
    const std::vector<int32_t> values = ParameterValues(m, Count(context));
    int asked = 0, texts = 0;
    size_t longest = 0;
    for (int32_t i = 0; i < Count(context); ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        // Duplicates are kept: a parameter whose default is its minimum has that value asked
        // again, and asked counts both.
        std::vector<int32_t> candidates = {p.minValue, p.maxValue, p.defaultValue};
        for (int k = 0; k < context.Scaled(2); ++k) {
            candidates.push_back(random.Between32(p.minValue, p.maxValue));
        }
        for (const int32_t v : candidates) {
            m.Play(Call::FormatValue(i, v));
            // A copy, since the repeated call below replaces the machine's last outcome.
            const FormatOutcome first = m.LastFormat();
            ++asked;
            if (first.returned) {
                // Tested before the text is used, as its length and what lies beyond it make sense
                // only once a NUL is found.
                Require(first.terminated,
                        "the text for parameter {} value {} has no NUL within {} "
                        "bytes",
                        i, v, FormatOutcome::kBufferSize);
                Require(!first.beyondText,
                        "FormatValue({}, {}) wrote past the end of its text \"{}\"", i, v,
                        first.text);
                ++texts;
                // One more for the NUL, so a three-letter text counts as 4 bytes.
                longest = std::max(longest, first.text.size() + 1);
            } else {
                Require(!first.touched,
                        "FormatValue({}, {}) returned false but wrote into the "
                        "buffer",
                        i, v);
            }
            m.Play(Call::FormatValue(i, v));
            Require(m.LastFormat().returned == first.returned && m.LastFormat().text == first.text,
                    "FormatValue({}, {}) gave \"{}\" and then \"{}\"", i, v, first.text,
                    m.LastFormat().text);
        }
    }
    Require(ParameterValues(m, Count(context)) == values, "FormatValue changed parameterValues");
    // Answering false for every value is allowed. A library without parameters also ends here,
    // with 0 values asked.
    if (texts == 0) {
        return fmt::format("no text for any of {} values, and the buffer left untouched", asked);
    }
    return fmt::format(
        "{} of {} values have a text, the longest {} bytes with its NUL; a false answer leaves "
        "the buffer untouched",
        texts, asked, longest);
}

std::string CheckReservedSlots(CheckContext& context) {
    constexpr int32_t kSlots[] = {1, 2, 6, 7, 8, 10, 11, 12, 13, 15, 17};
    Random random(context.seed);
    CallSequenceShape shape;
    shape.blocks = context.Scaled(20);
    // An effect gets noise because silence in could give silence out on both twins and hide a
    // difference.
    shape.input = context.Generator() ? RenderInput::kZero : RenderInput::kNoise;
    // Drawn in full before the loop, so the random numbers spent on reserved calls cannot alter
    // the song.
    const std::vector<Call> sequence = RandomCallSequence(context.descriptor, shape, random);

    // One machine hears the sequence with reserved calls in between, its twin without.
    TwinMachines twins(context);
    // Bound by reference: probed and plain are the very machines twins.Play drives, so an extra
    // call on probed is the only difference between them.
    auto& [probed, plain] = twins;
    int reservedCalls = 0;
    for (const Call& call : sequence) {
        if (random.Chance(1, 2)) {
            const int32_t slot = random.Pick(std::span<const int32_t>(kSlots));
            probed.Play(
                Call::Reserved(slot, random.AnyInt32(), random.AnyInt32(), random.AnyInt32()));
            ++reservedCalls;
            // Only these three slots have their result checked; the others are judged by their
            // effects alone. Comparing with 0 covers false as well.
            if (slot == 8 || slot == 11 || slot == 15) {
                Require(probed.LastReservedResult() == 0, "slot {} returned {}, expected {}", slot,
                        probed.LastReservedResult(), slot == 8 ? "0" : "false");
            }
        }
        twins.Play(call);
        // Compared after every call, while output is compared only after renders, so hidden state
        // that a reserved call disturbed can still show in a later block.
        Require(ParameterValues(probed, Count(context)) == ParameterValues(plain, Count(context)),
                "after the reserved calls the parameterValues differ from the twin's");
        if (call.kind == CallKind::kRender) {
            Require(SameOutput(probed, plain),
                    "after the reserved calls the output differs from the twin's");
        }
    }
    return fmt::format(
        "{} calls on the reserved slots changed neither parameterValues nor the "
        "output; slots 8, 11 and 15 returned 0",
        reservedCalls);
}

}  // namespace host::validate
