#include "host/output/descriptor_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {
namespace {

// The headers lie within the first bytes of the file; the samples that follow are
// passed on untouched.
constexpr int64_t kHeaderBytes = 4096;
// A PEAK chunk: its tag, its size and its version, then the time stamp.
constexpr size_t kPeakTimeOffset = 12;

}  // namespace

DescriptorSink::DescriptorSink(int descriptor, PeakTime peakTime)
    : descriptor_(descriptor),
      peakTime_(peakTime),
      seekable_(::lseek(descriptor, 0, SEEK_CUR) >= 0) {}

int64_t DescriptorSink::Write(const void* data, int64_t size) {
    if (writeError_ != 0) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> header;
    if (peakTime_ == PeakTime::kZero && Tell() < kHeaderBytes) {
        header.assign(bytes, bytes + size);
        for (size_t at = 0; at + kPeakTimeOffset + 4 <= header.size(); ++at) {
            if (std::memcmp(header.data() + at, "PEAK", 4) == 0) {
                std::memset(header.data() + at + kPeakTimeOffset, 0, 4);
            }
        }
        bytes = header.data();
    }
    int64_t written = 0;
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
    if (seekable_) return ::lseek(descriptor_, offset, whence);
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? written_ + offset : -1;
    return to == written_ ? to : -1;
}

int64_t DescriptorSink::Tell() { return seekable_ ? ::lseek(descriptor_, 0, SEEK_CUR) : written_; }

int64_t DescriptorSink::Length() {
    struct stat status {};
    if (!seekable_ || ::fstat(descriptor_, &status) != 0) return written_;
    return status.st_size;
}

}  // namespace host
