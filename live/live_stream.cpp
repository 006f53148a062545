#include "live_stream.h"

#include <algorithm>
#include <cmath>

namespace live {

LiveStream::LiveStream(machines::Machine& machine, MidiVoices* midi, int32_t blockLength)
    : renderer_(machine, midi, blockLength) {}

bool LiveStream::Open(double hostRate) {
    hostRate_ = hostRate;
    const auto block = static_cast<size_t>(renderer_.BlockLength());
    resampling_ = hostRate != machines::kSampleRate;
    size_t latency = block;
    if (resampling_) {
        if (!resampler_.Open(machines::kSampleRate, hostRate, block)) return false;
        // When the host has asked for frames up to H, the blocks rendered reach to
        // within a block less a frame of the machine frame nearest H, so to within a
        // block less half a frame of H; the output is in time with them, but for what
        // the converter holds back. That much silence ahead of it, and the host never
        // waits.
        latency = static_cast<size_t>(
                      std::ceil((static_cast<double>(block) - 0.5) * resampler_.Ratio())) +
                  resampler_.HeldBack();
        convertedCapacity_ = resampler_.OutputCapacity(block);
        converted_ = std::make_unique<float[]>(2 * convertedCapacity_);
    }
    latency_ = static_cast<uint32_t>(latency);
    // The latency, plus a block's output and what Produce adds before it takes.
    fifo_ = std::make_unique<StereoFifo>(latency + 2 * (convertedCapacity_ + block) + 64);
    fifo_->PushSilence(latency);
    return true;
}

int64_t LiveStream::MachineFrame(int64_t hostFrame) const {
    if (!resampling_) return hostFrame;
    // The nearest, so that an event sounds at most half a machine frame away from the
    // latency after it, on either side.
    return static_cast<int64_t>(
        std::floor(static_cast<double>(hostFrame) * machines::kSampleRate / hostRate_ + 0.5));
}

bool LiveStream::Push(uint32_t offset, const LiveEvent& event) {
    LiveEvent timed = event;
    timed.frame = MachineFrame(hostFrame_ + offset);
    return renderer_.Push(timed);
}

void LiveStream::Produce(float* left, float* right, uint32_t count) {
    // In portions of at most a block, so that the store between blocks and host stays
    // small whatever the host asks for.
    const auto portionMax = static_cast<uint32_t>(renderer_.BlockLength());
    while (count > 0) {
        const uint32_t portion = std::min(count, portionMax);
        renderer_.RenderUntil(MachineFrame(hostFrame_ + portion), *this);
        const size_t taken = fifo_->Pop(left, right, portion);
        if (taken < portion) {
            std::fill(left + taken, left + portion, 0.0f);
            std::fill(right + taken, right + portion, 0.0f);
            shortfall_ += portion - taken;
        }
        hostFrame_ += portion;
        left += portion;
        right += portion;
        count -= portion;
    }
}

void LiveStream::Accept(const float* left, const float* right, int32_t count) {
    if (!resampling_) {
        fifo_->Push(left, right, static_cast<size_t>(count));
        return;
    }
    float* outLeft = converted_.get();
    float* outRight = outLeft + convertedCapacity_;
    const size_t made =
        resampler_.Process(left, right, static_cast<size_t>(count), outLeft, outRight);
    fifo_->Push(outLeft, outRight, made);
}

}  // namespace live
