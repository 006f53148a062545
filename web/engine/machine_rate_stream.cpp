#include "web/engine/machine_rate_stream.h"

#include <algorithm>

namespace web {

MachineRateStream::MachineRateStream(machines::Machine& machine, live::MidiVoices* midi)
    // The latency, and room for the block rendered while a portion is taken.
    : renderer_(machine, midi), fifo_(3 * static_cast<size_t>(renderer_.BlockLength())) {
    fifo_.PushSilence(Latency());
}

bool MachineRateStream::Push(uint32_t offset, const live::LiveEvent& event) {
    live::LiveEvent timed = event;
    timed.frame = frame_ + offset;
    return renderer_.Push(timed);
}

void MachineRateStream::Produce(float* left, float* right, uint32_t count) {
    // In portions of at most a block, as the live stream takes them.
    const auto portionMax = static_cast<uint32_t>(renderer_.BlockLength());
    while (count > 0) {
        const uint32_t portion = std::min(count, portionMax);
        renderer_.RenderUntil(frame_ + portion, *this);
        const size_t taken = fifo_.Pop(left, right, portion);
        std::fill(left + taken, left + portion, 0.0f);
        std::fill(right + taken, right + portion, 0.0f);
        frame_ += portion;
        left += portion;
        right += portion;
        count -= portion;
    }
}

void MachineRateStream::Accept(const float* left, const float* right, int32_t count) {
    fifo_.Push(left, right, static_cast<size_t>(count));
}

}  // namespace web
