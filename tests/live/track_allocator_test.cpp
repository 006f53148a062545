#include "live/track_allocator.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(TrackAllocator, NewNotesTakeTheTrackIdleLongest) {
    TrackAllocator tracks(0b1111);
    EXPECT_EQ(tracks.NoteOn(60), 0);
    EXPECT_EQ(tracks.NoteOn(62), 1);
    EXPECT_EQ(tracks.NoteOff(60, false), 0);
    EXPECT_EQ(tracks.NoteOff(62, false), 1);
    // Tracks 2 and 3 were never used: idle longest of all, lowest first.
    EXPECT_EQ(tracks.NoteOn(64), 2);
    EXPECT_EQ(tracks.NoteOn(65), 3);
    // Then track 0, released before track 1.
    EXPECT_EQ(tracks.NoteOn(67), 0);
    EXPECT_EQ(tracks.NoteOn(69), 1);
}

TEST(TrackAllocator, HeldNoteStruckAgainKeepsItsTrack) {
    TrackAllocator tracks(0b111);
    EXPECT_EQ(tracks.NoteOn(60), 0);
    EXPECT_EQ(tracks.NoteOn(64), 1);
    EXPECT_EQ(tracks.NoteOn(60), 0);
    EXPECT_EQ(tracks.NoteOn(67), 2);
}

TEST(TrackAllocator, AllBusyTakesTheOldestNote) {
    TrackAllocator tracks(0b11);
    EXPECT_EQ(tracks.NoteOn(60), 0);
    EXPECT_EQ(tracks.NoteOn(64), 1);
    EXPECT_EQ(tracks.NoteOn(60), 0);  // struck again: now younger than 64
    EXPECT_EQ(tracks.NoteOn(67), 1);
    EXPECT_EQ(tracks.NoteOf(1), 67);
    // The note that lost its track releases nothing.
    EXPECT_EQ(tracks.NoteOff(64, false), -1);
    EXPECT_EQ(tracks.NoteOff(67, false), 1);
}

TEST(TrackAllocator, PedalHoldsReleasedKeysUntilItLifts) {
    TrackAllocator tracks(0b111);
    tracks.NoteOn(60);
    tracks.NoteOn(64);
    tracks.NoteOn(67);
    EXPECT_EQ(tracks.NoteOff(60, true), -1);
    EXPECT_EQ(tracks.NoteOff(67, true), -1);
    EXPECT_TRUE(tracks.HeldByPedal(0));
    EXPECT_FALSE(tracks.HeldByPedal(1));
    // A held note is busy: a new note takes the oldest, the pedal's 60 on track 0.
    EXPECT_EQ(tracks.NoteOn(72), 0);
    // Struck again under the pedal, 67 is a held key once more.
    EXPECT_EQ(tracks.NoteOn(67), 2);
    int freed[machines::kMaxTracks];
    EXPECT_EQ(tracks.PedalUp(freed), 0);
    EXPECT_EQ(tracks.NoteOff(67, true), -1);
    ASSERT_EQ(tracks.PedalUp(freed), 1);
    EXPECT_EQ(freed[0], 2);
    EXPECT_EQ(tracks.NoteOf(2), -1);
}

TEST(TrackAllocator, ReleaseAllFreesKeysAndPedal) {
    TrackAllocator tracks;
    tracks.NoteOn(60);
    tracks.NoteOn(61);
    tracks.NoteOff(61, true);
    int freed[machines::kMaxTracks];
    ASSERT_EQ(tracks.ReleaseAll(freed), 2);
    EXPECT_EQ(freed[0], 0);
    EXPECT_EQ(freed[1], 1);
    EXPECT_EQ(tracks.ReleaseAll(freed), 0);
}

TEST(TrackAllocator, ThirtyThreeNotesOnThirtyTwoTracks) {
    TrackAllocator tracks;
    for (int note = 0; note < 32; ++note) EXPECT_EQ(tracks.NoteOn(40 + note), note);
    EXPECT_EQ(tracks.NoteOn(100), 0);
    EXPECT_EQ(tracks.NoteOn(101), 1);
}

TEST(TrackAllocator, MaskLeavesOtherTracksAlone) {
    TrackAllocator tracks(0b1010'0000);
    EXPECT_EQ(tracks.NoteOn(60), 5);
    EXPECT_EQ(tracks.NoteOn(61), 7);
    EXPECT_EQ(tracks.NoteOn(62), 5);
    TrackAllocator none(0);
    EXPECT_EQ(none.NoteOn(60), -1);
}

}  // namespace
}  // namespace live
