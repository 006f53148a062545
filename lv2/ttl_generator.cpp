// Writes the LV2 description of the machine linked into this program, from the
// machine's own descriptor records and value texts: the bundle's manifest.ttl, the
// plug-in's ports, and for a generator its factory presets, read from a preset file.
//
//   machine_ttl BUNDLE_DIR URI BINARY NAME [PRESETS]
//
// Preset file: "preset LABEL" opens a preset at the bundle's defaults, "from machine
// defaults" sets every parameter to what the live drivers start the machine with,
// "PARAMETER = VALUE" sets a parameter by its name to a number or to one of its value
// texts, "end" closes it; # comments.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interface/plugin_exports.h"
#include "live/live_profile.h"
#include "lv2/bundle_patch.h"
#include "lv2/port_layout.h"
#include "profiles/machine_profiles.h"

namespace machine_lv2 {
namespace {

// Pairs a parameter value with the text the machine shows for it. Values without a text are left
// out, so a list of these can have gaps and the position in it is not the value.
struct ValueText {
    int32_t value;
    std::string text;
};

// A preset is complete from the moment it opens: ReadPresets fills values for the whole descriptor
// and later lines only overwrite entries. WritePresets relies on that when it indexes values by
// parameter without a check.
struct Preset {
    std::string label;
    std::vector<int32_t> values;  // one per parameter
};

// The machine's display texts for every value of a parameter with a small range.
std::vector<ValueText> ValueTexts(machines::Machine& machine,
                                  const machines::ParameterDescriptor& parameter, int32_t index) {
    std::vector<ValueText> texts;
    constexpr int32_t kLongestList = 32;
    // At most 32 values are listed: a range of 0 to 31 differs by 31 and passes, 0 to 32 does not.
    // The empty list returned for a wider range makes IsEnumeration answer no and leaves a preset
    // file only numbers for that parameter.
    if (parameter.maxValue - parameter.minValue >= kLongestList) return texts;
    for (int32_t value = parameter.minValue; value <= parameter.maxValue; ++value) {
        char text[256] = {};
        // A value the machine declines to format is skipped, not stored with an empty text.
        if (machine.FormatValue(text, index, value)) texts.push_back({value, text});
    }
    return texts;
}

// Values with names, as the wave, filter and arpeggio selectors have: the minimum is
// named and every text is a word, not a figure such as the mix's percentages.
bool IsEnumeration(const std::vector<ValueText>& texts, const machines::ParameterDescriptor& p) {
    // The list is in ascending order, so its first entry shows whether the minimum has a text.
    // Gaps further up do not disqualify the parameter.
    if (texts.empty() || texts.front().value != p.minValue) return false;
    for (const ValueText& t : texts) {
        // An empty text counts as a figure. Only the first character is tested, and only against
        // ASCII letters, so one "50 %" among the texts rejects the whole list.
        const char first = t.text.empty() ? '0' : t.text[0];
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
    }
    return true;
}

// What a host can show of a parameter beyond its range: a unit, a logarithmic scale,
// labelled landmarks, or that it is for no one's eyes.
struct Landmark {
    int32_t value;
    std::string label;
};
// The defaults stand for a plain port: no unit, a linear scale, visible, no landmarks. WritePlugin
// adds a property just for what differs from them.
struct Presentation {
    std::string unit;  // a units: resource, or empty
    bool logarithmic = false;
    bool hidden = false;
    std::vector<Landmark> landmarks;
};

// The envelopes count samples at the machine's 44.1 kHz, which no time unit carries in
// whole steps: their own unit converts to milliseconds, landmarks name the usual times.
constexpr double kMachineRate = 44100.0;
// A marker, not Turtle: WritePlugin swaps it for the URI of the plug-in's own unit and notes that
// the unit has to be defined. Written out as it stands it would not be a valid resource.
constexpr const char* kSampleUnit = "sample";

std::vector<Landmark> TimeLandmarks() {
    std::vector<Landmark> landmarks;
    const std::pair<double, const char*> times[] = {
        {0.001, "1 ms"}, {0.01, "10 ms"}, {0.05, "50 ms"}, {0.1, "100 ms"},
        {0.3, "300 ms"}, {1.0, "1 s"},    {2.0, "2 s"},    {5.0, "5 s"}};
    for (const auto& [seconds, label] : times) {
        // Rounded to the nearest sample: 1 ms is 44.1 samples and lands on 44, 5 s lands on
        // 220500. Rounding also keeps a product that falls just below a whole number from losing a
        // sample.
        landmarks.push_back({static_cast<int32_t>(std::lround(seconds * kMachineRate)), label});
    }
    return landmarks;
}

// The filter LFO turns by 0.000005 radians a step at each filter update, every 65 samples.
std::vector<Landmark> LfoLandmarks() {
    // Radians per step, times updates per second (44100 / 65, about 678.5), over the radians in a
    // turn: about 0.00053990 Hz a step. 1 Hz therefore sits at step 1852 and 0.01 Hz at 19,
    // rounded from 18.5.
    constexpr double kHzPerStep = 0.000005 * kMachineRate / 65.0 / (2.0 * 3.14159265358979);
    std::vector<Landmark> landmarks;
    const std::pair<double, const char*> rates[] = {{0.01, "0.01 Hz"}, {0.1, "0.1 Hz"},
                                                    {0.5, "0.5 Hz"},   {1.0, "1 Hz"},
                                                    {5.0, "5 Hz"},     {10.0, "10 Hz"}};
    for (const auto& [hz, label] : rates) {
        landmarks.push_back({static_cast<int32_t>(std::lround(hz / kHzPerStep)), label});
    }
    // Placed by step, not by frequency: 65536 * 0.00053990 is 35.38 Hz. The label is fixed text,
    // so it has to be changed by hand if the constants above change.
    landmarks.push_back({65536, "35.4 Hz"});
    return landmarks;
}

// Matches the descriptor's names exactly, case and punctuation included. A name not listed here
// gets the plain presentation without any message, so renaming a parameter in the descriptor loses
// its unit and landmarks unless this list follows.
Presentation PresentationOf(const std::string& name) {
    Presentation shown;
    const std::string times[] = {"VCA Attack", "VCA Decay", "VCA Release",
                                 "VCF Attack", "VCF Decay", "VCF Release"};
    if (std::find(std::begin(times), std::end(times), name) != std::end(times)) {
        // The six envelope times share one unit, and that unit is defined once per plug-in however
        // many ports use it.
        shown.unit = kSampleUnit;
        shown.logarithmic = true;
        shown.landmarks = TimeLandmarks();
    } else if (name == "VCF LFO Speed") {
        shown.logarithmic = true;
        shown.landmarks = LfoLandmarks();
    } else if (name == "VCF Cutoff") {
        // Steps of 1/48 octave for the lowpass, highpass, band and first EQ types.
        shown.landmarks = {{1, "268 Hz"}, {48, "528 Hz"}, {120, "1.49 kHz"}, {240, "8.45 kHz"}};
    } else if (name == "OSC2 Detune" || name == "Synth Detune") {
        shown.unit = "units:semitone12TET";
    } else if (name == "Arp. BPM") {
        shown.unit = "units:bpm";
    } else if (name == "nofunction") {
        shown.hidden = true;  // Ostrel's: it changes nothing
    }
    return shown;
}

// Makes a Turtle string literal. The quote and the backslash are escaped because either would end
// or alter the literal; line breaks are passed through, and this short form of literal cannot hold
// one, so the text must be a single line.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Opens each of the three files written here, since prefixes in Turtle hold only within the
// document that declares them. Any new vocabulary used by a writer below needs its line here.
const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Writes one port block with no separator before or after it, so the caller puts the comma between
// ports. The symbols come out as in_left, in_right, out_left and out_right.
void AudioPort(std::ostream& out, uint32_t index, bool input, int channel) {
    const char* side = channel == 0 ? "left" : "right";
    const char* Side = channel == 0 ? "Left" : "Right";
    out << "    [\n        a lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort")
        << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \""
        << (input ? "in_" : "out_") << side << "\" ;\n        lv2:name \""
        << (input ? "In " : "Out ") << Side << "\"\n    ]";
}

// A control input of the bundle's own, not the machine's: whole values with a name each.
void ChoicePort(std::ostream& out, uint32_t index, const char* symbol, const char* name,
                const char* comment, const std::vector<Landmark>& choices) {
    // Starts with the comma that ends the port before it, so this cannot write the first port of a
    // list. The choices must be non-empty and in ascending order: the first gives both the default
    // and the minimum, the last gives the maximum.
    out << ",\n    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " << index
        << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name " << Quoted(name)
        << " ;\n        rdfs:comment " << Quoted(comment) << " ;\n        lv2:default "
        << choices.front().value << " ;\n        lv2:minimum " << choices.front().value
        << " ;\n        lv2:maximum " << choices.back().value
        << " ;\n        lv2:portProperty lv2:integer, lv2:enumeration ;\n        lv2:scalePoint";
    for (size_t c = 0; c < choices.size(); ++c) {
        // Scale points form one Turtle object list, so a comma goes before each entry but the
        // first.
        out << (c ? ",\n            " : " ") << "[ rdfs:label " << Quoted(choices[c].label)
            << " ; rdf:value " << choices[c].value << " ]";
    }
    out << "\n    ]";
}

// The manifest and the presets file both name a preset through this, which is what ties the two
// entries together. "Machine defaults" ends in /presets/machine_defaults. Labels that differ only
// in case or punctuation give the same URI, so labels need to differ in more than that.
std::string PresetUri(const std::string& uri, const std::string& label) {
    return uri + "/presets/" + PortSymbol(label.c_str());
}

// The description is one long Turtle statement about the plug-in, with its ports as a single
// comma-separated list. Each part below leaves the statement open, and only the full stop after
// the last port closes it.
void WritePlugin(std::ostream& out, const std::string& uri, const std::string& name,
                 const machines::PluginDescriptor& descriptor, machines::Machine& machine) {
    // Parameter and choice ports take their numbers from this layout. The four fixed ports have
    // theirs written out below, and these must agree with the tables in PortLayout::RoleOf.
    const PortLayout layout(descriptor);
    out << kPrefixes << "<" << uri << ">\n    a lv2:Plugin, doap:Project, "
        << (layout.IsGenerator() ? "lv2:InstrumentPlugin" : "lv2:UtilityPlugin") << " ;\n"
        << "    doap:name " << Quoted(name) << " ;\n"
        << "    rdfs:comment "
        << Quoted(std::string(descriptor.name) + " (" + descriptor.shortName + ")")
        << " ;\n    doap:maintainer [ foaf:name " << Quoted(descriptor.author) << " ] ;\n"
        << "    lv2:minorVersion 0 ;\n    lv2:microVersion 1 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable, opts:options, bufsz:boundedBlockLength ;\n";
    if (layout.IsGenerator()) out << "    lv2:requiredFeature urid:map ;\n";
    out << "    lv2:port\n";
    if (layout.IsGenerator()) {
        out << "    [\n        a lv2:InputPort, atom:AtomPort ;\n"
               "        atom:bufferType atom:Sequence ;\n"
               "        atom:supports midi:MidiEvent, time:Position ;\n"
               "        lv2:designation lv2:control ;\n        lv2:index 0 ;\n"
               "        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI In\"\n    ],\n";
        AudioPort(out, 1, false, 0);
        out << ",\n";
        AudioPort(out, 2, false, 1);
        out << ",\n    [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index 3 ;\n"
               "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
               "        lv2:designation lv2:latency ;\n"
               "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
               "        lv2:minimum 0 ;\n        lv2:maximum 16384 ;\n        lv2:default 0 ;\n"
               "        units:unit units:frame\n    ]";
    } else {
        // For an effect the inputs are ports 0 and 1, so the channel doubles as the port index;
        // the outputs follow as 2 and 3.
        for (int channel = 0; channel < 2; ++channel) {
            AudioPort(out, static_cast<uint32_t>(channel), true, channel);
            out << ",\n";
        }
        AudioPort(out, 2, false, 0);
        out << ",\n";
        AudioPort(out, 3, false, 1);
    }
    bool samples = false;  // a port counts in samples
    for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *descriptor.parameters[i];
        const std::vector<ValueText> texts = ValueTexts(machine, p, i);
        const bool enumeration = IsEnumeration(texts, p);
        Presentation presentation = PresentationOf(p.name);
        // Replaces the marker with a node under this plug-in's URI. Setting the flag makes the
        // definition of that node follow at the end; without it the ports would point at an
        // undefined unit.
        if (presentation.unit == kSampleUnit) {
            presentation.unit = "<" + uri + "#sample>";
            samples = true;
        }
        out << ",\n    [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index "
            << layout.ParameterPort(i) << " ;\n        lv2:symbol \"" << PortSymbol(p.name)
            << "\" ;\n        lv2:name " << Quoted(p.name) << " ;\n";
        // A description that merely repeats the name is left out.
        if (std::string(p.description) != p.name) {
            out << "        rdfs:comment " << Quoted(p.description) << " ;\n";
        }
        // The default is the playable patch's value where there is one, not the descriptor's: "VCA
        // Sustain" is declared with 160. Presets start from the same function, so a preset that
        // changes nothing equals the ports' defaults.
        out << "        lv2:default " << BundleDefault(descriptor, i) << " ;\n        lv2:minimum "
            << p.minValue << " ;\n        lv2:maximum " << p.maxValue
            << " ;\n        lv2:portProperty lv2:integer"
            << (enumeration ? ", lv2:enumeration" : "")
            << (presentation.logarithmic ? ", pprop:logarithmic" : "")
            << (presentation.hidden ? ", pprop:notOnGUI" : "");
        if (!presentation.unit.empty()) out << " ;\n        units:unit " << presentation.unit;
        std::vector<Landmark> points = presentation.landmarks;
        // Texts of a small range that are figures, such as percentages, fail IsEnumeration and are
        // not added as scale points. Landmarks, if there are some, stay in front of the value
        // names.
        if (enumeration) {
            for (const ValueText& t : texts) points.push_back({t.value, t.text});
        }
        // The predicate must not be written without an object, so an empty list skips it
        // altogether.
        if (!points.empty()) {
            out << " ;\n        lv2:scalePoint";
            for (size_t t = 0; t < points.size(); ++t) {
                out << (t ? ",\n            " : " ") << "[ rdfs:label " << Quoted(points[t].label)
                    << " ; rdf:value " << points[t].value << " ]";
            }
        }
        out << "\n    ]";
    }
    // The choice ports come after the parameters: with 20 parameters, these take ports 24, 25 and
    // 26.
    if (layout.IsGenerator()) {
        // Omni is 0 and the channels follow as 1 to 16, which keeps the list ascending as
        // ChoicePort needs and makes Omni the default.
        std::vector<Landmark> channels = {{PortLayout::kOmni, "Omni"}};
        for (int32_t channel = 1; channel <= PortLayout::kLastChannel; ++channel) {
            channels.push_back({channel, std::to_string(channel)});
        }
        ChoicePort(out, layout.MidiChannelPort(), "midi_channel", "MIDI Channel",
                   "The channel played: every channel (Omni), or one alone", channels);
        ChoicePort(out, layout.NoteStartPort(), "note_start", "Note Start",
                   "Glide in: a note moves to its pitch from the voice's last one, in the "
                   "machine's steps of one a block; At pitch: it starts there",
                   {{PortLayout::kMachineStart, "Glide in"}, {PortLayout::kAtPitch, "At pitch"}});
        ChoicePort(out, layout.ArpTempoPort(), "arp_tempo", "Arp. Tempo",
                   "Own: the arpeggiator plays at Arp. BPM; Host: at the host's tempo, to the "
                   "nearest whole beat per minute",
                   {{PortLayout::kOwnTempo, "Own"}, {PortLayout::kHostTempo, "Host"}});
    }
    out << " .\n";
    // The unit node is written only if some port refers to it. Its factor is 1000 / 44100, about
    // 0.0226757 ms a sample, so 13230 samples convert to 300 ms; 17 significant digits let the
    // double be read back exactly.
    if (!samples) return;
    // The envelopes' unit: one sample at the machine's rate, whatever the host's.
    out << "\n<" << uri << "#sample>\n    a units:Unit ;\n"
        << "    rdfs:label \"sample at 44.1 kHz\" ;\n    units:symbol \"smp\" ;\n"
        << "    units:render \"%d smp\" ;\n    units:conversion [\n        units:to units:ms ;\n"
        << "        units:factor " << std::setprecision(17) << 1000.0 / kMachineRate
        << "\n    ] .\n";
}

