// One machine's operation table for the page's script: create, parameter, row, render,
// stop, value texts, and the library's descriptor. The calls go straight to the table,
// as the host makes them; a live player or song player (live_api.cpp, song_api.cpp)
// drives machines the host's way instead.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/loader/value_texts.h"
#include "interface/contract.h"
#include "interface/machine.h"
#include "web/engine/call_result.h"
#include "web/engine/linked_plugins.h"

using machines::Machine;

namespace {

nlohmann::json DescriptorJson(const machines::PluginDescriptor& info) {
    nlohmann::json parameters = nlohmann::json::array();
    for (int32_t i = 0; i < info.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *info.parameters[i];
        parameters.push_back({{"name", p.name},
                              {"description", p.description ? p.description : ""},
                              {"min", p.minValue},
                              {"max", p.maxValue},
                              {"default", p.defaultValue}});
    }
    return nlohmann::json{{"name", info.name},
                          {"shortName", info.shortName ? info.shortName : ""},
                          {"author", info.author ? info.author : ""},
                          {"kind", info.kind},
                          {"parameters", parameters}};
}

}  // namespace

extern "C" {

// The descriptor of the linked library called name, as JSON, or null.
EMSCRIPTEN_KEEPALIVE const char* page_descriptor(const char* name) {
    const web::LinkedPlugin* plugin = web::FindLinkedPlugin(name);
    if (!plugin) return nullptr;
    return web::Returned(DescriptorJson(*plugin->getInfo()));
}

// A new machine of the linked library called name, every parameter at its default, or
// null.
EMSCRIPTEN_KEEPALIVE Machine* machine_create(const char* name) {
    const web::LinkedPlugin* plugin = web::FindLinkedPlugin(name);
    return plugin ? plugin->createMachine() : nullptr;
}

EMSCRIPTEN_KEEPALIVE void machine_destroy(Machine* machine) { machine->Destroy(1); }

EMSCRIPTEN_KEEPALIVE void machine_parameter(Machine* machine, int32_t index, int32_t value) {
    machine->ParameterChanged(index, value);
}

EMSCRIPTEN_KEEPALIVE void machine_row(Machine* machine, int32_t track, int32_t note,
                                      int32_t command, int32_t value) {
    machine->PatternRow(track, note, 0, command, value);
}

// sampleCount samples into left and right in the host's scale (±32768): a generator adds
// to what they hold, an effect rewrites them.
EMSCRIPTEN_KEEPALIVE void machine_render(Machine* machine, float* left, float* right,
                                         int32_t sampleCount, int32_t trackCount) {
    machine->Render(left, right, sampleCount, trackCount);
}

EMSCRIPTEN_KEEPALIVE void machine_stop_all(Machine* machine) { machine->StopAll(); }

// The machine's own text for value of parameter index, or null where it shows none.
EMSCRIPTEN_KEEPALIVE const char* machine_value_text(Machine* machine, int32_t index,
                                                    int32_t value) {
    const std::optional<std::string> text = host::ValueText(*machine, index, value);
    return text ? web::Returned(*text) : nullptr;
}

EMSCRIPTEN_KEEPALIVE int32_t page_sample_rate() { return machines::kSampleRate; }

}  // extern "C"
