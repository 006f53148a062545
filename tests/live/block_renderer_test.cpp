/*
 * Checks where BlockRenderer cuts its blocks and when it hands events on, using a machine that
 * records what it is asked to do. Events are pushed with a frame number, and RenderUntil then
 * renders towards a horizon without starting a block that would end beyond it. The recorded block
 * lengths therefore show where every block began, and the recorded calls show the order of
 * parameter changes and rows. The MIDI tests put MidiVoices between the renderer and the same
 * machine.
 */
#include "live/block_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "recording_machine.h"

namespace live {
namespace {

class CountingSink final : public BlockSink {
public:
    void Accept(const float*, const float*, int32_t count) override { counts.push_back(count); }
    std::vector<int32_t> counts;
};

TEST(BlockRenderer, BlocksStartAgainAtEveryEvent) {
    live_test::RecordingMachine machine;
    BlockRenderer renderer(machine, nullptr, 256, 32, 16);
    // The value of each parameter repeats its frame, so the recorded calls show which event
    // arrived. The event at 300 cuts the second block to 44 frames, and the one at 301 leaves a
    // block of 1. The two at 301 share one cut, with no empty block between them.
    for (int64_t frame : {0, 300, 301, 301, 1000}) {
        ASSERT_TRUE(renderer.Push(LiveEvent::Parameter(frame, 0, static_cast<int32_t>(frame))));
    }
    CountingSink sink;
    renderer.RenderUntil(1300, sink);
    // 1000 + 256 fits below the horizon, 1256 + 256 would not.
    EXPECT_EQ(machine.renders, (std::vector<int32_t>{256, 44, 1, 256, 256, 187, 256}));
    EXPECT_EQ(sink.counts, machine.renders);
    // The position is the end of the last block rendered, not the horizon of 1300 that was asked
    // for.
    EXPECT_EQ(renderer.Position(), 1256);
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"param 0 0", "param 0 300", "param 0 301",
                                                       "param 0 301", "param 0 1000"}));
    EXPECT_EQ(machine.lastTrackCount, 32);
}

TEST(BlockRenderer, WaitsForTheHorizonAndTakesLateEventsAtTheNextBlock) {
    live_test::RecordingMachine machine;
    BlockRenderer renderer(machine, nullptr, 256, 32, 16);
    CountingSink sink;
    renderer.RenderUntil(255, sink);
    EXPECT_TRUE(machine.renders.empty());
    renderer.RenderUntil(256, sink);
    renderer.Push(LiveEvent::Parameter(100, 1, 1));  // already rendered past
    // The block from 256 to 512 fits below 600 and the next, to 768, does not. The late event is
    // applied before the first of them instead of being lost.
    renderer.RenderUntil(600, sink);
    EXPECT_EQ(machine.renders, (std::vector<int32_t>{256, 256}));
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"param 1 1"}));
}

TEST(BlockRenderer, FullQueueDropsEvents) {
    live_test::RecordingMachine machine;
    // The last argument is the queue's capacity. Nothing is rendered between the pushes, so no
    // place becomes free and the third is refused.
    BlockRenderer renderer(machine, nullptr, 256, 32, 2);
    EXPECT_TRUE(renderer.Push(LiveEvent::Parameter(0, 0, 1)));
    EXPECT_TRUE(renderer.Push(LiveEvent::Parameter(0, 0, 2)));
    EXPECT_FALSE(renderer.Push(LiveEvent::Parameter(0, 0, 3)));
}

const LiveProfile kProfile = {{1}, {0x04, 3}, {}};

LiveEvent Midi(int64_t frame, std::vector<uint8_t> bytes) {
    return LiveEvent::Midi(frame, MidiMessage::Decode(bytes.data(), bytes.size()));
}

TEST(BlockRenderer, MidiEventsPlayThroughTheVoices) {
    live_test::RecordingMachine machine;
    MidiVoices voices(machine, kProfile);
    BlockRenderer renderer(machine, &voices, 256, 32, 16);
    renderer.Push(Midi(10, {0x90, 60, 100}));
    CountingSink sink;
    // An event exactly at the horizon is still delivered, though no frame after it is rendered.
    // Note 60 reaches the machine as 61 in the row.
    renderer.RenderUntil(10, sink);
    EXPECT_EQ(machine.renders, (std::vector<int32_t>{10}));
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"row 0 61 0 0"}));
}

TEST(BlockRenderer, MidiThatChangesNothingCutsNoBlock) {
    live_test::RecordingMachine machine;
    MidiVoices voices(machine, kProfile);
    // The capacity of 4 is just enough for the four controller messages, so a single queued pitch
    // bend would make one of their pushes fail.
    BlockRenderer renderer(machine, &voices, 256, 32, 4);
    // Pitch bend decodes to nothing and takes no room in the queue; the wheel within its
    // first step and the pedal going up while up are queued and passed over. The pedal
    // going down acts without a row and cuts; then the same again does not.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(renderer.Push(Midi(20 + i, {0xE0, 0, 64})));
    ASSERT_TRUE(renderer.Push(Midi(30, {0xB0, 1, 7})));
    ASSERT_TRUE(renderer.Push(Midi(40, {0xB0, 64, 0})));
    ASSERT_TRUE(renderer.Push(Midi(50, {0xB0, 64, 100})));
    ASSERT_TRUE(renderer.Push(Midi(60, {0xB0, 64, 127})));
    CountingSink sink;
    renderer.RenderUntil(512, sink);
    // Only the event at 50 cuts. The next block runs from 50 to 306 across the event at 60, and
    // another would end at 562, past the horizon.
    EXPECT_EQ(machine.renders, (std::vector<int32_t>{50, 256}));
    EXPECT_TRUE(machine.calls.empty());
    // Without voices no MIDI is queued at all.
    BlockRenderer parametersOnly(machine, nullptr, 256, 32, 1);
    // Push returns true although the message takes no place: the parameter that follows still
    // finds the single slot free.
    EXPECT_TRUE(parametersOnly.Push(Midi(0, {0x90, 60, 100})));
    EXPECT_TRUE(parametersOnly.Push(LiveEvent::Parameter(0, 0, 1)));
    EXPECT_FALSE(parametersOnly.Push(LiveEvent::Parameter(0, 0, 2)));
}

}  // namespace
}  // namespace live
