// What a render may ask of the disk: a short song file can ask for years of audio, so
// before a byte is written the render's length is held against a documented maximum,
// and its size against the room on the file system it goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/output/audio_file.h"
#include "host/output/output_target.h"
#include "host/song/song.h"

namespace host {

// The longest render written: 24 hours. A longer song is refused unless --seconds
// cuts it shorter.
inline constexpr int64_t kMaxRenderSamples = int64_t{24} * 3600 * kSampleRate;

// Bytes a file of frames stereo frames at the songs' rate takes in format (at its own
// rate), header and title included, or nothing
// where the size depends on the sound (compressed types).
std::optional<uint64_t> FileBytes(const AudioFormat& format, int64_t frames);

// Throws std::runtime_error when frames exceed kMaxRenderSamples, or when the file
// needs more bytes than bytesFree; the message gives both figures.
void RequireRenderFits(int64_t frames, std::optional<uint64_t> bytesNeeded, uint64_t bytesFree);

// The same for a render into target: the room is what the file system of the file
// finally written (a link's target) has free for the user. A stream (standard output,
// a device, a FIFO) is only held to the maximum length.
void RequireRoomToRender(int64_t frames, const AudioFormat& format, const OutputTarget& target);

}  // namespace host
