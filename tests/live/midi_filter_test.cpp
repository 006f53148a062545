/*
 * Feeds one filter a run of MIDI messages and checks its answer to each: notes must lie in the
 * machine's range, and wheel or pedal moves must change something.
 */
#include "live/midi_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace live {
namespace {

TEST(MidiFilter, AdmitsWhatTheVoicesActOnAndNothingElse) {
    struct Case {
        std::vector<uint8_t> message;
        bool admitted;
    };
    // In order: the filter follows the wheel and the pedal from message to message.
    const Case cases[] = {
        {{0x90, 60, 100}, true},  {{0x83, 60, 0}, true},    {{0x90, 119, 100}, false},
        {{0x90, 60}, false},      {{0x90, 0x80, 1}, false}, {{0xE0, 0, 64}, false},
        {{0xA0, 60, 9}, false},   {{0xC0, 1, 0}, false},    {{0xF8, 0, 0}, false},
        {{0xB0, 7, 99}, false},   {{0xB0, 1, 7}, false},    {{0xB0, 1, 8}, true},
        {{0xB0, 1, 15}, false},   {{0xB0, 64, 63}, false},  {{0xB0, 64, 64}, true},
        {{0xB0, 64, 127}, false}, {{0xB0, 121, 0}, true},   {{0xB0, 64, 0}, false},
        {{0xB0, 1, 0}, false},    {{0xB0, 120, 0}, true},   {{0xB0, 123, 0}, true},
        {{0xB0, 127, 0}, true},   {{0xB0, 122, 0}, false},
    };
    // Wheel values count in steps of 8: 7 is still depth 0, 8 enters depth 1 and 15 stays there.
    // The pedal goes down at 64. Controller 121 resets both, so the zeros after it change nothing.
    MidiFilter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        EXPECT_EQ(filter.Admit(c.message.data(), c.message.size()), c.admitted);
    }
}

}  // namespace
}  // namespace live