// The manifest is what a host reads first, so it holds just enough to find the rest. The binary
// and file names go in as relative references, resolved against the bundle's directory.
void WriteManifest(std::ostream& out, const std::string& uri, const std::string& binary,
                   const std::string& pluginFile, const std::vector<Preset>& presets) {
    out << kPrefixes << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
        << "> ;\n    rdfs:seeAlso <" << pluginFile << "> .\n";
    // Each preset is announced here so that a host can list it before opening presets.ttl. The
    // file name is the one Main writes, and with no presets it is not mentioned.
    for (const Preset& preset : presets) {
        out << "\n<" << PresetUri(uri, preset.label) << ">\n    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << uri << "> ;\n    rdfs:label " << Quoted(preset.label)
            << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
}

// Each preset sets the whole list of machine parameters, so loading one leaves nothing over from
// the sound before. The MIDI channel, note start and arpeggiator tempo ports are not part of a
// preset.
void WritePresets(std::ostream& out, const std::string& uri,
                  const machines::PluginDescriptor& descriptor,
                  const std::vector<Preset>& presets) {
    out << kPrefixes;
    for (const Preset& preset : presets) {
        out << "<" << PresetUri(uri, preset.label) << ">\n    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << uri << "> ;\n    rdfs:label " << Quoted(preset.label)
            << " ;\n    lv2:port";
        for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
            // Values are whole numbers with ".0" appended, so 160 is written as the Turtle decimal
            // 160.0 and not as an integer. The symbol comes from the same PortSymbol call as in
            // the port's description; the two must match for the value to reach its port.
            out << (i ? ",\n        " : " ") << "[ lv2:symbol \""
                << PortSymbol(descriptor.parameters[i]->name) << "\" ; pset:value "
                << preset.values[static_cast<size_t>(i)] << ".0 ]";
        }
        out << " .\n\n";
    }
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Needed before the substr below, which throws when its start lies beyond the end of the text.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads the preset file; every parameter a preset does not name keeps its live default.
std::optional<std::vector<Preset>> ReadPresets(const char* path,
                                               const machines::PluginDescriptor& descriptor,
                                               machines::Machine& machine) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << path << ": cannot be read\n";
        return std::nullopt;
    }
    std::vector<Preset> presets;
    std::string line;
    // Counts blank and comment lines too, so that a message gives the line as an editor shows it.
    int number = 0;
    bool open = false;
    // Reports the reason and yields nullopt, so "return fail(...)" ends the reading in one step.
    // Presets already read are dropped with it: a file is taken whole or not at all.
    auto fail = [&](const std::string& why) {
        std::cerr << path << ":" << number << ": " << why << "\n";
        return std::nullopt;
    };
    while (std::getline(file, line)) {
        ++number;
        // The comment is cut before trimming, so "end # done" becomes "end". A # counts anywhere
        // in the line, which means that a label or value cannot contain one. Without a #, find
        // returns npos and substr keeps the whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // The keywords are tested before assignments, so a label may contain "=". A bare "preset"
        // has lost its trailing space to the trimming, does not match here and is refused below as
        // a malformed assignment; a label is thus never empty.
        if (line.rfind("preset ", 0) == 0) {
            if (open) return fail("preset inside a preset");
            Preset preset{Trim(line.substr(7)), {}};
            for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
                // Starts from the bundle's patch, so a preset that does not mention "Volume" gets
                // 14 and not the machine's own default.
                preset.values.push_back(BundleDefault(descriptor, i));
            }
            presets.push_back(preset);
            open = true;
            continue;
        }
        // Overwrites all values, including those set by earlier lines of the same preset, so it
        // belongs directly after the "preset" line. It bypasses BundleDefault, which removes the
        // playable patch's three values.
        if (line == "from machine defaults") {
            if (!open) return fail("machine defaults outside a preset");
            for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
                presets.back().values[static_cast<size_t>(i)] =
                    live::LiveDefault(descriptor, profiles::MachineProfile(descriptor), i);
            }
            continue;
        }
        if (line == "end") {
            if (!open) return fail("end without preset");
            open = false;
            continue;
        }
        // Splits at the first "=", so a parameter whose name contains one could not be set from a
        // preset file.
        const size_t equals = line.find('=');
        if (!open || equals == std::string::npos) return fail("expected PARAMETER = VALUE");
        const std::string name = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        const int32_t index = live::FindParameter(descriptor, name.c_str());
        if (index < 0) return fail("no parameter " + name);
        const machines::ParameterDescriptor& p = *descriptor.parameters[index];
        std::optional<int32_t> number_value;
        // Value texts are tried before numbers, with an exact comparison. If two values share a
        // text, the higher one is taken, since the loop does not stop at the first match.
        for (const ValueText& t : ValueTexts(machine, p, index)) {
            if (t.text == value) number_value = t.value;
        }
        if (!number_value) {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            // The number must use up the whole value, so "12x" is refused. The empty value needs
            // its own test: strtol stops at once at the terminator and would otherwise pass as 0.
            if (value.empty() || *end != '\0') return fail("no value " + value + " for " + name);
            number_value = static_cast<int32_t>(parsed);
        }
        // Both bounds are allowed values. A number out of range stops the reading and is not
        // clamped.
        if (*number_value < p.minValue || *number_value > p.maxValue) {
            return fail(value + " is outside the range of " + name);
        }
        // A later line for the same parameter replaces the earlier one.
        presets.back().values[static_cast<size_t>(index)] = *number_value;
    }
    // The last preset must be closed as well, so a file cut off in the middle is refused.
    if (open) return fail("preset without end");
    return presets;
}

