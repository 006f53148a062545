// One machine as the battery drives it: every call goes through the operation table,
// is written to the call log first, and runs with the allocation counter armed, so that
// each kind of call has its own heap figures. Render calls get fresh guarded buffers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/validate/call.h"
#include "host/validate/call_log.h"
#include "host/validate/render_buffers.h"
#include "host/validate/target.h"
#include "host/validate/traffic_counter.h"
#include "interface/machine.h"

namespace host::validate {

// Host services that remember what the machine showed, without allocating.
class RecordingHost final : public machines::HostServices {
public:
    int32_t ShowMessage(const char* text, const char* caption, int32_t flags) override;

    int calls = 0;
    int32_t lastFlags = 0;
    bool textNull = false;
    bool captionNull = false;
    char text[4096] = {};
    char caption[256] = {};
};

// What a FormatValue call did to the host's text buffer.
struct FormatOutcome {
    static constexpr size_t kBufferSize = 256;
    bool returned = false;
    bool terminated = false;  // a NUL lies inside the buffer
    bool touched = false;     // any byte changed
    bool beyondText = false;  // a byte after the text's NUL changed
    std::string text;         // up to the NUL
};

// A change a plug-in call made to the calling thread's floating-point control (rounding
// mode, flush-to-zero, denormals-are-zero, exception masks, x87 precision) and did not
// undo. The driver puts the control back after it, so that the host's own arithmetic
// and the next calls run as before.
struct FloatingPointChange {
    CallKind kind = CallKind::kCreate;
    std::string what;  // "flush-to-zero and denormals-are-zero on", ...
};

class DrivenMachine {
public:
    // Calls CreateMachine (logged as machine id) and, when host is given, stores it.
    // With heapFill from 0 to 255, every heap block the machine obtains while one of
    // its calls runs starts filled with that byte (calloc's blocks stay zero), so that
    // twins made from differently filled heaps show any use of memory never set.
    DrivenMachine(const ValidationTarget& target, CallLog& log, uint16_t id = 0,
                  RecordingHost* host = nullptr, int heapFill = -1);
    // Destroy(1), unless the machine is gone already.
    ~DrivenMachine();
    DrivenMachine(const DrivenMachine&) = delete;
    DrivenMachine& operator=(const DrivenMachine&) = delete;

    bool Created() const { return machine_ != nullptr; }
    machines::Machine* Get() const { return machine_; }

    // Any call but CreateMachine; Destroy ends the machine (with flags 0 its storage is
    // kept by the driver, as the host cannot return it).
    void Play(const Call& call);
    void Play(std::span<const Call> calls) {
        for (const Call& call : calls) Play(call);
    }

    // The buffers of the last Render call, and what they held afterwards.
    std::span<const float> Left() const { return buffers_.Left(); }
    std::span<const float> Right() const { return buffers_.Right(); }
    const SignalStats& LastRender() const { return lastRender_; }
    bool LastGuardsIntact() const { return lastGuardsIntact_; }
    // The guard samples of each Render call come from this base and the number of the
    // call: twins with different bases show a machine whose output depends on them.
    void SetGuardBase(uint32_t base) { guardBase_ = base; }

    const FormatOutcome& LastFormat() const { return lastFormat_; }
    // Result of the last reserved slot that returns one (0 or 1 for the bool slots).
    int32_t LastReservedResult() const { return lastReserved_; }

    // Heap and lock traffic by kind of call, CreateMachine and Destroy included.
    const TrafficCount& Traffic(CallKind kind) const { return traffic_[static_cast<size_t>(kind)]; }
    // Blocks the machine holds: all it obtained minus all it returned.
    int64_t BlocksHeld() const;

    // The first call that left the floating-point control changed, if any.
    const std::optional<FloatingPointChange>& FloatingPointChanged() const { return fpChange_; }
    // Messages the machine showed through the host, by kind of call (with a host only).
    int Messages(CallKind kind) const { return messages_[static_cast<size_t>(kind)]; }
    // The first call after which the machine's host field no longer held the host's
    // pointer, if any.
    const std::optional<CallKind>& HostFieldChanged() const { return hostFieldChange_; }

private:
    void Render(const Call& call);
    void Format(const Call& call);
    void Reserved(const Call& call);
    // Runs one call of the plug-in with everything the driver watches armed.
    template <typename Body>
    void Observe(CallKind kind, Body&& body);

    CallLog& log_;
    uint16_t id_;
    RecordingHost* host_;
    int heapFill_;
    machines::Machine* machine_ = nullptr;
    RenderBuffers buffers_;
    uint32_t guardBase_ = 0;
    uint32_t renders_ = 0;
    SignalStats lastRender_;
    bool lastGuardsIntact_ = true;
    FormatOutcome lastFormat_;
    int32_t lastReserved_ = 0;
    std::array<TrafficCount, 9> traffic_{};
    std::array<int, 9> messages_{};
    std::optional<FloatingPointChange> fpChange_;
    std::optional<CallKind> hostFieldChange_;
};

}  // namespace host::validate
