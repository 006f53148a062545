/*
 * Loads the LV2 bundles into one lilv world shared by the process and runs plug-in instances in
 * it. World also keeps the table of URIs and their numbers; preset loading, the plug-in's map and
 * unmap features and the event writer go through it, so a type has the same number on both sides.
 * An Instance sorts its ports by type when built, ties control and atom ports to memory it owns,
 * and activates the plug-in. Audio ports wait for Run, which also rewrites the event sequence for
 * its block before it calls the plug-in.
 */
#include "lilv_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/validate/traffic_counter.h"

namespace lv2_test {
namespace {

LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<World*>(handle)->Map(uri);
}

const char* UnmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<World*>(handle)->Unmap(urid);
}

}  // namespace

World& World::Get() {
    static World world;
    return world;
}

// Bundle URIs need their trailing slash, as lilv takes them for directories.
World::World() : world_(lilv_world_new()) {
    for (const char* bundle : {"Velvane.lv2/", "Ostrel.lv2/"}) {
        const std::string path = std::string("file://") + MACHINES_LV2_DIR + "/" + bundle;
        LilvNode* uri = lilv_new_uri(world_, path.c_str());
        lilv_world_load_bundle(world_, uri);
        lilv_node_free(uri);
    }
    // The host's own vocabulary: ports, atoms, presets.
    lilv_world_load_specifications(world_);
    // Has to follow the specifications, since the classes are read from them.
    lilv_world_load_plugin_classes(world_);
    uris_.emplace_back("");  // 0 is no URID
}

// Looks among the loaded bundles first and scans the system at most once, on the first miss, so
// tests of our own bundles never pay for it. Null when the plug-in is in neither place. The world
// owns the result.
const LilvPlugin* World::Plugin(const char* uri) const {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    if (!plugin && !systemLoaded_) {
        // Someone else's plug-in: look where the system keeps them (LV2_PATH).
        lilv_world_load_all(world_);
        systemLoaded_ = true;
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    }
    lilv_node_free(node);
    return plugin;
}

// Plugin must find the uri, as its result goes on to lilv as it is. Presets that share a label end
// up in one entry, where a later value replaces an earlier one for the same symbol.
std::map<std::string, std::map<std::string, float>> World::Presets(const char* uri) const {
    std::map<std::string, std::map<std::string, float>> presets;
    const LilvPlugin* plugin = Plugin(uri);
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    // Reading a state can add URIs to the table, hence the cast in a const method.
    LV2_URID_Map map = {const_cast<World*>(this), MapUri};
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // The bundle may only point to the preset's own file; its port values are there to read
        // once this has loaded it.
        lilv_world_load_resource(world_, preset);
        LilvState* state = lilv_state_new_from_world(world_, &map, preset);
        if (!state) continue;
        std::map<std::string, float>& values = presets[lilv_state_get_label(state)];
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                if (size == sizeof(float)) {
                    float v;
                    std::memcpy(&v, value, sizeof v);
                    (*static_cast<std::map<std::string, float>*>(data))[symbol] = v;
                }
            },
            &values);
        lilv_state_free(state);
    }
    lilv_nodes_free(related);
    lilv_node_free(presetClass);
    return presets;
}

// A URI's number is its index in uris_. With the placeholder at 0, the first URI gets 1 and the
// second 2; asking for the first again finds it in ids_ and returns 1.
uint32_t World::Map(const char* uri) {
    auto [it, added] = ids_.emplace(uri, static_cast<uint32_t>(uris_.size()));
    if (added) uris_.emplace_back(uri);
    return it->second;
}

// 0 gives the empty string, a number not handed out yet gives null.
const char* World::Unmap(uint32_t urid) const {
    return urid < uris_.size() ? uris_[urid].c_str() : nullptr;
}

// When the plug-in is not found or will not instantiate, instance_ stays null: ok() is then false
// and the destructor has nothing to do.
Instance::Instance(const char* uri, double rate) : plugin_(World::Get().Plugin(uri)) {
    if (!plugin_) return;
    World& world = World::Get();
    LilvWorld* w = world.world();
    const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    // One slot for each port of whatever type, so a port index serves as the slot index. The
    // plug-in gets pointers into this array, so it must not be resized afterwards.
    controls_.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    LilvNode* audio = lilv_new_uri(w, LILV_URI_AUDIO_PORT);
    LilvNode* control = lilv_new_uri(w, LILV_URI_CONTROL_PORT);
    LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(w, LILV_URI_INPUT_PORT);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        symbols_[lilv_node_as_string(lilv_port_get_symbol(plugin_, port))] = i;
        const bool in = lilv_port_is_a(plugin_, port, input);
        if (lilv_port_is_a(plugin_, port, audio)) {
            (in ? audioIn_ : audioOut_).push_back(i);
        } else if (lilv_port_is_a(plugin_, port, control)) {
            // lilv reports NaN for a port without a default.
            controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        } else if (lilv_port_is_a(plugin_, port, atom)) {
            // The first atom input takes the events. Other atom ports, in either direction, only
            // get a buffer of their own.
            if (in && eventsPort_ < 0) {
                eventsPort_ = static_cast<int32_t>(i);
            } else {
                atomOut_.push_back(i);
            }
        }
    }
    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_node_free(control);
    lilv_node_free(audio);

    midiEvent_ = world.Map(LV2_MIDI__MidiEvent);
    chunk_ = world.Map(LV2_ATOM__Chunk);
    position_ = world.Map(LV2_TIME__Position);
    beatsPerMinute_ = world.Map(LV2_TIME__beatsPerMinute);
    speed_ = world.Map(LV2_TIME__speed);
    // Static because a plug-in may keep the map and call it long after the constructor has
    // returned. One set serves all instances, as they share the World.
    static LV2_URID_Map map = {&World::Get(), MapUri};
    static LV2_URID_Unmap unmap = {&World::Get(), UnmapUri};
    static const LV2_Feature mapFeature = {LV2_URID__map, &map};
    static const LV2_Feature unmapFeature = {LV2_URID__unmap, &unmap};
    static const LV2_Feature* features[] = {&mapFeature, &unmapFeature, nullptr};
    instance_ = lilv_plugin_instantiate(plugin_, rate, features);
    if (!instance_) return;
    auto listed = [](const std::vector<uint32_t>& list, uint32_t port) {
        return std::find(list.begin(), list.end(), port) != list.end();
    };
    for (uint32_t i = 0; i < ports; ++i) {
        if (!listed(audioIn_, i) && !listed(audioOut_, i) && !listed(atomOut_, i) &&
            static_cast<int32_t>(i) != eventsPort_) {
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        }
    }
    // All buffers are made before their addresses are handed out below.
    outputAtoms_.assign(atomOut_.size(), std::vector<uint64_t>(kAtomWords, 0));
    for (size_t i = 0; i < atomOut_.size(); ++i) {
        lilv_instance_connect_port(instance_, atomOut_[i], outputAtoms_[i].data());
    }
    atomBuffer_.assign(kAtomWords, 0);
    if (eventsPort_ >= 0) {
        lilv_instance_connect_port(instance_, static_cast<uint32_t>(eventsPort_),
                                   atomBuffer_.data());
    }
    lilv_instance_activate(instance_);
}

