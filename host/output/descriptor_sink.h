// Bytes from libsndfile to a descriptor, for the types whose own writing loses errors
// or stamps the time. libsndfile's MP3 encoder ignores a failed write, so this sink
// keeps the first error for the writer to report; and libsndfile gives every RF64 file
// of float samples a PEAK chunk carrying the time of writing, which this sink can write
// as 0 so that the same song gives the same bytes.
#pragma once

#include <cstdint>

#include "host/output/audio_file.h"

namespace host {

class DescriptorSink : public ByteSink {
public:
    enum class PeakTime { kAsGiven, kZero };

    // Writes to descriptor, which stays open; a pipe is written straight on.
    DescriptorSink(int descriptor, PeakTime peakTime);

    int64_t Write(const void* data, int64_t size) override;
    // Fails on a pipe, except for the place it is at.
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    int64_t Length() override;
    int WriteError() const override { return writeError_; }

private:
    int descriptor_;
    PeakTime peakTime_;
    bool seekable_;
    int64_t written_ = 0;  // where a pipe is
    int writeError_ = 0;
};

}  // namespace host