// Binary mode keeps the line ends as composed on every platform. A failed open is caught by the
// test after the output, because writing to such a stream does nothing and leaves it failed.
bool Write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) std::cerr << path << ": cannot be written\n";
    return static_cast<bool>(file);
}

// Exits with 2 for a wrong argument count, 1 when the machine, the presets, the symbols or a file
// fail, and 0 otherwise. The machine is a raw pointer here, so each return after its creation has
// to call Destroy first.
int Main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR URI BINARY NAME [PRESETS]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::string uri = argv[2];
    const std::string binary = argv[3];
    const std::string name = argv[4];
    const machines::PluginDescriptor& descriptor = *GetInfo();
    // The machine plays nothing here; it is created because the value texts come from a live
    // instance, for reading presets as well as for writing the ports.
    machines::Machine* machine = CreateMachine();
    if (!machine) return 1;

    std::vector<Preset> presets;
    if (argc == 6) {
        auto read = ReadPresets(argv[5], descriptor, *machine);
        if (!read) {
            machine->Destroy(1);
            return 1;
        }
        presets = *read;
    }
    // LV2 identifies a port by its symbol, so symbols must be unique within a plug-in. PortSymbol
    // can merge names: "OSC2 Wave" and "osc2-wave" would both be osc2_wave. The test runs before
    // any output, so a clash leaves the bundle's files untouched.
    std::set<std::string> symbols;
    for (int32_t i = 0; i < descriptor.parameterCount; ++i) {
        if (!symbols.insert(PortSymbol(descriptor.parameters[i]->name)).second) {
            std::cerr << "two parameters share the port symbol of "
                      << descriptor.parameters[i]->name << "\n";
            machine->Destroy(1);
            return 1;
        }
    }
    std::string pluginFile;
    // Lowers ASCII letters only, whatever the locale: "Bass1" gives bass1.ttl. Other characters
    // are kept, and the result serves both as file name and as reference in the manifest.
    for (char c : name) pluginFile += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    pluginFile += ".ttl";

    // The texts are composed in memory first; files are opened only once the description and
    // manifest are complete.
    std::ostringstream plugin, manifest, presetText;
    WritePlugin(plugin, uri, name, descriptor, *machine);
    WriteManifest(manifest, uri, binary, pluginFile, presets);
    // The manifest goes second, so a failure to write the description does not leave a new
    // manifest pointing to it. A failure here also stops presets.ttl from being written.
    bool written =
        Write(dir + "/" + pluginFile, plugin.str()) && Write(dir + "/manifest.ttl", manifest.str());
    // Matches the manifest, which refers to presets.ttl only from preset entries. A preset file
    // that holds no presets is accepted and produces nothing.
    if (!presets.empty()) {
        WritePresets(presetText, uri, descriptor, presets);
        written = written && Write(dir + "/presets.ttl", presetText.str());
    }
    machine->Destroy(1);
    return written ? 0 : 1;
}

}  // namespace
}  // namespace machine_lv2

int main(int argc, char** argv) { return machine_lv2::Main(argc, argv); }