Instance::~Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

// Writes the slot the plug-in reads, so the value counts from the next Run. An unknown symbol
// throws std::out_of_range.
void Instance::SetControl(const char* symbol, float value) {
    controls_.at(symbols_.at(symbol)) = value;
}

float Instance::Control(const char* symbol) const { return controls_.at(symbols_.at(symbol)); }

// Needs ok() and a plug-in with at least two audio outputs. Both event lists must already be
// sorted by frame, since they are merged and not sorted here.
void Instance::Run(uint32_t count, const std::vector<MidiAt>& midi, float* outLeft, float* outRight,
                   const float* inLeft, const float* inRight, const std::vector<TempoAt>& tempos) {
    if (eventsPort_ >= 0) {
        // Written with the forge, as hosts do: MIDI events and time:Position objects in
        // frame order.
        LV2_URID_Map map = {&World::Get(), MapUri};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map);
        // Starts again at the front of the buffer, so the last block's events are gone; with no
        // new ones the plug-in reads an empty sequence.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomBuffer_.data()),
                                  atomBuffer_.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        size_t m = 0;
        for (size_t t = 0; m < midi.size() || t < tempos.size();) {
            // Positions at 0 and 64 with MIDI at 0 and 32 come out as position 0, MIDI 0, MIDI 32,
            // position 64: the <= lets a position win a tie, so a note meets the tempo of its own
            // frame.
            if (t < tempos.size() && (m == midi.size() || tempos[t].frame <= midi[m].frame)) {
                lv2_atom_forge_frame_time(&forge, tempos[t].frame);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, position_);
                lv2_atom_forge_key(&forge, speed_);
                lv2_atom_forge_float(&forge, 1.0f);
                if (!std::isnan(tempos[t].beatsPerMinute)) {
                    lv2_atom_forge_key(&forge, beatsPerMinute_);
                    lv2_atom_forge_float(&forge, tempos[t].beatsPerMinute);
                }
                // Until it is popped, an object's size grows with everything written, so the next
                // event would count as part of it.
                lv2_atom_forge_pop(&forge, &object);
                ++t;
            } else {
                lv2_atom_forge_frame_time(&forge, midi[m].frame);
                lv2_atom_forge_atom(&forge, static_cast<uint32_t>(midi[m].bytes.size()),
                                    midiEvent_);
                // Pads to 8 bytes, where the next event must begin: a three-byte note keeps size 3
                // in its header and is followed by five bytes of padding.
                lv2_atom_forge_write(&forge, midi[m].bytes.data(),
                                     static_cast<uint32_t>(midi[m].bytes.size()));
                ++m;
            }
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }
    for (std::vector<uint64_t>& buffer : outputAtoms_) {
        // An empty chunk of the whole buffer's size: room for the plug-in's output.
        auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
        // The size leaves out the atom's own header: 65536 - 8 = 65528 bytes. Set before each run
        // because the plug-in writes its own header over it.
        atom->size = static_cast<uint32_t>(buffer.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        atom->type = chunk_;
    }
    if (audioIn_.size() >= 2) {
        if (!inLeft) {
            // A generator with audio inputs hears silence there.
            if (silence_.size() < count) silence_.assign(count, 0.0f);
            // A null inLeft silences both sides, whatever inRight holds.
            inLeft = inRight = silence_.data();
        }
        lilv_instance_connect_port(instance_, audioIn_[0], const_cast<float*>(inLeft));
        lilv_instance_connect_port(instance_, audioIn_[1], const_cast<float*>(inRight));
    }
    lilv_instance_connect_port(instance_, audioOut_[0], outLeft);
    lilv_instance_connect_port(instance_, audioOut_[1], outRight);
    // Opened only now, so that the forging and the growth of silence_ above stay out of the
    // plug-in's count.
    host::validate::TrafficScope traffic;
    lilv_instance_run(instance_, count);
    const host::validate::TrafficCount seen = traffic.Stop();
    runTraffic_ += seen.allocations + seen.frees + seen.locks;
}

}  // namespace lv2_test
