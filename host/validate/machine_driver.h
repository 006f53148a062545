// One machine as the battery drives it: every call goes through the operation table,
// is written to the call log first, and runs with the allocation counter armed, so that
// each kind of call has its own heap figures. Render calls get fresh guarded buffers.
#pragma once

#include <array>
#include <cstdint>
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

class DrivenMachine {
public:
    // Calls CreateMachine (logged as machine id) and, when host is given, stores it.
    DrivenMachine(const ValidationTarget& target, CallLog& log, uint16_t id = 0,
                  machines::HostServices* host = nullptr);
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

    const FormatOutcome& LastFormat() const { return lastFormat_; }
    // Result of the last reserved slot that returns one (0 or 1 for the bool slots).
    int32_t LastReservedResult() const { return lastReserved_; }

    // Heap and lock traffic by kind of call, CreateMachine and Destroy included.
    const TrafficCount& Traffic(CallKind kind) const { return traffic_[static_cast<size_t>(kind)]; }
    // Blocks the machine holds: all it obtained minus all it returned.
    int64_t BlocksHeld() const;

private:
    void Render(const Call& call);
    void Format(const Call& call);
    void Reserved(const Call& call);

    CallLog& log_;
    uint16_t id_;
    machines::Machine* machine_ = nullptr;
    RenderBuffers buffers_;
    SignalStats lastRender_;
    bool lastGuardsIntact_ = true;
    FormatOutcome lastFormat_;
    int32_t lastReserved_ = 0;
    std::array<TrafficCount, 9> traffic_{};
};

}  // namespace host::validate
