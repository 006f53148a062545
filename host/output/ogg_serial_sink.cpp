/*
 * Bytes arriving in portions of any size are gathered in a libogg sync buffer, and each page that
 * has become whole is renumbered and written to the descriptor. Tell, Length and Seek go by the
 * bytes taken in, which may run ahead of those sent while a page is incomplete. After the first
 * failed write the error stays and later writes are refused.
 */
#include "host/output/ogg_serial_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

// Every stream this host writes carries this number ("MHst"); one stream per file
// needs no other.
constexpr uint32_t kStreamSerial = 0x4D487374u;
// Where an Ogg page header holds its stream number, little-endian.
constexpr int kSerialOffset = 14;

// Loops because write may take fewer bytes than asked, as on a pipe; on false, part of the data
// may already be out.
bool WriteAll(int descriptor, const unsigned char* data, long size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

OggSerialSink::OggSerialSink(int descriptor) : descriptor_(descriptor) { ogg_sync_init(&sync_); }

OggSerialSink::~OggSerialSink() { ogg_sync_clear(&sync_); }

int64_t OggSerialSink::Write(const void* data, int64_t size) {
    if (writeError_ != 0) return 0;
    char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(size));
    std::memcpy(buffer, data, static_cast<size_t>(size));
    ogg_sync_wrote(&sync_, static_cast<long>(size));
    if (!PassOnPages()) return 0;
    received_ += size;
    return size;
}

// One Write can complete no page or several; an incomplete one stays in sync_ for the next call.
bool OggSerialSink::PassOnPages() {
    ogg_page page;
    while (ogg_sync_pageout(&sync_, &page) == 1) {
        for (int byte = 0; byte < 4; ++byte) {
            page.header[kSerialOffset + byte] =
                static_cast<unsigned char>(kStreamSerial >> (8 * byte));
        }
        // The checksum covers the stream number too, so it has to follow the change above, or
        // readers would reject the page.
        ogg_page_checksum_set(&page);
        if (!WriteAll(descriptor_, page.header, page.header_len, writeError_) ||
            !WriteAll(descriptor_, page.body, page.body_len, writeError_)) {
            return false;
        }
    }
    return true;
}

int64_t OggSerialSink::Seek(int64_t offset, int whence) {
    // With 500 bytes received, SEEK_SET 500 and SEEK_CUR 0 succeed; any other whence gives -1,
    // which received_ never equals.
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? received_ + offset : -1;
    return to == received_ ? to : -1;
}

}  // namespace host
