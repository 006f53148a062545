#include "host/output/render_to_file.h"

#include <vector>

namespace host {

AudioStatistics RenderToFile(Sequencer& sequencer, OutputTarget& target, AudioFormat format,
                             double gain, const RenderProgress& progress) {
    AudioStatistics statistics;
    format.title = sequencer.GetSong().title;
    {
        AudioFileWriter writer(target.Open(), target.Name(), format,
                               sequencer.TotalSamples() - sequencer.Position(), gain);
        const size_t blockSize = static_cast<size_t>(sequencer.GetSong().blockSize);
        std::vector<float> left(blockSize), right(blockSize);
        while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
            writer.Write(left.data(), right.data(), count);
            if (progress) progress(sequencer.Position(), sequencer.TotalSamples());
        }
        writer.Close();
        statistics = writer.Statistics();
    }
    target.Commit();
    return statistics;
}

AudioStatistics RenderToFile(Sequencer& sequencer, const std::filesystem::path& path,
                             AudioFormat format, const RenderProgress& progress) {
    OutputTarget target(path.string());
    return RenderToFile(sequencer, target, format, 1.0, progress);
}

}  // namespace host
