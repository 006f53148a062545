// Bytes from libsndfile to a descriptor, for the types whose own writing loses errors,
// stamps the time, needs its header mended or goes back to its header. libsndfile's MP3
// encoder ignores a failed write, so this sink keeps the first error for the writer to
// report; libsndfile gives every RF64 file of float samples a PEAK chunk carrying the
// time of writing, which this sink can write as 0 so that the same song gives the same
// bytes; a float WAV's header gets its standard format chunk (see wav_header.h); and
// into a stream, which only moves forward, what a type writes back over its header when
// finished is dropped, so that the stream stays the file it was as written.
#pragma once

#include <cstdint>
#include <vector>

#include "host/output/audio_file.h"

namespace host {

class DescriptorSink : public ByteSink {
public:
    // What is changed in a header on its way out.
    struct HeaderEdits {
        bool zeroPeakTime = false;
        bool standardFloatFormat = false;
    };
    // kHeld keeps everything written in memory until Release, where it can be rewritten:
    // a stream's header made with the sizes of the whole file before it is sent.
    enum class Start { kAtOnce, kHeld };

    // Writes to descriptor, which stays open; a pipe is written straight on.
    DescriptorSink(int descriptor, HeaderEdits edits, Start start = Start::kAtOnce);

    // While held: the length libsndfile reads, so that a header it writes now counts
    // the bytes still to come.
    void PresumeLength(int64_t length) { presumedLength_ = length; }
    // What is held, up to the place written to last, to be put right before Release.
    std::vector<unsigned char>& HeldBytes();
    // Passes on what is held, up to the place written to last, and writes straight on.
    void Release();

    int64_t Write(const void* data, int64_t size) override;
    // On a pipe, any other place than the end fails, and what is written there until
    // the next seek to the end is dropped.
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    int64_t Length() override;
    int WriteError() const override { return writeError_; }

private:
    int64_t PassOn(const unsigned char* bytes, int64_t size);

    int descriptor_;
    HeaderEdits edits_;
    bool seekable_;
    bool held_;
    std::vector<unsigned char> heldBytes_;
    int64_t heldPosition_ = 0;
    int64_t presumedLength_ = -1;
    bool elsewhere_ = false;  // a pipe's writer sought a place already passed on
    int64_t written_ = 0;     // where a pipe is
    int writeError_ = 0;
};

}  // namespace host
