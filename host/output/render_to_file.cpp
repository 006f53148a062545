/*
 * Drives one pass of the sequencer and hands each block to a mix writer and to one writer per
 * stem, so that all files cover the same frames. The work has three stages: open a writer for each
 * output, render until the sequencer returns zero, then close the writers before any target is
 * committed. An exception from opening, rendering or closing therefore leaves before the first
 * Commit.
 */
#include "host/output/render_to_file.h"

#include <memory>
#include <vector>

namespace host {
namespace {

// A stem's title: the machine's name, after the song's title when it has one.
std::string StemTitle(const std::string& songTitle, const std::string& machine) {
    return songTitle.empty() ? machine : songTitle + " (" + machine + ")";
}

}  // namespace

std::vector<size_t> StemMachines(const Sequencer& sequencer) {
    std::vector<size_t> machines;
    for (size_t index = 0; index < sequencer.GetSong().machines.size(); ++index) {
        if (sequencer.HeardAtMaster(index)) machines.push_back(index);
    }
    return machines;
}

RenderedFiles RenderToFiles(Sequencer& sequencer, OutputTarget* mix,
                            std::span<const StemOutput> stems, const AudioFormat& format,
                            double gain, const RenderProgress& progress) {
    const Song& song = sequencer.GetSong();
    // Taken before the loop, since rendering moves Position on. A sequencer at 200 of 1000 samples
    // gives 800 frames, the length each writer is told up front.
    const int64_t frames = sequencer.TotalSamples() - sequencer.Position();
    std::unique_ptr<AudioFileWriter> mixWriter;
    if (mix) {
        AudioFormat mixFormat = format;
        mixFormat.title = song.title;
        mixWriter =
            std::make_unique<AudioFileWriter>(mix->Open(), mix->Name(), mixFormat, frames, gain);
    }
    std::vector<std::unique_ptr<AudioFileWriter>> stemWriters;
    for (const StemOutput& stem : stems) {
        AudioFormat stemFormat = format;
        // stem.machine indexes the song's machines unchecked, so it has to come from this
        // sequencer's song, as the indices of StemMachines do.
        stemFormat.title = StemTitle(song.title, song.machines[stem.machine].name);
        stemWriters.push_back(std::make_unique<AudioFileWriter>(
            stem.target->Open(), stem.target->Name(), stemFormat, frames, gain));
    }

    const size_t blockSize = static_cast<size_t>(song.blockSize);
    std::vector<float> left(blockSize), right(blockSize);
    // A count of zero ends the loop. The writers get count, not blockSize, as the number of frames
    // to take from the buffers.
    while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
        if (mixWriter) mixWriter->Write(left.data(), right.data(), count);
        for (size_t i = 0; i < stems.size(); ++i) {
            // Stem i goes to writer i, as the writers were made in the order of stems. The
            // machine's output is read before the next RenderNext, so it belongs to the same block
            // as the mix.
            stemWriters[i]->Write(sequencer.OutputLeft(stems[i].machine),
                                  sequencer.OutputRight(stems[i].machine), count);
        }
        if (progress) progress(sequencer.Position(), sequencer.TotalSamples());
    }

    RenderedFiles rendered;
    if (mixWriter) {
        mixWriter->Close();
        rendered.mix = mixWriter->Statistics();
    }
    for (const std::unique_ptr<AudioFileWriter>& writer : stemWriters) {
        writer->Close();
        rendered.stems.push_back(writer->Statistics());
    }
    if (mix) mix->Commit();
    for (const StemOutput& stem : stems) stem.target->Commit();
    return rendered;
}

AudioStatistics RenderToFile(Sequencer& sequencer, OutputTarget& target, AudioFormat format,
                             double gain, const RenderProgress& progress) {
    return RenderToFiles(sequencer, &target, {}, format, gain, progress).mix;
}

AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& path,
                             AudioFormat format, const RenderProgress& progress) {
    OutputTarget target(path.string());
    return RenderToFile(sequencer, target, format, 1.0, progress);
}

}  // namespace host
