// MIDI messages, decoded, on their way from the MIDI thread to the render thread: a
// fixed ring with one writer and one reader, neither of which waits, locks or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "live/midi_message.h"

namespace host::play {

using live::MidiMessage;

class MidiQueue {
public:
    static constexpr size_t kCapacity = 1024;  // messages; a keyboard sends far fewer per block

    // Writer: false when the queue is full and the message is dropped.
    bool Push(const MidiMessage& message) {
        const uint64_t written = written_.load(std::memory_order_relaxed);
        if (written - read_.load(std::memory_order_acquire) == kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        messages_[written % kCapacity] = message;
        written_.store(written + 1, std::memory_order_release);
        return true;
    }

    // Reader: the oldest message into message, or false when there is none.
    bool Pop(MidiMessage& message) {
        const uint64_t read = read_.load(std::memory_order_relaxed);
        if (read == written_.load(std::memory_order_acquire)) return false;
        message = messages_[read % kCapacity];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }

    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::array<MidiMessage, kCapacity> messages_{};
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace host::play
