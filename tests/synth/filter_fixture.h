// A voice filter under test with the response and history a voice keeps beside it in its
// lane, and the way between it and a voice's lane.
#pragma once

#include <cstdint>

#include "synth/synth_voice.h"
#include "synth/voice_filter.h"

namespace velvane {

struct FilterUnderTest {
    VoiceFilter design;
    FilterResponse response;
    FilterHistory history;

    bool SetResponse(int32_t type, int32_t cutoff, int32_t resonance) {
        return design.SetResponse(type, cutoff, resonance, response);
    }
    double Process(float x) { return VoiceFilter::Process(response, history, x); }
};

// The voice's filter: its design, and the response and history in its lane.
inline FilterUnderTest FilterOf(const SynthVoice& voice) {
    return {voice.filter,
            voice.Response(),
            {voice.Lane(kX1Row), voice.Lane(kX2Row), voice.Lane(kY1Row), voice.Lane(kY2Row)}};
}

// Gives the voice the filter's design and response; the voice keeps its history.
inline void GiveFilter(SynthVoice& voice, const FilterUnderTest& filter) {
    voice.filter = filter.design;
    voice.Lane(kA1Row) = filter.response.a1;
    voice.Lane(kA2Row) = filter.response.a2;
    voice.Lane(kB0Row) = filter.response.b0;
    voice.Lane(kB1Row) = filter.response.b1;
    voice.Lane(kB2Row) = filter.response.b2;
}

}  // namespace velvane
