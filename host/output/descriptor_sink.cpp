/*
 * Passes libsndfile's bytes on to a descriptor, correcting header fields on the way and making a
 * stream that cannot seek look enough like a file. While held, bytes gather in memory, where they
 * can be overwritten; Release sends them, and later writes go out through PassOn directly. On a
 * stream, seeking away from the end causes writes to be swallowed until a seek returns there.
 */
#include "host/output/descriptor_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output/wav_header.h"

namespace host {
namespace {

// The headers lie within the first bytes of the file; the samples that follow are
// passed on untouched.
constexpr int64_t kHeaderBytes = 4096;
// A PEAK chunk: its tag, its size and its version, then the time stamp.
constexpr size_t kPeakTimeOffset = 12;

}  // namespace

DescriptorSink::DescriptorSink(int descriptor, HeaderEdits edits, Start start)
    : descriptor_(descriptor),
      edits_(edits),
      seekable_(::lseek(descriptor, 0, SEEK_CUR) >= 0),
      held_(start == Start::kHeld) {}

// Cuts the buffer at the current position, so leftovers of a longer earlier header are dropped.
std::vector<unsigned char>& DescriptorSink::HeldBytes() {
    heldBytes_.resize(static_cast<size_t>(heldPosition_));
    return heldBytes_;
}

void DescriptorSink::Release() {
    if (!held_) return;
    // Cleared before PassOn, whose Tell would otherwise give the held position instead of the
    // descriptor's, and the edits meant for offset 0 would be missed.
    held_ = false;
    HeldBytes();
    PassOn(heldBytes_.data(), static_cast<int64_t>(heldBytes_.size()));
    heldBytes_ = {};
}

int64_t DescriptorSink::Write(const void* data, int64_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (held_) {
        const size_t end = static_cast<size_t>(heldPosition_ + size);
        if (heldBytes_.size() < end) heldBytes_.resize(end);
        std::copy(bytes, bytes + size, heldBytes_.begin() + heldPosition_);
        heldPosition_ += size;
        return size;
    }
    // Claims success for bytes that are dropped, so libsndfile does not see an error.
    if (elsewhere_) return size;
    return PassOn(bytes, size);
}

int64_t DescriptorSink::PassOn(const unsigned char* bytes, int64_t size) {
    // After one failure nothing more is written, and the first errno is kept for WriteError.
    if (writeError_ != 0) return 0;
    std::vector<unsigned char> header;
    const int64_t at = Tell();
    if ((edits_.zeroPeakTime && at < kHeaderBytes) || (edits_.standardFloatFormat && at == 0)) {
        header.assign(bytes, bytes + size);
        if (edits_.zeroPeakTime) {
            // The bound keeps all 16 bytes, from the tag to the end of the time stamp, inside the
            // buffer.
            for (size_t peak = 0; peak + kPeakTimeOffset + 4 <= header.size(); ++peak) {
                if (std::memcmp(header.data() + peak, "PEAK", 4) == 0) {
                    std::memset(header.data() + peak + kPeakTimeOffset, 0, 4);
                }
            }
        }
        // libsndfile writes its header whole from the start of the file.
        if (edits_.standardFloatFormat && at == 0) StandardizeFloatFormat(header);
        bytes = header.data();
    }
    int64_t written = 0;
    // write may accept only part of the bytes, or be interrupted by a signal; both go round again.
    while (written < size) {
        const ssize_t step =
            ::write(descriptor_, bytes + written, static_cast<size_t>(size - written));
        if (step < 0) {
            if (errno == EINTR) continue;
            writeError_ = errno;
            break;
        }
        written += step;
    }
    written_ += written;
    return written;
}

int64_t DescriptorSink::Seek(int64_t offset, int whence) {
    if (held_) {
        const int64_t length = static_cast<int64_t>(heldBytes_.size());
        const int64_t to = whence == SEEK_SET   ? offset
                           : whence == SEEK_CUR ? heldPosition_ + offset
                                                : length + offset;
        if (to < 0) return -1;
        heldPosition_ = to;
        return to;
    }
    if (seekable_) return ::lseek(descriptor_, offset, whence);
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? written_ + offset : -1;
    // With 5000 bytes sent, a seek to 0 fails and diverts writes; a seek to 5000 ends that.
    elsewhere_ = to != written_;
    return elsewhere_ ? -1 : to;
}

int64_t DescriptorSink::Tell() {
    if (held_) return heldPosition_;
    return seekable_ ? ::lseek(descriptor_, 0, SEEK_CUR) : written_;
}

int64_t DescriptorSink::Length() {
    if (held_) {
        // A negative presumed length means that none was set.
        return presumedLength_ >= 0 ? presumedLength_ : static_cast<int64_t>(heldBytes_.size());
    }
    struct stat status {};
    if (!seekable_ || ::fstat(descriptor_, &status) != 0) return written_;
    return status.st_size;
}

}  // namespace host
