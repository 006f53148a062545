// Reading songs: a song that uses every part of the format, and a table of faulty
// songs with the place and the message each one gets.
#include "host/song/song_parser.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

// Gives each test its own catalog of fixture plug-ins, so nothing that one song makes the catalog
// load carries over to the next test through this object.
class SongParser : public ::testing::Test {
protected:
    // The name given here opens the text of what() for a faulty song, so the expected messages
    // below begin with "test.song:". Tests that need another file name or another source of value
    // names call ParseSong themselves.
    Song Parse(const std::string& text) {
        return ParseSong(text, "test.song", catalog_, ReadNamedValues);
    }
    PluginCatalog catalog_ = testing::FixtureCatalog();
};

// The machines are arranged to test more than syntax: gen routes to fx and inv before either is
// declared, inv feeds fx although it comes after it, and gen sets parameter 0 twice, once by name
// and once by index. Changing a line here shifts the indexes and values that
// ReadsEveryPartOfTheFormat expects.
constexpr const char* kFullSong = R"(# every part of the format
title   A full song   # the comment is not part of the title
tempo 123
rows-per-beat 5
block-size 300
length 7

machine gen ProbeGenerator
  tracks 3
  Level = 40
  mode = Max Level        # names ignore case; values may be the texts the machine shows
  0 = 0x2A                # a parameter by index, a value in hex
  to fx inv
end

machine fx ProbeEffect
  Offset = -12
  to master
end

machine inv Ostrel
  to fx
end

machine other ProbeGenerator
end

pattern a gen
C-5 0E08 | D#4 .... | off
...  ===  B-9 1234      {Level = 7, Mode = Loud}
-
end

pattern b other 4
C#3
end

order
  a b
  b
end
)";

