// Converting a render to the rate of the file it goes into: libsoxr's fixed-rate engine
// at high quality, on interleaved stereo. Its output comes in bursts of a thousand
// frames and more, which a file does not mind; in return it keeps the audio band flat
// further up and rejects images further down than the real-time live::Resampler, at a
// lower cost (docs/performance.md). The output is in time with the input, its first
// frame the input's first.
#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace host {

class FileRateConverter {
public:
    // False from Ok() when libsoxr refuses the rates.
    FileRateConverter(double inputRate, double outputRate);
    ~FileRateConverter();
    FileRateConverter(const FileRateConverter&) = delete;
    FileRateConverter& operator=(const FileRateConverter&) = delete;

    bool Ok() const { return soxr_ != nullptr; }

    // Converts count interleaved stereo frames and leaves in out, interleaved, the frames
    // that became ready (none, at first, and then bursts).
    void Convert(const float* interleaved, size_t count, std::vector<float>& out);

private:
    soxr* soxr_ = nullptr;
    double ratio_;
};

}  // namespace host
