// Rendering a whole song into a sound file. A file appears under its name only once it
// is complete: a failed or interrupted render leaves an existing file as it was and no
// partial file behind (see output_target.h for streams and links).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "host/output/audio_file.h"
#include "host/output/output_target.h"
#include "host/song/sequencer.h"

namespace host {

// Called after every Render call with the samples done and the samples in all; may
// throw to abandon the render.
using RenderProgress = std::function<void(int64_t done, int64_t total)>;

// Renders everything the sequencer has left into target, multiplying every sample by
// gain; the song's title becomes the file's. Throws AudioFileError, OutputError, or whatever
// progress throws; a temporary file is removed in every case.
AudioStatistics RenderToFile(Sequencer& sequencer, OutputTarget& target, AudioFormat format,
                             double gain = 1.0, const RenderProgress& progress = {});

// The same into the output called path.
AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& path,
                             AudioFormat format, const RenderProgress& progress = {});

}  // namespace host
