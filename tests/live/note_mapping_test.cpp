/*
 * Checks that a key plus the offset is a machine note from 0 to 119, and -1 otherwise.
 */
#include "live/note_mapping.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(NoteMapping, ShiftsKeysOntoTheMachinesPitchesOnly) {
    const NoteMapping up = {1};
    EXPECT_EQ(up.MachineNote(0), 1);
    EXPECT_EQ(up.MachineNote(69), 70);
    EXPECT_EQ(up.MachineNote(118), 119);
    EXPECT_EQ(up.MachineNote(119), -1);  // would be the release note
    EXPECT_EQ(up.MachineNote(127), -1);
    EXPECT_EQ(up.MachineNote(-2), -1);
    const NoteMapping down = {-12};
    // The shifted note decides, not the key: 11 - 12 falls below 0, while 127 - 12 = 115 fits.
    EXPECT_EQ(down.MachineNote(11), -1);
    EXPECT_EQ(down.MachineNote(12), 0);
    EXPECT_EQ(down.MachineNote(127), 115);
}

}  // namespace
}  // namespace live
