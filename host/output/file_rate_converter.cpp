#include "host/output/file_rate_converter.h"

#include <soxr.h>

#include <cmath>

namespace host {
namespace {

constexpr size_t kChannels = 2;

}  // namespace

FileRateConverter::FileRateConverter(double inputRate, double outputRate)
    : ratio_(outputRate / inputRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the render's own.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, outputRate, kChannels, &error, &io, &quality, &runtime);
    if (error) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
}

FileRateConverter::~FileRateConverter() { soxr_delete(soxr_); }

void FileRateConverter::Convert(const float* interleaved, size_t count, std::vector<float>& out) {
    // Room for this input's share and a burst; whatever does not fit comes out in the
    // next round, until the input is taken and the output stops short of the room.
    const size_t room = static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 4096;
    out.clear();
    size_t taken = 0;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + room * kChannels);
        size_t done = 0;
        size_t made = 0;
        soxr_process(soxr_, interleaved + taken * kChannels, count - taken, &done, out.data() + at,
                     room, &made);
        out.resize(at + made * kChannels);
        taken += done;
        if (taken == count && made < room) return;
    }
}

}  // namespace host