TEST_F(SongParser, ReadsEveryPartOfTheFormat) {
    const Song song = Parse(kFullSong);
    // The spaces around the title and before the comment are dropped; the ones between its words
    // stay.
    EXPECT_EQ(song.title, "A full song");
    EXPECT_EQ(song.beatsPerMinute, 123);
    EXPECT_EQ(song.rowsPerBeat, 5);
    EXPECT_EQ(song.blockSize, 300);
    // The written length wins over the order list: one pass of the two steps has 4 + 4 = 8 rows,
    // but the song plays 7.
    EXPECT_EQ(song.lengthRows, 7);

    // An ASSERT, not an EXPECT, because the lines below index into the vector and a wrong size has
    // to end the test first. The other size checks before indexing do the same.
    ASSERT_EQ(song.machines.size(), 4u);
    const SongMachine& gen = song.machines[0];
    EXPECT_EQ(gen.name, "gen");
    EXPECT_EQ(gen.libraryName, "ProbeGenerator");
    EXPECT_EQ(gen.trackCount, 3);
    // Settings are kept in the order written and a repeated one is not merged: 'Level = 40' and '0
    // = 0x2A' both name parameter 0 and leave two entries, 40 and then 42.
    ASSERT_EQ(gen.parameters.size(), 3u);
    EXPECT_EQ(gen.parameters[0].index, 0);
    EXPECT_EQ(gen.parameters[0].value, 40);
    EXPECT_EQ(gen.parameters[1].index, 1);
    EXPECT_EQ(gen.parameters[1].value, 2);  // "Max Level"
    EXPECT_EQ(gen.parameters[2].index, 0);
    EXPECT_EQ(gen.parameters[2].value, 42);
    // Targets are stored as indexes into song.machines, here fx and inv. Both are declared after
    // gen, so a name in a 'to' line need not be known yet when the line is read.
    EXPECT_EQ(gen.outputs, (std::vector<size_t>{1, 2}));
    // Naming targets replaces the default route: gen lists only effects, so it does not reach the
    // master as well.
    EXPECT_FALSE(gen.feedsMaster);
    EXPECT_EQ(song.machines[1].trackCount, 0);  // effects have no tracks unless given
    EXPECT_TRUE(song.machines[1].feedsMaster);
    EXPECT_EQ(song.machines[1].parameters[0].value, -12);
    EXPECT_EQ(song.machines[2].outputs, (std::vector<size_t>{1}));
    EXPECT_EQ(song.machines[3].trackCount, 1);  // generators have one track unless given
    EXPECT_TRUE(song.machines[3].feedsMaster);  // no 'to': the master

    // Feeders before what they feed, the earliest declared first among the ready.
    EXPECT_EQ(song.renderOrder, (std::vector<size_t>{0, 2, 1, 3}));

    ASSERT_EQ(song.patterns.size(), 2u);
    const Pattern& a = song.patterns[0];
    ASSERT_EQ(a.rows.size(), 3u);
    // A note is 12 * octave + semitone: C-5 is 12 * 5 + 0 = 60 and D#4 is 12 * 4 + 3 = 51. The
    // four hex digits split into command and value, 0E08 into 0x0E and 0x08; '....' and a missing
    // field both give 0, 0.
    EXPECT_EQ(a.rows[0].cells,
              (std::vector<Cell>{{60, 0x0E, 0x08}, {51, 0, 0}, {kReleaseNote, 0, 0}}));
    EXPECT_TRUE(a.rows[0].parameterChanges.empty());
    // '===' is a second spelling of 'off' and gives the same release note. B-9 is 12 * 9 + 11 =
    // 119, the highest note the format can write.
    EXPECT_EQ(a.rows[1].cells,
              (std::vector<Cell>{{kNoNote, 0, 0}, {kReleaseNote, 0, 0}, {119, 0x12, 0x34}}));
    // The changes in braces keep their written order. 'Mode' here and 'mode' in the machine block
    // reach the same parameter 1, and the text Loud becomes its number, 1.
    ASSERT_EQ(a.rows[1].parameterChanges.size(), 2u);
    EXPECT_EQ(a.rows[1].parameterChanges[0].index, 0);
    EXPECT_EQ(a.rows[1].parameterChanges[0].value, 7);
    EXPECT_EQ(a.rows[1].parameterChanges[1].index, 1);
    EXPECT_EQ(a.rows[1].parameterChanges[1].value, 1);
    EXPECT_TRUE(a.rows[2].cells.empty());  // '-': every track empty, none stored
    // The pattern line gives no length, so the number of rows written becomes the length; the '-'
    // row counts as one of them.
    EXPECT_EQ(a.length, 3);

    const Pattern& b = song.patterns[1];
    ASSERT_EQ(b.rows.size(), 1u);  // one row written; the three after it are empty
    EXPECT_EQ(b.length, 4);
    // C#3 is 12 * 3 + 1 = 37.
    EXPECT_EQ(b.rows[0].cells, (std::vector<Cell>{{37, 0, 0}}));

    ASSERT_EQ(song.order.size(), 2u);
    // A step refers to its patterns by index into song.patterns. Copying the range into a vector
    // lets the test compare it without relying on the type the step stores it in.
    EXPECT_EQ(std::vector<uint32_t>(song.order[0].patterns.begin(), song.order[0].patterns.end()),
              (std::vector<uint32_t>{0, 1}));
    // Pattern a has 3 rows and b has 4, so the step lasts 4 and a is silent in the last one.
    EXPECT_EQ(song.order[0].rowCount, 4);  // its longest pattern
    EXPECT_EQ(song.order[1].rowCount, 4);
}

TEST_F(SongParser, WithoutALengthTheSongPlaysTheOrderListOnceAndRowsCarryTheirFraction) {
    // The pattern writes one row but declares ten, and the order list plays it twice. The declared
    // length is what counts, which gives the 20 rows expected below.
    const Song song = Parse(
        "tempo 123\nrows-per-beat 5\nmachine g ProbeGenerator\nend\n"
        "pattern p g 10\nC-4\nend\norder\np\np\nend\n");
    EXPECT_EQ(song.lengthRows, 20);
    // 2646000 / 615 = 4302.44 samples a row: the fraction adds up instead of drifting.
    EXPECT_EQ(song.RowStart(1), 4302);
    // Row 9 starts at 9 * 2646000 / 615 = 38721.95, cut to 38721. Adding up nine rows of 4302
    // samples would give 38718, already three samples early.
    EXPECT_EQ(song.RowStart(9), 38721);
    // 123 beats of 5 rows are 615 rows a minute, so row 615 falls on a whole minute and has no
    // fraction left to cut.
    EXPECT_EQ(song.RowStart(615), 2646000);
    // The song ends where the row after its last one would start: 20 * 2646000 / 615 = 86048.78,
    // cut to 86048.
    EXPECT_EQ(song.LengthSamples(), 86048);
}

