// The cell notation: note names and command fields.
#include "host/song/cell_notation.h"

#include <gtest/gtest.h>

#include "host/song/song.h"

namespace host {
namespace {

TEST(CellNotation, NotesRunFromC0ToB9WithTheReleaseAndTheEmptyNote) {
    const std::pair<const char*, int32_t> cases[] = {
        {"C-0", 0},  {"C#0", 1},   {"D-0", 2},        {"E-0", 4},        {"F-0", 5},
        {"F#0", 6},  {"A#0", 10},  {"B-0", 11},       {"C-1", 12},       {"C-5", 60},
        {"G#7", 92}, {"B-9", 119}, {"off", kNoteOff}, {"===", kNoteOff}, {"...", kNoNote}};
    for (const auto& [text, note] : cases) {
        EXPECT_EQ(ParseNote(text), note) << text;
        EXPECT_EQ(ParseNote(NoteName(note)), note) << text;
    }
    for (const char* text :
         {"H-4", "E#4", "B#4", "c-4", "C-x", "C--", "C4", "C-10", "Cb4", "..", "OFF", "=="}) {
        EXPECT_EQ(ParseNote(text), std::nullopt) << text;
    }
}

TEST(CellNotation, CommandsAreTwoHexDigitsOfCommandAndTwoOfValue) {
    const auto cut = ParseCommand("0E08");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->command, 0x0E);
    EXPECT_EQ(cut->value, 0x08);
    const auto slide = ParseCommand("12ff");
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->command, 0x12);
    EXPECT_EQ(slide->value, 0xFF);
    const auto none = ParseCommand("....");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->command, 0);
    EXPECT_EQ(none->value, 0);
    for (const char* text : {"0E8", "0E080", "0G08", "0x08", "...", "..08", ""}) {
        EXPECT_EQ(ParseCommand(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace host
