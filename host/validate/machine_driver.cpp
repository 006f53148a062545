/*
 * Plays calls on one plug-in machine and measures what each does besides its work. Play stamps the
 * call with this machine's id and hands it to a handler that logs it before the plug-in runs, so
 * the log ends at the call in progress. Observe then wraps the plug-in call, adds its heap and
 * lock traffic and shown messages to the totals of its kind, and puts back a changed
 * floating-point control. Outcomes of the latest Render, FormatValue and reserved call stay in
 * members until the next call of that kind replaces them, so a check reads them before playing on.
 */
#include "host/validate/machine_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace host::validate {
namespace {

// Storage of machines destroyed with flags 0: the library still owns it and only the
// library may return it, so the host keeps it referenced instead of leaking it.
void KeepStorage(void* storage) {
    static std::mutex mutex;
    static std::vector<void*> kept;
    // Destroy reaches this after Observe has ended, so the growth of the vector is not charged to
    // the machine.
    std::lock_guard lock(mutex);
    kept.push_back(storage);
}

// Copies at most size - 1 characters and ends with a NUL, so a longer text is cut: a size of 256
// holds 255 characters. size must be at least 1.
void CopyText(char* target, size_t size, const char* source) {
    if (source == nullptr) {
        target[0] = '\0';
        return;
    }
    size_t n = 0;
    while (n + 1 < size && source[n] != '\0') {
        target[n] = source[n];
        ++n;
    }
    target[n] = '\0';
}

// Not zero, so that an unwritten buffer holds no NUL and a NUL found there must come from the
// machine.
constexpr unsigned char kTextMark = 0xA5;

// The floating-point control of the calling thread, without the sticky exception flags
// that ordinary arithmetic raises.
struct FloatingPointControl {
    // A member the platform cannot read keeps its 0 in both snapshots and so compares equal.
    int rounding = 0;
    uint32_t sse = 0;  // MXCSR: masks, rounding, flush-to-zero, denormals-are-zero
    uint16_t x87 = 0;  // control word: masks, precision, rounding
    friend bool operator==(const FloatingPointControl&, const FloatingPointControl&) = default;