TEST_F(SongParser, MachinesAloneNeedNoOrderListAndPlayNoRows) {
    // The order list may be left out only because there is no pattern either; the last entry of
    // the BadSongs table declares a pattern without an order list and is refused.
    const Song song = Parse("machine g ProbeGenerator\n  tracks 4\nend\n");
    ASSERT_EQ(song.machines.size(), 1u);
    EXPECT_TRUE(song.order.empty());
    EXPECT_EQ(song.lengthRows, 0);
    EXPECT_EQ(song.LengthSamples(), 0);
}

// Ties the format's document to the parser: a change to either that breaks the printed example
// fails here. The example names real plug-ins, so this test builds a catalog on the plug-in folder
// instead of using the fixture.
TEST(SongFormatDocument, ItsCompleteExampleIsAValidSong) {
    const std::string document = testing::ReadFile(MACHINES_SOURCE_DIR "/docs/song-format.md");
    const size_t section = document.find("## A complete example");
    ASSERT_NE(section, std::string::npos);
    // Finds the first fence after the heading. The search wants the line break right after the
    // backticks, so an opening fence with a language name would be passed over and the closing one
    // taken for the start.
    const size_t start = document.find("```\n", section);
    ASSERT_NE(start, std::string::npos);
    // The fence is four characters long with its line break. Searching from start + 4 keeps the
    // opening fence from being found again, and the same offset leaves it out of the text that is
    // parsed.
    const size_t end = document.find("```\n", start + 4);
    ASSERT_NE(end, std::string::npos);
    PluginCatalog catalog(PluginFolders({MACHINES_PLUGIN_DIR}));
    const Song song = ParseSong(document.substr(start + 4, end - start - 4), "song-format.md",
                                catalog, ReadNamedValues);
    // These two numbers describe the example in the document and have to be changed together with
    // it.
    EXPECT_EQ(song.machines.size(), 3u);
    EXPECT_EQ(song.lengthRows, 32);
}

TEST_F(SongParser, AByteOrderMarkAtTheStartIsSkippedAndCrLfLinesAreRead) {
    // Were the mark not skipped, its three bytes would become part of the first word and 'tempo'
    // would not be recognised. Likewise a carriage return left at the end of a line would stick to
    // the last word, such as the 99 or a machine's name.
    const Song song = Parse(
        "\xEF\xBB\xBFtempo 99\r\nmachine g ProbeGenerator\r\nend\r\npattern p g\r\nC-4\r\nend\r\n"
        "order\r\np\r\nend\r\n");
    EXPECT_EQ(song.beatsPerMinute, 99);
    // Past the mark, columns count from the first character a reader sees.
    try {
        // The faulty 0 is the seventh character after the mark, the same column as in a file
        // without one; counting the mark's three bytes would give 10.
        Parse("\xEF\xBB\xBFtempo 0\n");
        // FAIL returns from the test when nothing was thrown. An exception of another type is not
        // caught here, so it too fails the test instead of passing as the expected error.
        FAIL();
    } catch (const SongError& error) {
        EXPECT_EQ(error.Where().column, 7);
    }
}

TEST_F(SongParser, ANulByteIsReportedAsSuchEvenInAComment) {
    using namespace std::string_literals;
    for (const auto& [text, column] :
         {std::pair{"tempo 120 # a comment may hold \xC2\xA0 and \x1B\nrows-per-beat\0 4\n"s, 14},
          std::pair{"tempo 120\n# \0\n"s, 3}}) {
        try {
            Parse(text);
            FAIL() << text;
        } catch (const SongError& error) {
            EXPECT_EQ(error.Where().line, 2);
            EXPECT_EQ(error.Where().column, column);
            EXPECT_EQ(error.Message(), "a NUL byte: a song is plain text, and this file is not");
        }
    }
}

