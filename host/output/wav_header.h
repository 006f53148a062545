// What the WAV headers libsndfile writes leave out, put right by hand in the header's
// bytes (everything before the samples; the header keeps its length):
//   - a float WAV gets the standard format chunk of a type other than PCM, 18 bytes with
//     an empty extension, which readers expect; libsndfile writes 16 bytes, or the
//     extensible form when an RF64 file stays small, and some readers warn of both (the
//     two bytes come out of its padding, or out of the fact chunk where a title's LIST
//     chunk took the padding's place);
//   - a stream, whose header goes out before the samples, gets the counts of the whole
//     file, which libsndfile only writes when it finishes.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Rewrites the format chunk of a float RIFF WAV in header as above; anything else
// stays as it is.
void StandardizeFloatFormat(std::vector<unsigned char>& header);

// Sets the sample count of the fact chunk and the size of the data chunk of a RIFF WAV
// in header to those of frames frames of frameBytes bytes.
void CountWavData(std::vector<unsigned char>& header, int64_t frames, int frameBytes);

}  // namespace host