    static FloatingPointControl Current() {
        FloatingPointControl control;
        control.rounding = std::fegetround();
#if defined(__SSE__)
        // The low six bits are the sticky flags. Without the mask, an inexact division inside the
        // plug-in would turn 0x1F80 into 0x1FA0 and count as a change.
        control.sse = _mm_getcsr() & ~0x3Fu;
#endif
#if defined(__i386__) || defined(__x86_64__)
        asm volatile("fnstcw %0" : "=m"(control.x87));
#endif
        return control;
    }
};

// What changed between two controls, in a user's words.
std::string DescribeChange(const FloatingPointControl& before, const FloatingPointControl& after) {
    std::vector<std::string> parts;
    const auto bit = [&](uint32_t mask, const char* name) {
        if ((before.sse & mask) != (after.sse & mask)) {
            parts.push_back(fmt::format("{} {}", name, (after.sse & mask) ? "on" : "off"));
        }
    };
    bit(0x8000u, "flush-to-zero");
    bit(0x0040u, "denormals-are-zero");
    // The SSE rounding bits are compared as well as fegetround, so that a change made to only one
    // of the two units is still named.
    if (before.rounding != after.rounding || (before.sse & 0x6000u) != (after.sse & 0x6000u)) {
        parts.emplace_back("the rounding mode");
    }
    if ((before.sse & 0x1F80u) != (after.sse & 0x1F80u)) {
        parts.emplace_back("the exception masks");
    }
    if (before.x87 != after.x87)
        parts.push_back(
            fmt::format("the x87 control word ({:#06x} to {:#06x})", before.x87, after.x87));
    if (parts.empty()) return "the floating-point control";
    std::string text = parts.front();
    // Three parts join as "flush-to-zero on, denormals-are-zero on and the exception masks": a
    // comma before the middle one, "and" before the last.
    for (size_t i = 1; i < parts.size(); ++i)
        text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

}  // namespace

// Runs inside Observe when the plug-in shows a message, so it writes to fixed members only. A null
// text is stored as an empty one, and textNull tells the two apart. Each message replaces the one
// before; calls keeps the total.
int32_t RecordingHost::ShowMessage(const char* shownText, const char* shownCaption, int32_t flags) {
    ++calls;
    lastFlags = flags;
    textNull = shownText == nullptr;
    captionNull = shownCaption == nullptr;
    CopyText(text, sizeof text, shownText);
    CopyText(caption, sizeof caption, shownCaption);
    return 0;
}

template <typename Body>
void DrivenMachine::Observe(CallKind kind, Body&& body) {
    // The host's counter is cumulative, so the messages of this call are the difference from this
    // snapshot.
    const int messagesBefore = host_ != nullptr ? host_->calls : 0;
    std::fenv_t environment;
    std::fegetenv(&environment);
    const FloatingPointControl before = FloatingPointControl::Current();
    {
        // The scope covers the plug-in's call alone. It closes before DescribeChange builds
        // strings, whose allocations would otherwise count as the machine's.
        TrafficScope scope(heapFill_);
        body();
        traffic_[static_cast<size_t>(kind)] += scope.Stop();
    }
    const FloatingPointControl after = FloatingPointControl::Current();
    if (after != before) {
        // Only the first change is described, but the environment is put back after each one.
        if (!fpChange_) fpChange_ = FloatingPointChange{kind, DescribeChange(before, after)};
        std::fesetenv(&environment);
    }
    if (host_ != nullptr) {
        messages_[static_cast<size_t>(kind)] += host_->calls - messagesBefore;
        // machine_ is null while Destroy runs, which keeps this from reading the field of a
        // machine that no longer exists.
        if (machine_ != nullptr && machine_->host != host_ && !hostFieldChange_) {
            hostFieldChange_ = kind;
        }
    }
}

// host_ stays null until the machine exists and its field is set; otherwise Observe would compare
// the field during CreateMachine, before anyone had stored the pointer. If creation fails,
// machine_ stays null and Play ignores later calls.
DrivenMachine::DrivenMachine(const ValidationTarget& target, CallLog& log, uint16_t id,
                             RecordingHost* host, int heapFill)
    : log_(log), id_(id), host_(nullptr), heapFill_(heapFill) {
    log_.Record(Call::Create(id_));
    Observe(CallKind::kCreate, [&] { machine_ = target.createMachine(); });
    if (machine_ != nullptr && host != nullptr) {
        machine_->host = host;
        host_ = host;
    }
}

DrivenMachine::~DrivenMachine() {
    if (machine_ == nullptr) return;
    if (std::uncaught_exceptions() > 0) {
        // Cleaning up after a failed check: the log keeps ending at the call that failed.
        machine_->Destroy(1);
        machine_ = nullptr;
        return;
    }
    Play(Call::Destroy(1));
}

// Counts are made signed first, because one kind may free more than it allocates: 5 blocks from
// CreateMachine and 5 frees in Destroy give 5 - 5 = 0.
int64_t DrivenMachine::BlocksHeld() const {
    int64_t held = 0;
    for (const TrafficCount& count : traffic_) {
        held += static_cast<int64_t>(count.allocations) - static_cast<int64_t>(count.frees);
    }
    return held;
}

void DrivenMachine::Play(const Call& original) {
    // The copy lets one Call be played on several machines, each logging it under its own id.
    Call call = original;
    call.machine = id_;
    if (machine_ == nullptr) return;
    if (call.kind == CallKind::kRender) return Render(call);
    if (call.kind == CallKind::kFormatValue) return Format(call);
    if (call.kind == CallKind::kReserved) return Reserved(call);

    log_.Record(call);
    const int32_t* a = call.args;
    if (call.kind == CallKind::kDestroy) {
        machines::Machine* machine = machine_;
        // Cleared before the call, so that Observe skips the host field and the destructor does
        // not destroy the machine again.
        machine_ = nullptr;
        Observe(call.kind, [&] { machine->Destroy(a[0]); });
        // Bit 0 decides: flags 1 leave nothing to keep, flags 0 or 2 do.
        if ((a[0] & 1) == 0) KeepStorage(machine);
        return;
    }
    Observe(call.kind, [&] {
        switch (call.kind) {
            case CallKind::kParameterChanged: machine_->ParameterChanged(a[0], a[1]); break;
            case CallKind::kStopAll: machine_->StopAll(); break;
            case CallKind::kPatternRow: machine_->PatternRow(a[0], a[1], a[2], a[3], a[4]); break;
            case CallKind::kShowCommand: machine_->ShowCommand(); break;
            default: break;
        }
    });
}

void DrivenMachine::Render(const Call& call) {
    // The seed moves on by one with each Render, so no two successive blocks share guard samples.
    // Base 0 gives 0, 1, 2; base 1 gives 0x01000193, 0x01000194 and so on.
    buffers_.Prepare(call.SampleCount(), call.Input(), call.InputSeed(),
                     guardBase_ * 0x01000193u + renders_++);
    float* left = buffers_.LeftData();
    // With a shared buffer the machine gets one pointer twice and the right buffer plays no part,
    // so the left one is measured for both channels below.
    float* right = call.SameBuffer() ? left : buffers_.RightData();
    log_.Record(call);
    Observe(CallKind::kRender,
            [&] { machine_->Render(left, right, call.SampleCount(), call.TrackCount()); });
    lastGuardsIntact_ = buffers_.GuardsIntact();
    const RenderBuffers& done = buffers_;
    lastRender_ = Measure(done.Left(), call.SameBuffer() ? done.Left() : done.Right());
}

void DrivenMachine::Format(const Call& call) {
    unsigned char buffer[FormatOutcome::kBufferSize];
    std::memset(buffer, kTextMark, sizeof buffer);
    log_.Record(call);
    bool returned = false;
    Observe(CallKind::kFormatValue, [&] {
        returned =
            machine_->FormatValue(reinterpret_cast<char*>(buffer), call.args[0], call.args[1]);
    });
    FormatOutcome outcome;
    outcome.returned = returned;
    const unsigned char* const first = buffer;
    const unsigned char* const last = buffer + sizeof buffer;
    // If the machine writes "50" and a NUL, end is at index 2, the text is "50", and bytes 3 to
    // 255 must still hold the mark. Without a NUL, end equals last, the text stays empty and
    // beyondText stays false.
    const unsigned char* const end = std::find(first, last, '\0');
    const auto marked = [](unsigned char c) { return c == kTextMark; };
    outcome.terminated = end != last;
    outcome.touched = !std::all_of(first, last, marked);
    if (outcome.terminated) {
        outcome.text.assign(reinterpret_cast<const char*>(buffer),
                            static_cast<size_t>(end - first));
        outcome.beyondText = !std::all_of(end + 1, last, marked);
    }
    lastFormat_ = std::move(outcome);
}

void DrivenMachine::Reserved(const Call& call) {
    log_.Record(call);
    const int32_t* a = call.args;
    machines::Machine& m = *machine_;
    int32_t result = 0;
    Observe(CallKind::kReserved, [&] {
        // a[0] is the slot number, a[1] to a[3] its arguments. A slot without a result, or a
        // number not listed here, leaves 0 as the stored result.
        switch (a[0]) {
            case 1: m.Reserved1(); break;
            case 2: m.Reserved2(); break;
            case 6: m.Reserved6(a[1]); break;
            case 7: m.Reserved7(a[1]); break;
            case 8: result = m.Reserved8(); break;
            case 10: m.Reserved10(a[1]); break;
            case 11: result = m.Reserved11(a[1]) ? 1 : 0; break;
            case 12: m.Reserved12(a[1], a[2], a[3]); break;
            case 13: m.Reserved13(a[1]); break;
            case 15: result = m.Reserved15(a[1], a[2], a[3]) ? 1 : 0; break;
            case 17: m.Reserved17(); break;
            default: break;
        }
    });
    lastReserved_ = result;
}

}  // namespace host::validate