TEST_F(SongParser, RunningOutOfMemoryIsALocatedError) {
    // Stands in for any allocation that fails while the song is read.
    const auto exhausted = [](const PluginLibrary&, int32_t) -> std::vector<NamedValue> {
        throw std::bad_alloc();
    };
    try {
        // Calls ParseSong directly, as Parse passes the real ReadNamedValues.
        ParseSong("tempo 99\nmachine g ProbeGenerator\n  Mode = Loud\nend\n", "test.song", catalog_,
                  exhausted);
        FAIL();
    } catch (const SongError& error) {
        // The place is the start of the line being read, column 1, and not the value at column 10:
        // the shortage concerns all that has been read so far, not one word.
        EXPECT_EQ(std::string(error.what()),
                  "test.song:3:1: error: there is not enough memory for the song up to this line");
    }
}

TEST_F(SongParser, MachinesAreLimitedAsTheirMemoryDoesNotFollowTheText) {
    std::string text;
    for (int i = 0; i <= 4096; ++i) text += "machine e" + std::to_string(i) + " ProbeEffect\nend\n";
    try {
        Parse(text);
        FAIL();
    } catch (const SongError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "test.song:8193:1: error: a song has at most 4096 machines");
    }
}

TEST_F(SongParser, ALongRoutingCycleIsToldByItsEnds) {
    // 4096 effects in one ring: the message names three at each end and counts the rest.
    std::string text;
    // The remainder closes the ring: e4095 routes to e0. With 4096 machines this is also the
    // longest cycle the limit on machines lets through.
    for (int i = 0; i < 4096; ++i) {
        text += fmt::format("machine e{} ProbeEffect\n to e{}\nend\n", i, (i + 1) % 4096);
    }
    try {
        Parse(text);
        FAIL();
    } catch (const SongError& error) {
        // Three names at each end leave 4096 - 6 = 4090 to count, and the final e0 repeats the
        // start to show the loop closing. The place is the route of e0, the earliest declared
        // machine, in the second line of the song.
        EXPECT_EQ(std::string(error.what()),
                  "test.song:2:5: error: routing cycle: e0 -> e1 -> e2 -> (4090 more) -> e4093 "
                  "-> e4094 -> e4095 -> e0");
    }
}

TEST_F(SongParser, AnOrderStepTakesAFewBytes) {
    // Two bytes of text a step: a 16 MiB song has 8 million of them.
    constexpr size_t kSteps = 200'000;
    std::string text = "machine g ProbeGenerator\nend\npattern p g\nC-4\nend\norder\n";
    for (size_t i = 0; i < kSteps; ++i) text += "p\n";
    text += "end\n";
    // uordblks is the number of bytes malloc has handed out and not got back. It is read after the
    // text is built, so the text is not counted, and again while the song is alive, so memory the
    // parser has released again drops out.
    const size_t before = mallinfo2().uordblks;
    const Song song = Parse(text);
    const size_t held = mallinfo2().uordblks - before;
    // An allocator put in place of the C library's, as sanitizers do, may leave these figures at
    // zero. The limit below would then hold without having measured anything, so the test is
    // skipped.
    if (held == 0) GTEST_SKIP() << "the allocator does not tell what it holds";
    ASSERT_EQ(song.order.size(), kSteps);
    // The bytes held include the machine and the pattern, which hardly matter when spread over
    // 200,000 steps. At 16 bytes a step, 8 million steps stay at 128 MB.
    EXPECT_LE(held / kSteps, 16u) << held << " bytes held for " << kSteps << " steps";
}

TEST_F(SongParser, APatternKeepsOnlyTheRowsWritten) {
    // 10^7 rows in a line of text: the song holds one row and the length.
    const Song song = Parse(
        "machine g ProbeGenerator\n tracks 32\nend\npattern p g 10000000\nC-4\n-\nend\n"
        "order\np\nend\n");
    const Pattern& p = song.patterns[0];
    EXPECT_EQ(p.length, 10'000'000);
    // The '-' row is written and therefore stored, though without cells; the 9,999,998 rows after
    // it exist only through the length.
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0].cells.size(), 1u);  // tracks 1 to 31 are empty and not stored
    EXPECT_TRUE(p.rows[1].cells.empty());
    // With no 'length' line the song takes its rows from the order list, which plays the pattern
    // once. The count must come from the declared length, not from the two stored rows.
    EXPECT_EQ(song.lengthRows, 10'000'000);
}

