// libFuzzer target over song files: the parser reads the input as a song, and a song it
// accepts is played by the sequencer through the real plug-ins, for a bounded number of
// samples. It stops on a crash or sanitizer report (overflow, out-of-bounds, leaks), on
// an exception other than the located errors a bad song gets, on a located error whose
// message holds a control character (it would reach the user's terminal), and on
// output that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/loader/plugin_catalog.h"
#include "host/song/sequencer.h"
#include "host/song/song_parser.h"
#include "host/song/song_text.h"
#include "host/song/value_names.h"

namespace {

// Work per input: samples times machines rendered, so that a chain of many machines
// renders fewer samples.
constexpr int64_t kMachineSamples = 1 << 18;
constexpr int64_t kMostSamples = 44100;

host::PluginCatalog& Catalog() {
    static host::PluginCatalog catalog(host::PluginFolders({SONG_FUZZ_PLUGIN_DIR}));
    return catalog;
}

void RequireShownSafely(const std::string& message) {
    for (const unsigned char c : message) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) __builtin_trap();  // would reach the terminal raw
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > host::kMaxSongBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::Song song;
    try {
        song = host::ParseSong(text, "fuzz.song", Catalog(), host::ReadNamedValues);
    } catch (const host::SongError& error) {
        RequireShownSafely(error.what());
        return 0;
    }
    const int64_t machines = static_cast<int64_t>(song.machines.size());
    host::PlaybackOptions options;
    options.tailSamples = 4410;
    options.totalSamples =
        std::min<int64_t>(kMostSamples, kMachineSamples / std::max<int64_t>(machines, 1));
    host::Sequencer sequencer(song, options);
    std::vector<float> left(static_cast<size_t>(song.blockSize));
    std::vector<float> right(left.size());
    while (const int32_t count = sequencer.RenderNext(left.data(), right.data())) {
        for (int32_t i = 0; i < count; ++i) {
            if (!std::isfinite(left[static_cast<size_t>(i)]) ||
                !std::isfinite(right[static_cast<size_t>(i)])) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
