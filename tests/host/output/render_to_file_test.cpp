// Sound files: what the file holds is the master mix divided by 32768, sample for
// sample the same as driving the machine by hand; every format reads back; a render
// that fails leaves the target as it was and no partial file behind.
#include "host/output/render_to_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "host/song/song_parser.h"
#include "host_test_support.h"

namespace host {
namespace {

struct Sound {
    // Zeroed because libsndfile wants the format field at 0 when it opens a file that has a
    // header; it then fills in the rate, channels and format it finds.
    SF_INFO info = {};
    std::vector<float> samples;  // interleaved left, right
};

// Reads a file back through libsndfile, not through the host's own code. A file that cannot be
// opened is recorded as a failure and gives an empty Sound, since a function that returns a value
// cannot use ASSERT; the caller's own checks on size or frames then decide whether the test goes
// on.
Sound ReadSound(const std::filesystem::path& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &sound.info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    // The buffer counts single values, the read below counts frames: 100 stereo frames need 200
    // floats. PCM files come back scaled to the range -1 to 1, so they compare directly with float
    // files.
    sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
    EXPECT_EQ(sf_readf_float(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

class RenderToFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees the files another one wrote.
    PluginCatalog catalog_ = testing::FixtureCatalog();
    testing::ScratchFolder folder_;
};

// One synthesizer voice: a filtered note with a pitch slide, a second note, a release.
constexpr const char* kSynthSong = R"(
block-size 200
machine lead Velvane
  VCF Type = Bandpass
  VCA Sustain = 180
  Glide = 90
end
pattern p lead
C-4 0110
...
E-4
off
end
order
  p
end
)";

// Renders the song through the sequencer into a file, then repeats the machine calls on a second
// instance from the same library and compares the two outputs bit for bit. The replay has to keep
// the order and the block boundaries of the sequencer, or the comparison no longer tells where a
// difference comes from.
TEST_F(RenderToFileTest, TheFileHoldsExactlyWhatDirectCallsToTheMachineMake) {
    const Song song = ParseSong(kSynthSong, "synth.song", catalog_, ReadNamedValues);
    // The tail is rendered after the stop that follows the last row; at 200 samples a block it
    // makes 15 whole blocks.
    constexpr int64_t kTail = 3000;
    Sequencer sequencer(song, PlaybackOptions{kTail, std::nullopt, std::nullopt});
    const auto target = folder_ / "synth.wav";
    const AudioStatistics statistics = RenderToFile(sequencer, target, AudioFormat{});

    // The same calls by hand: settings, then each row before the blocks from its
    // start to the next row's, blocks of at most 200, the stop, the tail.
    const PluginLibrary& library = *song.machines[0].library;
    MachineInstance machine = library.CreateMachine();
    for (const ParameterSetting& setting : song.machines[0].parameters) {
        machine->ParameterChanged(setting.index, setting.value);
    }
    std::vector<float> expected;
    auto renderSpan = [&](int64_t samples) {
        while (samples > 0) {
            // Blocks start afresh at each span, so the last one of a row may be short: a span of
            // 450 samples is rendered as 200, 200 and 50.
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(samples, 200));
            // New zeroed buffers for each block, so nothing of the block before can leak into the
            // expected sound.
            std::vector<float> left(static_cast<size_t>(count)), right(left);
            machine->Render(left.data(), right.data(), count, 1);
            for (int32_t i = 0; i < count; ++i) {
                // Left before right, the order in which ReadSound returns the samples. Dividing by
                // 32768, a power of two, changes only the exponent of an ordinary float, which is
                // why the comparison below can ask for equality.
                expected.push_back(left[static_cast<size_t>(i)] / machines::kFullScale);
                expected.push_back(right[static_cast<size_t>(i)] / machines::kFullScale);
            }
            samples -= count;
        }
    };
    // The four rows of pattern p as numbers: C-4 is 4 * 12 = 48, E-4 lies four semitones higher at
    // 52, and the effect 0110 splits into command 0x01 and value 0x10. These arrays must follow
    // any change to kSynthSong.
    const int32_t notes[] = {48, kNoNote, 52, kReleaseNote};
    const int32_t commands[] = {0x01, 0, 0, 0};
    const int32_t values[] = {0x10, 0, 0, 0};
    for (int64_t row = 0; row < 4; ++row) {
        machine->PatternRow(0, notes[row], 0, commands[row], values[row]);
        // The length is the difference of two row starts, not a fixed row length, so the four
        // spans add up exactly to the distance from row 0 to row 4, however the starts are
        // rounded.
        renderSpan(song.RowStart(row + 1) - song.RowStart(row));
    }
    machine->StopAll();
    renderSpan(kTail);

    const Sound sound = ReadSound(target);
    EXPECT_EQ(sound.info.samplerate, 44100);
    EXPECT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(sound.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(sound.samples[i], expected[i]) << "sample " << i / 2 << " channel " << i % 2;
    }
    EXPECT_EQ(statistics.frames, song.LengthSamples() + kTail);
    float peak = 0.0f;
    for (const float sample : expected) peak = std::max(peak, std::fabs(sample));
    // Two silent renders would also be equal; this shows that the comparison above had a sound to
    // compare.
    EXPECT_GT(peak, 0.01f) << "the note is heard";
    EXPECT_EQ(statistics.peak, peak);
    EXPECT_EQ(statistics.aboveFullScale, 0);
}

// Left 24000 and right 48000 in the host's scale: the right channel lies beyond
// full scale, 48000 / 32768 = 1.4648.
constexpr const char* kLoudSong = R"(
machine gen ProbeGenerator
  Level = 1000
  to fx
end
machine fx ProbeEffect
  Gain = 8
  to fx2
end
machine fx2 ProbeEffect
  Gain = 3
end
pattern p gen 2
-
end
order
  p
end
)";

TEST_F(RenderToFileTest, EveryFormatReadsBackAndPcmClipsWhatLiesBeyondFullScale) {
    struct Case {
        FileType type;
        SampleEncoding encoding;
        int sndFormat;
        // Used as a tolerance of two steps below. For float it is 0, which turns ASSERT_NEAR into
        // a test for equality.
        float step;  // the format's quantisation step
    };
    const Case cases[] = {
        {FileType::kWav, SampleEncoding::kFloat32, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {FileType::kWav, SampleEncoding::kPcm16, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         1.0f / machines::kFullScale},
        {FileType::kWav, SampleEncoding::kPcm24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {FileType::kFlac, SampleEncoding::kPcm16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         1.0f / machines::kFullScale},
        {FileType::kFlac, SampleEncoding::kPcm24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         1.0f / 8388608},
    };
    const Song song = ParseSong(kLoudSong, "loud.song", catalog_, ReadNamedValues);
    for (const Case& c : cases) {
        AudioFormat format;
        format.type = c.type;
        format.encoding = c.encoding;
        // The name has no extension, so the type of the file can come only from the format passed
        // to RenderToFile.
        const std::string name = std::string(Name(c.type)) + "-" + std::string(Name(c.encoding));
        SCOPED_TRACE(name);
        Sequencer sequencer(song, PlaybackOptions{});
        const auto target = folder_ / name;
        const AudioStatistics statistics = RenderToFile(sequencer, target, format);
        const Sound sound = ReadSound(target);
        EXPECT_EQ(sound.info.format, c.sndFormat);
        ASSERT_EQ(sound.info.frames, song.LengthSamples());
        const bool pcm = c.encoding != SampleEncoding::kFloat32;
        // The peak is that of the mix before clipping: 1.46484375 for the PCM files too, although
        // they hold nothing above 1.
        EXPECT_DOUBLE_EQ(statistics.peak, 48000.0 / machines::kFullScale);
        // Only the right channel exceeds full scale, so the count is one for each frame, not two.
        EXPECT_EQ(statistics.aboveFullScale, song.LengthSamples());
        EXPECT_EQ(statistics.limited, pcm);
        for (size_t frame = 0; frame < static_cast<size_t>(sound.info.frames); ++frame) {
            ASSERT_NEAR(sound.samples[2 * frame], 24000.0f / machines::kFullScale, 2 * c.step)
                << frame;
            if (pcm) {
                // The highest 16-bit value reads back as 32767 / 32768, one step below 1.0 and so
                // within the two steps allowed. A value that wrapped round instead of clipping
                // would come back negative and fail.
                ASSERT_NEAR(sound.samples[2 * frame + 1], 1.0f, 2 * c.step) << frame;
            } else {
                ASSERT_EQ(sound.samples[2 * frame + 1], 48000.0f / machines::kFullScale) << frame;
            }
        }
    }
}

// The song's title is read back from every type that holds a tag; a song without one,
// and the types without tags, write none.
TEST_F(RenderToFileTest, TheSongsTitleIsTheFilesTitleInEveryTypeThatHoldsOne) {
    // The title goes in front of the song text, and its accented letters are written as UTF-8
    // bytes to show that they pass through parser and tag unchanged. The table below keeps a
    // pointer into this string, so it must outlive the loop.
    const std::string titled = std::string("title Night Drive \xc3\xa9t\xc3\xa9\n") + kLoudSong;
    const std::pair<const char*, const char*> songs[] = {
        {titled.c_str(), "Night Drive \xc3\xa9t\xc3\xa9"}, {kLoudSong, nullptr}};
    for (const auto& [text, title] : songs) {
        const Song song = ParseSong(text, "song.song", catalog_, ReadNamedValues);
        // Runs over the host's own list of types, so a type added there is tested here as well;
        // one that cannot hold a title must also be added to holdsTag.
        for (const std::string& typeName : FileTypeNames()) {
            const FileType type = *FileTypeNamed(typeName);
            SCOPED_TRACE(typeName + (title ? " titled" : " untitled"));
            Sequencer sequencer(song, PlaybackOptions{});
            const auto target = folder_ / ("song." + typeName);
            AudioFormat format;
            format.type = type;
            // Not every type accepts the float samples of a default AudioFormat, FLAC for one, so
            // each is written in its own default encoding.
            format.encoding = DefaultEncoding(type);
            RenderToFile(sequencer, target, format);
            SF_INFO info = {};
            // A raw file has no header to describe it, so libsndfile must be told the rate,
            // channels and sample format before it can open one.
            if (type == FileType::kRaw) {
                info.samplerate = 44100;
                info.channels = 2;
                info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT;
            }
            SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            // The string belongs to the open file, so it is compared before sf_close.
            const char* read = sf_get_string(file, SF_STR_TITLE);
            const bool holdsTag = type != FileType::kW64 && type != FileType::kRaw;
            if (title && holdsTag) {
                EXPECT_STREQ(read, title);
            } else {
                EXPECT_EQ(read, nullptr) << read;
            }
            sf_close(file);
        }
    }
}

TEST_F(RenderToFileTest, AFailedRenderLeavesTheTargetAsItWasAndNoPartialFile) {
    const Song song = ParseSong(kLoudSong, "loud.song", catalog_, ReadNamedValues);
    const auto target = folder_.Write("kept.wav", "the previous render");

    Sequencer interrupted(song, PlaybackOptions{});
    int blocks = 0;
    const RenderProgress stopAfterThree = [&blocks](int64_t, int64_t) {
        // The exception leaves through RenderToFile itself, at the third progress call, so the
        // render is cut off while under way and not refused at the start.
        if (++blocks == 3) throw std::runtime_error("interrupted");
    };
    EXPECT_THROW(RenderToFile(interrupted, target, AudioFormat{}, stopAfterThree),
                 std::runtime_error);
    EXPECT_EQ(testing::ReadFile(target), "the previous render");
    // The listing shows more than the target's content does: a temporary file left beside it would
    // appear here.
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"kept.wav"});

    Sequencer unwritable(song, PlaybackOptions{});
    // FLAC stores integer samples only, so this format is refused with an AudioFileError; the
    // missing folder below is an OutputError. Both leave the folder as it was.
    AudioFormat floatFlac;
    floatFlac.type = FileType::kFlac;
    floatFlac.encoding = SampleEncoding::kFloat32;
    EXPECT_THROW(RenderToFile(unwritable, target, floatFlac), AudioFileError);
    EXPECT_THROW(RenderToFile(unwritable, folder_ / "no-such-folder" / "x.wav", AudioFormat{}),
                 OutputError);
    EXPECT_EQ(testing::ReadFile(target), "the previous render");
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"kept.wav"});

    // The counterpart to the failures: a render that completes does replace the old content, and
    // it too leaves no other file behind.
    Sequencer complete(song, PlaybackOptions{});
    RenderToFile(complete, target, AudioFormat{});
    EXPECT_EQ(ReadSound(target).info.frames, song.LengthSamples());
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"kept.wav"});
}

