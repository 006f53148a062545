#include "host/song/peak_time_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

int64_t PeakTimeSink::Write(const void* data, int64_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> header;
    if (Tell() < kHeaderBytes) {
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
            break;
        }
        written += step;
    }
    return written;
}

int64_t PeakTimeSink::Seek(int64_t offset, int whence) {
    return ::lseek(descriptor_, offset, whence);
}

int64_t PeakTimeSink::Tell() { return ::lseek(descriptor_, 0, SEEK_CUR); }

int64_t PeakTimeSink::Length() {
    struct stat status {};
    return ::fstat(descriptor_, &status) == 0 ? status.st_size : -1;
}

}  // namespace host
