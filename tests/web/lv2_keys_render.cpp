// Plays the Velvane LV2 bundle through lilv at 44.1 kHz in the browser's 128-frame blocks
// on MIDI messages read from a file, one a line ("FRAME BYTE..." in decimal), and writes
// the output as interleaved 32-bit floats: what the page's keyboard test compares with.
//   lv2_keys_render EVENTS FRAMES OUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lv2/lilv_host.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lv2_keys_render EVENTS FRAMES OUT\n");
        return 2;
    }
    std::vector<lv2_test::MidiAt> midi;
    std::ifstream events(argv[1]);
    for (std::string line; std::getline(events, line);) {
        std::istringstream fields(line);
        lv2_test::MidiAt event{};
        if (!(fields >> event.frame)) continue;
        for (int byte = 0; fields >> byte;) event.bytes.push_back(static_cast<uint8_t>(byte));
        midi.push_back(event);
    }
    const int64_t frames = std::stoll(argv[2]);
    lv2_test::Instance velvane(lv2_test::kVelvaneUri, 44100.0);
    if (!velvane.ok()) {
        std::fprintf(stderr, "lv2_keys_render: the Velvane bundle did not instantiate\n");
        return 1;
    }
    const auto [left, right] = velvane.Play(midi, {}, frames, [] { return 128u; });
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(interleaved.data()),
              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    return out ? 0 : 1;
}
