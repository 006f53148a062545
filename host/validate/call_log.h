// The call recorder: keeps the most recent calls a check made, in order, so that a
// failing check can print the sequence that shows the fault. It is plain data of fixed
// size, so it can live in memory shared with a check running in a child process and
// still be read after that process died inside a plug-in call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/validate/call.h"

namespace host::validate {

class CallLog {
public:
    static constexpr size_t kCapacity = 4096;

    void Clear() { total_ = 0; }
    void Record(const Call& call) { calls_[total_++ % kCapacity] = call; }

    uint64_t Total() const { return total_; }
    // The calls still held, oldest first: at most kCapacity.
    size_t Held() const { return total_ < kCapacity ? static_cast<size_t>(total_) : kCapacity; }
    // i counts from the oldest call still held.
    const Call& Held(size_t i) const { return calls_[(total_ - Held() + i) % kCapacity]; }

    // The last maxCalls calls, one a line, each numbered by its place in the whole
    // sequence; says how many earlier ones are left out.
    std::string Format(size_t maxCalls, const machines::PluginDescriptor* descriptor) const;
    // The same calls as "#12 m0 Render(...)", one an entry, without the note of what is
    // left out.
    std::vector<std::string> Lines(size_t maxCalls,
                                   const machines::PluginDescriptor* descriptor) const;

private:
    uint64_t total_ = 0;
    Call calls_[kCapacity];
};

}  // namespace host::validate
