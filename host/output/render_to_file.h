// Rendering a whole song into a sound file, and into one file per machine beside it. A
// file appears under its name only once it is complete: a failed or interrupted render
// leaves an existing file as it was and no partial file behind (see output_target.h for
// streams and links).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/output/audio_file.h"
#include "host/output/output_target.h"
#include "host/song/sequencer.h"

namespace host {

// Called after every Render call with the samples done and the samples in all; may
// throw to abandon the render.
using RenderProgress = std::function<void(int64_t done, int64_t total)>;

// A stem: what one machine adds to the master, in a file of its own.
struct StemOutput {
    size_t machine = 0;  // its index in the song
    OutputTarget* target = nullptr;
};

// The machines a song's stems are made of: every machine the sequencer hears at the
// master, in the order declared, which is the order the mix adds them up in.
std::vector<size_t> StemMachines(const Sequencer& sequencer);

struct RenderedFiles {
    AudioStatistics mix;                 // nothing written when there was no mix target
    std::vector<AudioStatistics> stems;  // in the order of the stems given
};

// Renders everything the sequencer has left into mix (when not null) and each stem,
// multiplying every sample by gain; the song's title becomes the mix's title, and with
// the machine's name that of its stem. The files are kept only when all are complete.
// Throws AudioFileError, OutputError, or whatever progress throws; every temporary file
// is removed then.
RenderedFiles RenderToFiles(Sequencer& sequencer, OutputTarget* mix,
                            std::span<const StemOutput> stems, const AudioFormat& format,
                            double gain = 1.0, const RenderProgress& progress = {});

// The mix alone into target.
AudioStatistics RenderToFile(Sequencer& sequencer, OutputTarget& target, AudioFormat format,
                             double gain = 1.0, const RenderProgress& progress = {});

// The same into the output called path.
AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& path,
                             AudioFormat format, const RenderProgress& progress = {});

}  // namespace host
