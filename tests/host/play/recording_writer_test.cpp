// The recording's writer thread: the file gets every frame pushed, in order, and is kept
// only when asked; a file that blocks never holds up Push, and the recording then fails
// as fallen behind, within the patience; a file that throws fails it with its message;
// a file never kept is dropped.
#include "host/play/recording_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace host::play {
namespace {

using std::chrono::milliseconds;

constexpr size_t kCapacity = 8192;  // frames, 0.19 s
constexpr auto kPatience = milliseconds(200);

// What happened to a file, shared with the writer thread, which may outlive the test's
// own reference to the writer.
struct Journal {
    std::mutex mutex;
    std::vector<float> frames;  // left, right interleaved
    bool kept = false;
    bool gone = false;
    // While set, Write waits (a FIFO nobody reads).
    std::atomic<bool> blocked{false};
    std::atomic<bool> blockedWriteBegan{false};
    bool throws = false;
};

class JournalFile : public RecordingWriter::File {
public:
    explicit JournalFile(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    ~JournalFile() override {
        const std::lock_guard<std::mutex> lock(journal_->mutex);
        journal_->gone = true;
    }
    void Write(const float* left, const float* right, int32_t count) override {
        if (journal_->blocked.load()) {
            journal_->blockedWriteBegan.store(true);
            while (journal_->blocked.load()) std::this_thread::sleep_for(milliseconds(1));
        }
        const std::lock_guard<std::mutex> lock(journal_->mutex);
        if (journal_->throws) throw AudioFileError("the disk is full");
        for (int32_t i = 0; i < count; ++i) {
            journal_->frames.push_back(left[i]);
            journal_->frames.push_back(right[i]);
        }
    }
    AudioStatistics Keep() override {
        const std::lock_guard<std::mutex> lock(journal_->mutex);
        journal_->kept = true;
        AudioStatistics statistics;
        statistics.frames = static_cast<int64_t>(journal_->frames.size() / 2);
        return statistics;
    }

private:
    std::shared_ptr<Journal> journal_;
};

// count frames, left n and right -n for the nth frame from first on.
void PushCounting(RecordingWriter& writer, int first, int count) {
    std::vector<float> left, right;
    for (int i = first; i < first + count; ++i) {
        left.push_back(static_cast<float>(i));
        right.push_back(static_cast<float>(-i));
    }
    writer.Push(left.data(), right.data(), count);
}

TEST(RecordingWriter, TheFileGetsEveryFramePushedInOrderAndIsKept) {
    const auto journal = std::make_shared<Journal>();
    // Room for all of it, however late the writer thread runs.
    RecordingWriter writer(std::make_unique<JournalFile>(journal), "take.wav", 1 << 16, kPatience);
    // Portions of every size, one above the size the writer thread hands the file: split
    // on the way in and on the way out.
    int pushed = 0;
    for (int round = 0; round < 3; ++round) {
        for (const int count : {1, 999, 300, 5000, 700}) {
            PushCounting(writer, pushed, count);
            pushed += count;
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    EXPECT_FALSE(writer.Failed());
    EXPECT_EQ(writer.Keep().frames, pushed);
    const std::lock_guard<std::mutex> lock(journal->mutex);
    EXPECT_TRUE(journal->kept);
    ASSERT_EQ(journal->frames.size(), static_cast<size_t>(2 * pushed));
    for (int i = 0; i < pushed; ++i) {
        ASSERT_EQ(journal->frames[2 * static_cast<size_t>(i)], static_cast<float>(i));
        ASSERT_EQ(journal->frames[2 * static_cast<size_t>(i) + 1], static_cast<float>(-i));
    }
}

TEST(RecordingWriter, AFileThatBlocksFailsTheRecordingWithoutHoldingUpPush) {
    const auto journal = std::make_shared<Journal>();
    journal->blocked.store(true);
    {
        RecordingWriter writer(std::make_unique<JournalFile>(journal), "take.flac", kCapacity,
                               kPatience);
        PushCounting(writer, 0, 10);
        while (!journal->blockedWriteBegan.load()) std::this_thread::sleep_for(milliseconds(1));
        // The queue fills, then overflows: nothing waits.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 21; ++i) PushCounting(writer, 10 + 400 * i, 400);
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(100));
        EXPECT_TRUE(writer.Failed());
        try {
            writer.Keep();
            ADD_FAILURE() << "kept a recording that fell behind";
        } catch (const RecordingError& error) {
            EXPECT_STREQ(error.what(),
                         "recording to 'take.flac' failed: it was written slower than it played, "
                         "until it fell 0.2 s behind");
        }
    }
    // The write still waits; once it returns, the thread drops the file unkept.
    {
        const std::lock_guard<std::mutex> lock(journal->mutex);
        EXPECT_FALSE(journal->gone);
    }
    journal->blocked.store(false);
    for (int tries = 0; tries < 1000; ++tries) {
        {
            const std::lock_guard<std::mutex> lock(journal->mutex);
            if (journal->gone) break;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    const std::lock_guard<std::mutex> lock(journal->mutex);
    EXPECT_TRUE(journal->gone);
    EXPECT_FALSE(journal->kept);
}

TEST(RecordingWriter, AWriteErrorFailsTheRecordingWithItsMessage) {
    const auto journal = std::make_shared<Journal>();
    journal->throws = true;
    RecordingWriter writer(std::make_unique<JournalFile>(journal), "take.wav", kCapacity,
                           kPatience);
    PushCounting(writer, 0, 10);
    try {
        writer.Keep();
        ADD_FAILURE() << "kept a recording whose write failed";
    } catch (const RecordingError& error) {
        EXPECT_STREQ(error.what(), "recording to 'take.wav' failed: the disk is full");
    }
    const std::lock_guard<std::mutex> lock(journal->mutex);
    EXPECT_FALSE(journal->kept);
    EXPECT_TRUE(journal->gone);
}

TEST(RecordingWriter, ARecordingNeverKeptIsDropped) {
    const auto journal = std::make_shared<Journal>();
    {
        RecordingWriter writer(std::make_unique<JournalFile>(journal), "take.wav", kCapacity,
                               kPatience);
        PushCounting(writer, 0, 10);
    }
    const std::lock_guard<std::mutex> lock(journal->mutex);
    EXPECT_FALSE(journal->kept);
    EXPECT_TRUE(journal->gone);
}

}  // namespace
}  // namespace host::play
