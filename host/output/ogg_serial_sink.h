// Ogg streams that come out the same every time. libsndfile numbers each Ogg stream it
// writes from the clock; this sink gives every page one fixed stream number instead,
// with the page's checksum made anew, and passes the pages on to a descriptor.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>

#include "host/output/audio_file.h"

namespace host {

class OggSerialSink : public ByteSink {
public:
    // Writes to descriptor, which stays open and is never rewound.
    explicit OggSerialSink(int descriptor);
    OggSerialSink(const OggSerialSink&) = delete;
    OggSerialSink& operator=(const OggSerialSink&) = delete;
    ~OggSerialSink() override;

    int64_t Write(const void* data, int64_t size) override;
    // The stream only moves forward: any other place than the current one fails.
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return received_; }
    int64_t Length() override { return received_; }

    int WriteError() const override { return writeError_; }

private:
    bool PassOnPages();

    int descriptor_;
    ogg_sync_state sync_;
    int64_t received_ = 0;
    int writeError_ = 0;
};

}  // namespace host
