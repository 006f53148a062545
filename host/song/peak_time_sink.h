// RF64 files that come out the same every time. libsndfile always gives an RF64 file
// of float samples a PEAK chunk, which carries the time of writing; this sink passes
// everything on to a descriptor but writes that time as 0.
#pragma once

#include <cstdint>

#include "host/song/audio_file.h"

namespace host {

class PeakTimeSink : public ByteSink {
public:
    // Writes to descriptor, which stays open and must be seekable.
    explicit PeakTimeSink(int descriptor) : descriptor_(descriptor) {}

    int64_t Write(const void* data, int64_t size) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    int64_t Length() override;

private:
    int descriptor_;
};

}  // namespace host
