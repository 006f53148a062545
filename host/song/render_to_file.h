// Rendering a whole song into a sound file. The file appears under its name only
// once it is complete: a failed or interrupted render leaves an existing file as it
// was and no partial file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "host/song/audio_file.h"
#include "host/song/sequencer.h"

namespace host {

// Called after every Render call with the samples done and the samples in all; may
// throw to abandon the render.
using RenderProgress = std::function<void(int64_t done, int64_t total)>;

// Renders everything the sequencer has left into a temporary file beside target and
// renames it to target on success. Throws AudioFileError, std::filesystem_error, or
// whatever progress throws; the temporary file is removed in every case.
AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& target,
                             AudioFormat format, const RenderProgress& progress = {});

// The temporary file RenderToFile writes first: hidden, beside target, so that the
// final rename stays within one file system.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target);

}  // namespace host
