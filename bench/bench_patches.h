// The patches the render benchmarks play, as parameter settings on a fresh machine.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/machine.h"
#include "synth/synth_parameters.h"

// The default patch has no sustain: a note sounds for about 6600 samples. Restarting
// every voice's note every 4096 samples keeps them all sounding, as a pattern that plays
// a note per beat would, at every block size alike.
inline constexpr int64_t kSamplesPerNote = 4096;

struct Setting {
    int32_t index;
    int32_t value;
};

struct Patch {
    const char* name;
    std::vector<Setting> settings;
    int32_t command = 0;  // every note's row carries this pattern command
    int32_t commandValue = 0;
    // With a stagger, the first notes start 1, 2, ..., stagger, 1, ... samples after the
    // one before, as tracks entering on different rows do. A voice's filter countdown
    // runs on from note to note, so each voice keeps its own sample of the filter update
    // (every 65th) through the notes that restart them all on one sample.
    int32_t stagger = 0;
};

// One note on each of the first voiceCount tracks, spread over four octaves so the voices
// differ in pitch, each row with the patch's command.
inline void StartNotes(machines::Machine* machine, const Patch& patch, int32_t voiceCount) {
    for (int32_t track = 0; track < voiceCount; ++track)
        machine->PatternRow(track, 36 + (track * 3) % 48, 0, patch.command, patch.commandValue);
}

// The first notes: StartNotes, or with the patch's stagger one track at a time, the samples
// between them rendered into a scratch buffer.
inline void StartFirstNotes(machines::Machine* machine, const Patch& patch, int32_t voiceCount) {
    if (patch.stagger <= 0) {
        StartNotes(machine, patch, voiceCount);
        return;
    }
    std::vector<float> scratch(static_cast<size_t>(patch.stagger));
    for (int32_t track = 0; track < voiceCount; ++track) {
        if (track > 0) {
            const int32_t gap = (track - 1) % patch.stagger + 1;
            machine->Render(scratch.data(), scratch.data(), gap, voiceCount);
        }
        machine->PatternRow(track, 36 + (track * 3) % 48, 0, patch.command, patch.commandValue);
    }
}

// The default patch, an arpeggio and an LFO-swept filter.
inline const std::vector<Patch>& MainPatches() {
    using velvane::kArpBpm, velvane::kArpMode, velvane::kArpSteps, velvane::kVcfLfoAmplitude,
        velvane::kVcfLfoSpeed;
    static const std::vector<Patch> patches = {
        {"default", {}},
        // "Minor1" at 1024 BPM: an arpeggio step, with its two powers, every 646 samples.
        {"arpeggio", {{kArpMode, 1}, {kArpBpm, 1024}, {kArpSteps, 16}}},
        // The LFO sweeps every cutoff by up to 60 indices, about once in half a second.
        {"swept_filter", {{kVcfLfoAmplitude, 60}, {kVcfLfoSpeed, 4000}}},
    };
    return patches;
}