// a feeds the master and the inverter, b the inverter alone: the master hears a and inv.
constexpr const char* kStemSong = R"(
title Stems
block-size 100
machine a Velvane
  VCF Type = Bandpass
  VCA Sustain = 200
  to master inv
end
machine b Velvane
  OSC1 Wave = Square
  VCA Sustain = 150
  to inv
end
machine inv Ostrel
end
pattern pa a 4
C-4
...
E-4 0130
off
end
pattern pb b 4
G-3
...
...
off
end
order
  pa pb
end
)";

// Each stem holds what its machine adds to the master. The mix adds them up in float, in
// the order the machines are declared: so do the files, to the bit, when they are float
// and no gain changes them; with a gain each stem is rounded on its own, and their sum
// stays within a few roundings of the mix.
TEST_F(RenderToFileTest, StemsAreWhatEachMachineAddsToTheMasterAndAddUpToTheMix) {
    const Song song = ParseSong(kStemSong, "stems.song", catalog_, ReadNamedValues);
    for (const double gain : {1.0, 0.7}) {
        SCOPED_TRACE(gain);
        Sequencer sequencer(song, PlaybackOptions{2000, std::nullopt, std::nullopt});
        const std::vector<size_t> machines = StemMachines(sequencer);
        // Indices follow the order of declaration: a is 0, b is 1, inv is 2. The stems below are
        // built with 0 and 2, so the test stops here if the list differs.
        ASSERT_EQ(machines, (std::vector<size_t>{0, 2})) << "b reaches the master only through inv";
        OutputTarget mix((folder_ / "mix.wav").string());
        OutputTarget stemA((folder_ / "a.wav").string());
        OutputTarget stemInv((folder_ / "inv.wav").string());
        // Holds pointers to the targets above, which must therefore live until RenderToFiles
        // returns.
        const StemOutput stems[] = {{0, &stemA}, {2, &stemInv}};
        const RenderedFiles rendered = RenderToFiles(sequencer, &mix, stems, AudioFormat{}, gain);
        ASSERT_EQ(rendered.stems.size(), 2u);

        const Sound mixed = ReadSound(folder_ / "mix.wav");
        const Sound a = ReadSound(folder_ / "a.wav");
        const Sound inverted = ReadSound(folder_ / "inv.wav");
        ASSERT_EQ(a.samples.size(), mixed.samples.size());
        ASSERT_EQ(inverted.samples.size(), mixed.samples.size());
        EXPECT_EQ(rendered.stems[0].frames, mixed.info.frames);
        size_t differing = 0;
        double largest = 0.0;
        for (size_t i = 0; i < mixed.samples.size(); ++i) {
            // Adds in float from zero, as the mix does, so that the rounding is the same; the
            // difference below is taken in double to keep it from being rounded in turn.
            const float sum = (0.0f + a.samples[i]) + inverted.samples[i];
            if (sum != mixed.samples[i]) ++differing;
            largest = std::max(largest, std::fabs(static_cast<double>(sum) - mixed.samples[i]));
        }
        if (gain == 1.0) {
            EXPECT_EQ(differing, 0u);
        } else {
            EXPECT_GT(differing, 0u) << "rounding each stem on its own shows";
            // 2^-24 is the largest rounding error of a float between 1 and 2, so the bound is
            // about 0.00000024.
            EXPECT_LT(largest, 4.0 * std::ldexp(1.0, -24)) << "a few roundings at full scale";
        }
        // The stems are not silent, nor the same: b is heard through inv alone.
        EXPECT_GT(rendered.stems[0].peak, 0.01);
        EXPECT_GT(rendered.stems[1].peak, 0.01);

        SF_INFO info = {};
        SNDFILE* file = sf_open((folder_ / "inv.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        // A stem's title is the song's title with the machine's name in brackets, which tells the
        // files of one song apart.
        EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "Stems (inv)");
        sf_close(file);
    }
}

// One failure has to undo three outputs at once: a.wav existed before and must keep its content,
// while mix.wav and inv.wav did not and must not appear.
TEST_F(RenderToFileTest, AFailedRenderOfStemsLeavesNoneOfItsFiles) {
    const Song song = ParseSong(kStemSong, "stems.song", catalog_, ReadNamedValues);
    const auto kept = folder_.Write("a.wav", "the previous stem");
    Sequencer sequencer(song, PlaybackOptions{});
    OutputTarget mix((folder_ / "mix.wav").string());
    OutputTarget stemA(kept.string());
    OutputTarget stemInv((folder_ / "inv.wav").string());
    const StemOutput stems[] = {{0, &stemA}, {2, &stemInv}};
    int blocks = 0;
    const RenderProgress stopAfterThree = [&blocks](int64_t, int64_t) {
        if (++blocks == 3) throw std::runtime_error("interrupted");
    };
    EXPECT_THROW(RenderToFiles(sequencer, &mix, stems, AudioFormat{}, 1.0, stopAfterThree),
                 std::runtime_error);
    EXPECT_EQ(testing::ReadFile(kept), "the previous stem");
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"a.wav"});
}

}  // namespace
}  // namespace host