TEST_F(SongParser, MessagesWriteWhatCouldMoveTheTerminalAsEscapes) {
    // The file name comes from the user's folder and may hold anything.
    try {
        // The name holds the sequence by which a terminal sets its window title. Both control
        // bytes come from the name and not from the song's text, so this covers the path from the
        // file name into the message.
        ParseSong("tempo 0\n", "evil\x1B]0;x\x07.song", catalog_, ReadNamedValues);
        FAIL();
    } catch (const SongError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        // The doubled backslashes stand for single ones in the message: the escape byte appears as
        // the four visible characters \x1B, and the printable part between the two control bytes
        // stays as it is.
        EXPECT_NE(text.find("evil\\x1B]0;x\\x07.song:1:7: error:"), std::string::npos) << text;
    }
}

// One faulty song and the message it gets. The text is a plain C string and ends at its first NUL,
// which is why songs holding a NUL byte have a test of their own above.
struct BadSong {
    const char* text;
    const char* error;  // what() after "test.song:"
};

// Joins the fixture's Parse and catalog with GoogleTest's parameter, so that each entry of the
// table runs as a separate test with a fresh catalog.
class BadSongs : public SongParser, public ::testing::WithParamInterface<BadSong> {};

TEST_P(BadSongs, AreRefusedWithPlaceAndExplanation) {
    try {
        Parse(GetParam().text);
        FAIL() << "accepted:\n" << GetParam().text;
    } catch (const SongError& error) {
        // Compares the whole text, place and wording alike, so rewording a message in the parser
        // means changing its entry in the table too.
        EXPECT_EQ(std::string(error.what()), std::string("test.song:") + GetParam().error);
    }
}

// A valid tail for songs whose fault lies before it.
#define TAIL "pattern p g\nC-4\nend\norder\np\nend\n"

