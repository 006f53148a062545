// The recording's file, written on a thread of its own: a slow disk or a slow reader
// of a FIFO holds up that thread, never the render thread and so never what is heard.
// What was heard waits in a bounded queue, allocated once; when the file falls so far
// behind that the queue is full, the recording fails and playback goes on without it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame_ring.h"
#include "host/output/audio_file.h"

namespace host::play {

class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RecordingWriter {
public:
    // Where the frames end up. Called on the writer thread only; may throw.
    class File {
    public:
        virtual ~File() = default;
        // count frames in the host's scale, as heard.
        virtual void Write(const float* left, const float* right, int32_t count) = 0;
        // Finishes the file and makes it the output.
        virtual AudioStatistics Keep() = 0;
    };

    // Up to capacityFrames frames may wait for file; name is the recording's as the user
    // gave it, for messages. A file that takes nothing for patience is given up.
    RecordingWriter(std::unique_ptr<File> file, std::string name, size_t capacityFrames,
                    std::chrono::nanoseconds patience);
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    // Unless kept, the file is dropped unfinished (a temporary file removed).
    ~RecordingWriter();

    // One thread at a time (the render thread, then the one that stops it): queues
    // count frames. Never waits, locks or allocates; frames that do not fit make the
    // recording fail.
    void Push(const float* left, const float* right, int32_t count);

    // Any thread: whether the recording failed (fallen behind, or a write error).
    bool Failed() const;

    // Waits for the file to take what is queued, finishes it and returns what was
    // written. Throws RecordingError with the reason when the recording failed, or when
    // the file takes nothing for the patience (a FIFO nobody reads): the writer thread
    // is then left to itself, and drops the file once its write returns.
    AudioStatistics Keep();

private:
    enum class Outcome { kWriting, kBehind, kWriteError, kStalled, kKept };
    // What the writer thread and the others share; the writer thread holds it too, so
    // that a thread left waiting on a write outlives this.
    struct Shared {
        Shared(std::unique_ptr<File> writtenTo, size_t capacityFrames);
        std::unique_ptr<File> file;
        FrameRing queue;
        std::atomic<bool> finishing{false};  // no more frames come: write the rest, keep
        std::atomic<bool> dropping{false};   // stop at once, keep nothing
        std::atomic<Outcome> outcome{Outcome::kWriting};
        std::atomic<uint64_t> written{0};  // frames the file took
        std::atomic<bool> ended{false};    // the thread is done with the file
        std::string writeError;            // set before outcome becomes kWriteError
        AudioStatistics statistics;        // set before outcome becomes kKept
    };
    static void Run(Shared& shared);
    // Waits for the writer thread to end, as long as the file keeps taking frames
    // within the patience; leaves it to itself otherwise. Returns whether it ended.
    bool AwaitEnd();
    // Why the recording failed, for outcome.
    std::string Failure(Outcome outcome) const;

    std::string name_;
    size_t capacityFrames_;
    std::chrono::nanoseconds patience_;
    std::shared_ptr<Shared> shared_;
    std::vector<float> interleaved_;  // Push's frames as the queue takes them
    std::thread thread_;
};

}  // namespace host::play
