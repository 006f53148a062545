// A machine played live for the page's script: MIDI bytes and parameter changes in,
// 44.1 kHz stereo out, through the live library as the LV2 bundle plays it (the same
// track allocation, tuning profile and 256-sample Render calls cut at events). The page
// runs its audio at 44100 Hz and leaves any other device rate to the browser
// (machine_rate_stream.h).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "host/loader/machine_instance.h"
#include "host/output/output_gain.h"
#include "live/midi_voices.h"
#include "lv2/bundle_patch.h"
#include "profiles/machine_profiles.h"
#include "web/engine/call_result.h"
#include "web/engine/linked_plugins.h"
#include "web/engine/machine_rate_stream.h"

namespace {

struct LivePlayer {
    LivePlayer(const web::LinkedPlugin& plugin, host::MachineInstance made)
        : descriptor(*plugin.getInfo()),
          machine(std::move(made)),
          voices(*machine.get(), profiles::MachineProfile(descriptor)),
          stream(*machine.get(), &voices) {}

    const machines::PluginDescriptor& descriptor;
    host::MachineInstance machine;
    live::MidiVoices voices;
    web::MachineRateStream stream;
    host::OutputGain gain;
};

}  // namespace

extern "C" {

// A generator of the linked library called name, started as the LV2 bundle starts it
// (its ports' defaults, the playable patch, from the first frame on), or null.
EMSCRIPTEN_KEEPALIVE LivePlayer* live_open(const char* name) {
    const web::LinkedPlugin* plugin = web::FindLinkedPlugin(name);
    if (!plugin || plugin->getInfo()->kind != machines::kKindGenerator) {
        web::Failed(std::string(name) + " is no generator linked into the page");
        return nullptr;
    }
    try {
        host::MachineInstance machine(plugin->createMachine());
        if (!machine) throw std::bad_alloc();
        auto player = std::make_unique<LivePlayer>(*plugin, std::move(machine));
        for (int32_t i = 0; i < player->descriptor.parameterCount; ++i) {
            const int32_t start = machine_lv2::BundleDefault(player->descriptor, i);
            if (start != player->machine->parameterValues[i])
                player->stream.Push(0, live::LiveEvent::Parameter(0, i, start));
        }
        return player.release();
    } catch (const std::bad_alloc&) {
        web::Failed("no memory for the machine");
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE void live_close(LivePlayer* player) { delete player; }

// A MIDI message of size bytes (1 to 3) at frame offset of the next live_render. False
// when the queue is full.
EMSCRIPTEN_KEEPALIVE bool live_midi(LivePlayer* player, uint32_t offset, uint32_t size,
                                    uint32_t status, uint32_t data1, uint32_t data2) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                              static_cast<uint8_t>(data2)};
    const live::MidiMessage message = live::MidiMessage::Decode(bytes, size > 3 ? 3 : size);
    return player->stream.Push(offset, live::LiveEvent::Midi(0, message));
}

// Parameter index to value at frame offset of the next live_render.
EMSCRIPTEN_KEEPALIVE bool live_parameter(LivePlayer* player, uint32_t offset, int32_t index,
                                         int32_t value) {
    return player->stream.Push(offset, live::LiveEvent::Parameter(0, index, value));
}

// The next count frames into left and right at full scale 1.0.
EMSCRIPTEN_KEEPALIVE void live_render(LivePlayer* player, float* left, float* right,
                                      uint32_t count) {
    player->stream.Produce(left, right, count);
    player->gain.ToFullScale(left, count);
    player->gain.ToFullScale(right, count);
}

// Frames from an event to its first sound.
EMSCRIPTEN_KEEPALIVE uint32_t live_latency(LivePlayer* player) { return player->stream.Latency(); }

// The machine note track holds for a key, or -1 when it is idle.
EMSCRIPTEN_KEEPALIVE int32_t live_track_note(LivePlayer* player, int32_t track) {
    return player->voices.Tracks().NoteOf(track);
}

// The value parameter index of library name starts with: in the LV2 bundle and the
// page's live player (bundle true, the playable patch), or in the live drivers (its
// profile's value, else the descriptor's default: a preset's "from machine defaults").
// -1 for an unknown library.
EMSCRIPTEN_KEEPALIVE int32_t page_start_value(const char* name, int32_t index, bool bundle) {
    const web::LinkedPlugin* plugin = web::FindLinkedPlugin(name);
    if (!plugin) return -1;
    const machines::PluginDescriptor& descriptor = *plugin->getInfo();
    return bundle ? machine_lv2::BundleDefault(descriptor, index)
                  : live::LiveDefault(descriptor, profiles::MachineProfile(descriptor), index);
}

}  // extern "C"