// Each message starts with line:column, counted from 1. A block left open is reported where its
// 'end' was missed: at the statement that interrupts it, or on the line after the last one. TAIL
// gives the routing songs a pattern and an order list, and it needs a machine named g. The literal
// "tempo\xC2\xA0" is separate from "120" because a hex escape takes in all hex digits that follow,
// so the digits would join the escape. GoogleTest numbers the cases by position, so an entry put
// in the middle renames the later ones.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadSongs,
    ::testing::Values(
        BadSong{"tempo 0\n",
                "1:7: error: 'tempo' expects a whole number of beats per minute from 1 to 1000, "
                "found '0'"},
        BadSong{"tempo 120\ntempo 130\n", "2:1: error: 'tempo' is already set at line 1"},
        BadSong{"block-size\n",
                "1:11: error: 'block-size' takes one value: the largest number of samples per "
                "Render call from 1 to 8192"},
        BadSong{"rows-per-beat 4 4\n",
                "1:17: error: 'rows-per-beat' takes one value: a whole number of rows per beat "
                "from 1 to 64"},
        BadSong{"volume 3\n",
                "1:1: error: unknown statement 'volume': expected title, tempo, rows-per-beat, "
                "block-size, length, machine, pattern or order"},
        BadSong{"machine g lib/ProbeGenerator\nend\n",
                "1:11: error: plug-in \"lib/ProbeGenerator\" must be a bare library name "
                "(letters, digits, '_', '-'), never a path"},
        BadSong{"machine g ProbeGenerator.so\nend\n",
                "1:11: error: plug-in \"ProbeGenerator.so\" must be a bare library name "
                "(letters, digits, '_', '-'), never a path"},
        BadSong{"machine g broken_bad_kind\nend\n",
                "1:11: error: plug-in library " HOST_FIXTURE_DIR
                "/broken_bad_kind.so: descriptor kind 1 is neither 0 (effect) nor 3 (generator)"},
        BadSong{"machine master ProbeGenerator\nend\n",
                "1:9: error: 'master' cannot name a machine: use letters, digits, '_' and '-', "
                "and not 'master'"},
        // The format's own words name nothing: 'to end', a step 'end' and a row '-' would
        // read as the word.
        BadSong{"machine end ProbeEffect\nend\n",
                "1:9: error: 'end' is a word of the song format and cannot name a machine"},
        BadSong{"machine to ProbeEffect\nend\n",
                "1:9: error: 'to' is a word of the song format and cannot name a machine"},
        BadSong{"machine tracks ProbeEffect\nend\n",
                "1:9: error: 'tracks' is a word of the song format and cannot name a machine"},
        BadSong{"machine - ProbeEffect\nend\n",
                "1:9: error: '-' is a word of the song format and cannot name a machine"},
        BadSong{"machine g ProbeGenerator\nend\npattern end g\nC-4\nend\n",
                "3:9: error: 'end' is a word of the song format and cannot name a pattern"},
        BadSong{"machine g ProbeGenerator\nend\nmachine g ProbeEffect\nend\n",
                "3:9: error: machine 'g' is already declared"},
        BadSong{"machine g ProbeGenerator\n  Levle = 3\nend\n",
                "2:3: error: unknown parameter 'Levle' of machine 'g' (ProbeGenerator): expected "
                "one of its parameter names or an index; did you mean 'Level'?"},
        // The library's name in any case, told as the file has it.
        BadSong{"machine g probegenerator\n  Volume = 3\nend\n",
                "2:3: error: unknown parameter 'Volume' of machine 'g' (ProbeGenerator): expected "
                "one of its parameter names or an index"},
        BadSong{"machine g ProbeGenrator\nend\n",
                "1:11: error: no plug-in library ProbeGenrator.so in the plug-in "
                "folders " HOST_FIXTURE_DIR ", " MACHINES_PLUGIN_DIR
                "; did you mean 'ProbeGenerator'?"},
        BadSong{"machine g ProbeGenerator\n  Mode = lod\nend\n",
                "2:10: error: 'lod' is not a value of parameter 'Mode': expected a whole number "
                "in 0..2, or one of its names: Quiet, Loud, Max Level; did you mean 'Loud'?"},
        BadSong{"machine lead ProbeGenerator\nend\npattern p laed\nC-4\nend\n",
                "3:11: error: unknown machine 'laed': a pattern's machine is declared before the "
                "pattern; did you mean 'lead'?"},
        BadSong{"machine g ProbeGenerator\n to mastr\nend\n" TAIL,
                "2:5: error: unknown machine 'mastr' in routing: expected an effect or 'master'; "
                "did you mean 'master'?"},
        BadSong{"machine g ProbeGenerator\n  2 = 3\nend\n",
                "2:3: error: parameter index 2 is outside 0..1 of machine 'g' (ProbeGenerator)"},
        BadSong{"machine g ProbeGenerator\n  Level = 1001\nend\n",
                "2:11: error: value 1001 of parameter 'Level' is outside its range 0..1000"},
        BadSong{"machine g ProbeGenerator\n  Mode = Silent\nend\n",
                "2:10: error: 'Silent' is not a value of parameter 'Mode': expected a whole number "
                "in 0..2, or one of its names: Quiet, Loud, Max Level"},
        BadSong{"machine g ProbeGenerator\n  Mode = 3\nend\n",
                "2:10: error: value 3 of parameter 'Mode' is outside its range 0..2, or one of its "
                "names: Quiet, Loud, Max Level"},
        BadSong{"machine g ProbeGenerator\n  Level =\nend\n",
                "2:9: error: expected a value for parameter 'Level' after '='"},
        BadSong{"machine g ProbeGenerator\n  tracks 33\nend\n",
                "2:10: error: 'tracks' expects a number of tracks from 1 to 32, found '33'"},
        BadSong{"machine g ProbeGenerator\n  volume 3\nend\n",
                "2:3: error: expected 'PARAMETER = VALUE', 'tracks N', 'to TARGET' or 'end' in "
                "machine 'g', found 'volume'"},
        BadSong{"machine g ProbeGenerator\n",
                "2:1: error: machine 'g' opened at line 1 has no 'end'"},
        BadSong{"machine g ProbeGenerator\n  Level = 3\npattern p g\nC-4\nend\n",
                "3:1: error: machine 'g' opened at line 1 has no 'end' before this 'pattern'"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\n\norder\np\nend\n",
                "6:1: error: pattern 'p' opened at line 3 has no 'end' before this 'order'"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\nend\norder\np\n",
                "8:1: error: the order list opened at line 6 has no 'end'"},
        // What cannot be seen is named, never passed on: a no-break space, a zero-width
        // space, an escape sequence that would retitle and clear the terminal, a NUL, a
        // byte that is not UTF-8.
        BadSong{"tempo\xC2\xA0"
                "120\n",
                "1:6: error: an invisible character, U+00A0 (no-break space): write a plain space "
                "or delete it"},
        BadSong{"machine g\xE2\x80\x8B ProbeGenerator\nend\n",
                "1:10: error: an invisible character, U+200B (zero width space): write a plain "
                "space or delete it"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\nend\norder\n"
                "p\x1B]0;owned\x07\x1B[2J\nend\n",
                "7:2: error: an invisible character, U+001B (escape): write a plain space or "
                "delete it"},
        BadSong{"title caf\xE9\n", "1:10: error: byte 0xE9 is not UTF-8 text"},
        BadSong{"machine g ProbeGenerator\n to fx\nend\n" TAIL,
                "2:5: error: unknown machine 'fx' in routing: expected an effect or 'master'"},
        BadSong{"machine g ProbeGenerator\n to h\nend\nmachine h ProbeGenerator\nend\n" TAIL,
                "2:5: error: 'h' is a generator: only effects and 'master' take input"},
        BadSong{"machine g ProbeGenerator\n to a\nend\nmachine a ProbeEffect\n to b\nend\n"
                "machine b ProbeEffect\n to master a\nend\n" TAIL,
                "5:5: error: routing cycle: a -> b -> a"},
        BadSong{"machine a ProbeEffect\n to a\nend\n", "2:5: error: routing cycle: a -> a"},
        // Fed from outside the cycle and declared out of order: the cycle is told from its
        // earliest declared machine, at the route that leaves it.
        BadSong{"machine x ProbeEffect\n to c\nend\nmachine e ProbeEffect\n to c\nend\n"
                "machine d ProbeEffect\n to master e\nend\nmachine c ProbeEffect\n to d\nend\n"
                "pattern p x\n-\nend\norder\np\nend\n",
                "5:5: error: routing cycle: e -> c -> d -> e"},
        BadSong{"pattern p g\nC-4\nend\n",
                "1:11: error: unknown machine 'g': a pattern's machine is declared before the "
                "pattern"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nH-4\nend\n",
                "4:1: error: expected a note (C-0 to B-9, '...', 'off' or '===') but found 'H-4'"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4 0E8\nend\n",
                "4:5: error: expected a command and value as four hex digits (e.g. 0E08) or '....' "
                "but found '0E8'"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4 .... E-4\nend\n",
                "4:10: error: machine 'g' has 1 track, but this row has more cells"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4 {Level = 3\nend\n",
                "4:15: error: expected '}' at the end of the row's parameter changes"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4 {Level 3}\nend\n",
                "4:6: error: expected 'PARAMETER = VALUE' in the row's parameter changes"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g 2\nC-4\nC-4\nC-4\nend\n",
                "6:1: error: pattern 'p' has more rows than its length 2"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nend\n",
                "3:1: error: pattern 'p' has no rows"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\nend\norder\nq\nend\n",
                "7:1: error: unknown pattern 'q'"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\nend\npattern q g\nC-4\nend\n"
                "order\np q\nend\n",
                "10:3: error: machine 'g' already plays pattern 'p' in this step"},
        BadSong{"machine g ProbeGenerator\nend\norder\nend\n",
                "3:1: error: the order list has no steps"},
        BadSong{"machine g ProbeGenerator\nend\npattern p g\nC-4\nend\n",
                "6:1: error: the song has no order list: add 'order', the pattern names of each "
                "step on a line, and 'end'"}));

}  // namespace
}  // namespace host
