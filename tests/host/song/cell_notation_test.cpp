// The cell notation: note names, command fields, and the cells of a row.
#include "host/song/cell_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/song/song.h"

namespace host {
namespace {

TEST(CellNotation, NotesRunFromC0ToB9WithTheReleaseAndTheEmptyNote) {
    // A note's number is twelve times its octave plus its semitone above C, so G#7 is 7 * 12 + 8 =
    // 92 and the highest, B-9, is 9 * 12 + 11 = 119.
    const std::pair<const char*, int32_t> cases[] = {{"C-0", 0},
                                                     {"C#0", 1},
                                                     {"D-0", 2},
                                                     {"E-0", 4},
                                                     {"F-0", 5},
                                                     {"F#0", 6},
                                                     {"A#0", 10},
                                                     {"B-0", 11},
                                                     {"C-1", 12},
                                                     {"C-5", 60},
                                                     {"G#7", 92},
                                                     {"B-9", 119},
                                                     {"off", kReleaseNote},
                                                     {"OFF", kReleaseNote},
                                                     {"Off", kReleaseNote},
                                                     {"===", kReleaseNote},
                                                     {"...", kNoNote}};
    for (const auto& [text, note] : cases) {
        EXPECT_EQ(ParseNote(text), note) << text;
        // The name is parsed again instead of being compared with text, because several spellings
        // ('off', 'OFF', '===') share one number and NoteName can return only one of them.
        EXPECT_EQ(ParseNote(NoteName(note)), note) << text;
    }
    // The letter in either case, as trackers take it.
    const std::pair<const char*, int32_t> lowerCase[] = {{"c-4", 48}, {"f#3", 42}, {"b-9", 119}};
    for (const auto& [text, note] : lowerCase) EXPECT_EQ(ParseNote(text), note) << text;
    // E and B have no sharp in either case, flats are not taken, and a note needs its '-' or '#'
    // and exactly one octave digit, so 'C4' and 'C-10' both fail.
    for (const char* text : {"H-4", "E#4", "B#4", "e#4", "b#4", "h-4", "C-x", "C--", "C4", "C-10",
                             "Cb4", "..", "of", "==", "c-x"}) {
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
    // Four dots are a valid, empty command that reads the same as '0000', unlike faulty text,
    // which gives nullopt.
    const auto none = ParseCommand("....");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->command, 0);
    EXPECT_EQ(none->value, 0);
    // The length must be exactly four; '0x08' has that length but 'x' is no hex digit, and dots
    // cannot stand for half of a command, as in '..08'.
    for (const char* text : {"0E8", "0E080", "0G08", "0x08", "...", "..08", ""}) {
        EXPECT_EQ(ParseCommand(text), std::nullopt) << text;
    }
}

// Cells of a three-track machine, read from a row's text as the parser hands it over.
std::vector<Cell> Cells(const std::string& text) {
    SongMachine machine;
    machine.name = "g";
    machine.trackCount = 3;
    // The text serves as both the whole line and its cells, so columns in errors count from the
    // start of text, and the line told is 4.
    return ParseCells(Line{4, text}, text, machine, "test.song");
}

TEST(CellNotation, ARowHoldsOneCellATrackAndStoresNoEmptyCellsAfterTheLast) {
    // A cell's place in the vector is its track, so an empty cell before a filled one stays, as in
    // '... .... | off', while trailing ones go. '... 0000' counts as empty too, since its command
    // and value are zero.
    const std::pair<const char*, std::vector<Cell>> cases[] = {
        {"C-4 0E08|D#4", {{48, 0x0E, 0x08}, {51, 0, 0}}},
        {"... .... | off", {{kNoNote, 0, 0}, {kReleaseNote, 0, 0}}},
        {"C-4 C-4", {{48, 0, 0}, {48, 0, 0}}},  // a note after a note is the next track's
        {"C-4 | ... .... | ...", {{48, 0, 0}}},
        {"... | ... 0000", {}},
        {"-", {}},
        {"", {}},
    };
    for (const auto& [text, cells] : cases) EXPECT_EQ(Cells(text), cells) << text;
}

TEST(CellNotation, AFaultyCellIsToldWhereItStands) {
    // Columns count from 1 and point at the faulty cell: the fourth note of 'C-4 D-4 E-4 F-4'
    // follows twelve characters, hence 13. A '-' means an empty row only when it stands alone.
    const std::pair<const char*, const char*> cases[] = {
        // Shaped like a note, so told as a misspelt note and not as a command.
        {"C-4 H-4",
         "test.song:4:5: error: expected a note (C-0 to B-9, '...', 'off' or '===') "
         "but found 'H-4'"},
        {"C-4|0E8",
         "test.song:4:5: error: expected a command and value as four hex digits "
         "(e.g. 0E08) or '....' but found '0E8'"},
        {"C-4 D-4 E-4 F-4",
         "test.song:4:13: error: machine 'g' has 3 tracks, but this row has "
         "more cells"},
        {"- -",
         "test.song:4:1: error: expected a note (C-0 to B-9, '...', 'off' or '===') but "
         "found '-'"},
    };
    for (const auto& [text, message] : cases) {
        try {
            Cells(text);
            // This failure does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const SongError& error) {
            EXPECT_EQ(std::string(error.what()), message) << text;
        }
    }
}

}  // namespace
}  // namespace host
