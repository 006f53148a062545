#include "host/validate/machine_driver.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace host::validate {
namespace {

// Storage of machines destroyed with flags 0: the library still owns it and only the
// library may return it, so the host keeps it referenced instead of leaking it.
void KeepStorage(void* storage) {
    static std::mutex mutex;
    static std::vector<void*> kept;
    std::lock_guard lock(mutex);
    kept.push_back(storage);
}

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

constexpr unsigned char kTextMark = 0xA5;

}  // namespace

int32_t RecordingHost::ShowMessage(const char* shownText, const char* shownCaption, int32_t flags) {
    ++calls;
    lastFlags = flags;
    textNull = shownText == nullptr;
    captionNull = shownCaption == nullptr;
    CopyText(text, sizeof text, shownText);
    CopyText(caption, sizeof caption, shownCaption);
    return 0;
}

DrivenMachine::DrivenMachine(const ValidationTarget& target, CallLog& log, uint16_t id,
                             machines::HostServices* host)
    : log_(log), id_(id) {
    log_.Record(Call::Create(id_));
    TrafficScope scope;
    machine_ = target.createMachine();
    traffic_[static_cast<size_t>(CallKind::kCreate)] += scope.Stop();
    if (machine_ != nullptr && host != nullptr) machine_->host = host;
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

int64_t DrivenMachine::BlocksHeld() const {
    int64_t held = 0;
    for (const TrafficCount& count : traffic_) {
        held += static_cast<int64_t>(count.allocations) - static_cast<int64_t>(count.frees);
    }
    return held;
}

void DrivenMachine::Play(const Call& original) {
    Call call = original;
    call.machine = id_;
    if (machine_ == nullptr) return;
    if (call.kind == CallKind::kRender) return Render(call);
    if (call.kind == CallKind::kFormatValue) return Format(call);
    if (call.kind == CallKind::kReserved) return Reserved(call);

    log_.Record(call);
    const int32_t* a = call.args;
    TrafficScope scope;
    switch (call.kind) {
        case CallKind::kDestroy: {
            machines::Machine* machine = machine_;
            machine_ = nullptr;
            machine->Destroy(a[0]);
            traffic_[static_cast<size_t>(call.kind)] += scope.Stop();
            if ((a[0] & 1) == 0) KeepStorage(machine);
            return;
        }
        case CallKind::kParameterChanged: machine_->ParameterChanged(a[0], a[1]); break;
        case CallKind::kStopAll: machine_->StopAll(); break;
        case CallKind::kPatternRow: machine_->PatternRow(a[0], a[1], a[2], a[3], a[4]); break;
        case CallKind::kShowCommand: machine_->ShowCommand(); break;
        default: break;
    }
    traffic_[static_cast<size_t>(call.kind)] += scope.Stop();
}

void DrivenMachine::Render(const Call& call) {
    buffers_.Prepare(call.SampleCount(), call.Input(), call.InputSeed());
    float* left = buffers_.LeftData();
    float* right = call.SameBuffer() ? left : buffers_.RightData();
    log_.Record(call);
    {
        TrafficScope scope;
        machine_->Render(left, right, call.SampleCount(), call.TrackCount());
        traffic_[static_cast<size_t>(CallKind::kRender)] += scope.Stop();
    }
    lastGuardsIntact_ = buffers_.GuardsIntact();
    const RenderBuffers& done = buffers_;
    lastRender_ = Measure(done.Left(), call.SameBuffer() ? done.Left() : done.Right());
}

void DrivenMachine::Format(const Call& call) {
    unsigned char buffer[FormatOutcome::kBufferSize];
    std::memset(buffer, kTextMark, sizeof buffer);
    log_.Record(call);
    bool returned;
    {
        TrafficScope scope;
        returned =
            machine_->FormatValue(reinterpret_cast<char*>(buffer), call.args[0], call.args[1]);
        traffic_[static_cast<size_t>(CallKind::kFormatValue)] += scope.Stop();
    }
    FormatOutcome outcome;
    outcome.returned = returned;
    const unsigned char* const first = buffer;
    const unsigned char* const last = buffer + sizeof buffer;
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
    {
        TrafficScope scope;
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
        traffic_[static_cast<size_t>(CallKind::kReserved)] += scope.Stop();
    }
    lastReserved_ = result;
}

}  // namespace host::validate
