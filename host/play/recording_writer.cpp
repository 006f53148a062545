/*
 * Push interleaves frames into a queue on the caller's thread, and Run drains that queue into the
 * file on the writer thread. Both work on one Shared block, whose outcome leaves kWriting at most
 * once and tells either side to stop. Keep announces the end of the frames, waits in AwaitEnd,
 * then returns the statistics or throws the reason. Destruction without Keep takes the same wait
 * but asks Run to drop the file.
 */
#include "recording_writer.h"

#include <fmt/core.h>

#include <algorithm>

#include "interface/contract.h"

namespace host::play {
namespace {

constexpr size_t kChannels = FrameRing::kChannels;
// Frames the writer thread hands the file at a time, and Push interleaves at a time.
constexpr size_t kPortionFrames = 4096;
// How long the writer thread sleeps when the queue is empty: the render thread hands
// on what was heard every few milliseconds.
constexpr auto kIdleNap = std::chrono::milliseconds(5);

// Moves outcome from writing to failure, unless it has already ended another way.
template <typename Outcome>
void FailWith(std::atomic<Outcome>& outcome, Outcome failure) {
    Outcome writing = Outcome::kWriting;
    // The exchange succeeds only from kWriting, so the first ending stands: a recording already
    // marked kBehind stays so when a write error follows.
    outcome.compare_exchange_strong(writing, failure, std::memory_order_acq_rel);
}

}  // namespace

RecordingWriter::Shared::Shared(std::unique_ptr<File> writtenTo, size_t capacityFrames)
    : file(std::move(writtenTo)), queue(capacityFrames) {}

RecordingWriter::RecordingWriter(std::unique_ptr<File> file, std::string name,
                                 size_t capacityFrames, std::chrono::nanoseconds patience)
    : name_(std::move(name)),
      capacityFrames_(capacityFrames),
      patience_(patience),
      shared_(std::make_shared<Shared>(std::move(file), capacityFrames)),
      interleaved_(kPortionFrames * kChannels) {
    // The thread captures its own shared pointer and not this, so it can go on after being
    // detached and the writer destroyed.
    thread_ = std::thread([shared = shared_] { Run(*shared); });
}

RecordingWriter::~RecordingWriter() {
    // After Keep the thread is already joined or detached, and nothing is left to do.
    if (!thread_.joinable()) return;
    // Run looks at this flag between portions, so a write under way has to return first; AwaitEnd
    // bounds that wait by the patience.
    shared_->dropping.store(true, std::memory_order_release);
    AwaitEnd();
}

void RecordingWriter::Push(const float* left, const float* right, int32_t count) {
    Shared& shared = *shared_;
    if (shared.outcome.load(std::memory_order_relaxed) != Outcome::kWriting) return;
    const auto frames = static_cast<size_t>(count);
    // Room for the whole call is checked before anything is queued, so a block goes in complete or
    // not at all. The writer thread only takes frames out, so the room cannot shrink during the
    // loop below.
    if (shared.queue.FreeFrames() < frames) {
        FailWith(shared.outcome, Outcome::kBehind);
        return;
    }
    for (size_t done = 0; done < frames;) {
        // For example, 10000 frames go in as 4096, 4096 and 1808, which keeps interleaved_ at its
        // fixed size.
        const size_t portion = std::min(kPortionFrames, frames - done);
        for (size_t i = 0; i < portion; ++i) {
            interleaved_[i * kChannels] = left[done + i];
            interleaved_[i * kChannels + 1] = right[done + i];
        }
        shared.queue.Write(interleaved_.data(), portion);
        done += portion;
    }
}

bool RecordingWriter::Failed() const {
    const Outcome outcome = shared_->outcome.load(std::memory_order_acquire);
    return outcome != Outcome::kWriting && outcome != Outcome::kKept;
}

void RecordingWriter::Run(Shared& shared) {
    std::vector<float> interleaved(kPortionFrames * kChannels), left(kPortionFrames),
        right(kPortionFrames);
    try {
        while (shared.outcome.load(std::memory_order_acquire) == Outcome::kWriting &&
               !shared.dropping.load(std::memory_order_acquire)) {
            // Read before the queue: whatever came before the last frame is in it then.
            const bool last = shared.finishing.load(std::memory_order_acquire);
            const size_t got = shared.queue.Read(interleaved.data(), kPortionFrames);
            if (got > 0) {
                for (size_t i = 0; i < got; ++i) {
                    left[i] = interleaved[i * kChannels];
                    right[i] = interleaved[i * kChannels + 1];
                }
                shared.file->Write(left.data(), right.data(), static_cast<int32_t>(got));
                // AwaitEnd watches this count to tell a slow file from a stuck one.
                shared.written.fetch_add(got, std::memory_order_release);
            } else if (last) {
                // Reached only with the queue empty after the end was announced. The statistics
                // are stored before the outcome, whose release makes them visible to Keep.
                shared.statistics = shared.file->Keep();
                FailWith(shared.outcome, Outcome::kKept);
            } else {
                std::this_thread::sleep_for(kIdleNap);
            }
        }
    } catch (const std::exception& error) {
        // The text must be in place before the outcome changes, because Failure reads it once it
        // sees kWriteError.
        shared.writeError = error.what();
        FailWith(shared.outcome, Outcome::kWriteError);
    } catch (...) {
        shared.writeError = "unknown error";
        FailWith(shared.outcome, Outcome::kWriteError);
    }
    // Unless kept, the file goes unfinished: a temporary file is removed.
    if (shared.outcome.load(std::memory_order_acquire) != Outcome::kKept) shared.file.reset();
    // Stored last, so whoever sees it knows the thread no longer touches the file.
    shared.ended.store(true, std::memory_order_release);
}

bool RecordingWriter::AwaitEnd() {
    const Shared& shared = *shared_;
    uint64_t written = shared.written.load(std::memory_order_acquire);
    auto progress = std::chrono::steady_clock::now();
    while (!shared.ended.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(kIdleNap);
        const uint64_t now = shared.written.load(std::memory_order_acquire);
        if (now != written) {
            // Progress restarts the clock, so the patience limits a single pause and not the whole
            // wait: with 2 s, a file taking a portion every 1.5 s is waited for to the end.
            // Finishing the file adds nothing to the count and must fit within one patience.
            written = now;
            progress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - progress > patience_) {
            thread_.detach();
            return false;
        }
    }
    thread_.join();
    return true;
}

AudioStatistics RecordingWriter::Keep() {
    Shared& shared = *shared_;
    // The release pairs with Run's acquire, so frames pushed before this are seen in the queue; no
    // Push may follow.
    shared.finishing.store(true, std::memory_order_release);
    // Changes the outcome only if it is still kWriting, so an earlier reason for the failure is
    // the one reported.
    if (!AwaitEnd()) FailWith(shared.outcome, Outcome::kStalled);
    const Outcome outcome = shared.outcome.load(std::memory_order_acquire);
    if (outcome != Outcome::kKept) throw RecordingError(Failure(outcome));
    return shared.statistics;
}

std::string RecordingWriter::Failure(Outcome outcome) const {
    const double patience = std::chrono::duration<double>(patience_).count();
    switch (outcome) {
        case Outcome::kBehind:
            // Gives the queue's length in seconds: a capacity of ten times kSampleRate reads as
            // 10.0 s.
            return fmt::format(
                "recording to '{}' failed: it was written slower than it played, until it fell "
                "{:.1f} s behind",
                name_, static_cast<double>(capacityFrames_) / machines::kSampleRate);
        case Outcome::kWriteError:
            return fmt::format("recording to '{}' failed: {}", name_, shared_->writeError);
        case Outcome::kStalled:
            return fmt::format("recording to '{}' failed: nothing could be written for {:.1f} s",
                               name_, patience);
        default: return fmt::format("recording to '{}' failed", name_);
    }
}

}  // namespace host::play
