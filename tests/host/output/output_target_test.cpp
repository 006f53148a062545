// What `machine-host render` does to the place it writes: a device, a FIFO or standard
// output is written in place as a stream, a link is followed, only a regular file is
// replaced (keeping its permissions), nothing the render reads is overwritten, and an
// interrupted or refused render leaves the old output as it was.
//
// Devices are private nodes made in the scratch folder, never the system's own, so that
// even a render that wrongly replaced its output could not harm /dev.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "program_runner.h"

namespace host {
namespace {

using testing::ProgramRun;

constexpr const char* kProbeSong =
    "machine gen ProbeGenerator\nend\npattern p gen\nC-4\nend\norder\np\nend\n";

struct SoundInfo {
    bool readable = false;
    SF_INFO info = {};
    int64_t framesRead = 0;  // a stream's header may not know its length
    std::vector<float> samples;
};

SoundInfo ReadInfo(const std::filesystem::path& path) {
    SoundInfo sound;
    if (SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &sound.info)) {
        sound.readable = true;
        std::vector<float> block(2 * 4096);
        while (const sf_count_t read = sf_readf_float(file, block.data(), 4096)) {
            sound.framesRead += read;
            sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + 2 * read);
        }
        sf_close(file);
    }
    return sound;
}

bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null").c_str()) == 0;
}

bool IsCharacterDevice(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

class RenderOutput : public ::testing::Test {
protected:
    void SetUp() override { song_ = folder_.Write("probe.song", kProbeSong); }

    ProgramRun Render(const std::string& output, const std::string& options = "",
                      const std::string& redirectOut = "") {
        return testing::RunProgram(folder_,
                                   "render " + song_.string() + " -o '" + output + "' " + options +
                                       " --plugin-path " HOST_FIXTURE_DIR,
                                   "", redirectOut);
    }

    // Renders with options into standard output, a pipe into consumer (a shell command),
    // and returns the render's exit status, which a shell pipeline hides.
    int RenderIntoPipe(const std::string& options, const std::string& consumer) {
        const auto exitStatus = folder_ / "status";
        const std::string pipeline = "(" MACHINE_HOST_PROGRAM " render '" + song_.string() +
                                     "' -o - --plugin-path " HOST_FIXTURE_DIR " " + options +
                                     " 2>/dev/null; echo $? >'" + exitStatus.string() + "') | " +
                                     consumer;
        EXPECT_EQ(std::system(pipeline.c_str()), 0) << pipeline;
        const std::string status = testing::ReadFile(exitStatus);
        std::filesystem::remove(exitStatus);
        return status.empty() ? -1 : std::stoi(status);
    }

    // A character device node like the system's /dev/null (1, 3) or /dev/full (1, 7),
    // private to this test; skips the test where nodes cannot be made.
    std::filesystem::path Device(const std::string& name, unsigned minor) {
        const auto path = folder_ / name;
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
        return path;
    }

    testing::ScratchFolder folder_;
    std::filesystem::path song_;
};

TEST_F(RenderOutput, ADeviceIsWrittenInPlaceAndAWriteErrorFails) {
    const auto null = Device("null", 3);
    const auto full = Device("full", 7);
    if (null.empty() || full.empty()) GTEST_SKIP() << "cannot make device nodes here";

    const ProgramRun intoNull = Render(null.string());
    EXPECT_EQ(intoNull.status, 0) << intoNull.err;
    EXPECT_TRUE(IsCharacterDevice(null)) << "the device was replaced";

    // Every encoder's write errors reach the user, the lossy ones' too.
    for (const char* type : {"wav", "flac", "ogg", "opus", "mp3"}) {
        SCOPED_TRACE(type);
        const ProgramRun intoFull = Render(full.string(), std::string("--type ") + type);
        EXPECT_EQ(intoFull.status, 1);
        EXPECT_NE(intoFull.err.find(full.string()), std::string::npos) << intoFull.err;
        EXPECT_NE(intoFull.err.find("No space left on device"), std::string::npos) << intoFull.err;
        EXPECT_TRUE(IsCharacterDevice(full)) << "the device was replaced";
    }
    EXPECT_EQ(folder_.Entries().size(), 3u) << "no temporary file left";
}

TEST_F(RenderOutput, AFifoASocketAndStandardOutputGetAStreamThatReadsBack) {
    const auto fifo = folder_ / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto received = folder_ / "received.flac";
    // The reader runs beside the render, as a player at the end of a pipe would.
    std::thread reader([&] {
        const std::string command =
            "timeout 20 cat '" + fifo.string() + "' >'" + received.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    });
    const ProgramRun intoFifo = Render(fifo.string());
    reader.join();
    EXPECT_EQ(intoFifo.status, 0) << intoFifo.err;
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
    // A render's length is known before it starts, so the default is WAV even into a pipe.
    EXPECT_NE(intoFifo.out.find("wav float"), std::string::npos) << intoFifo.out;
    const SoundInfo streamed = ReadInfo(received);
    ASSERT_TRUE(streamed.readable);
    EXPECT_EQ(streamed.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(streamed.info.frames, 5292 + 2 * 44100) << "the header counts every frame";
    EXPECT_EQ(streamed.framesRead, 5292 + 2 * 44100);

    // A reader that goes away early: the render fails with status 1, not by the signal.
    EXPECT_EQ(RenderIntoPipe("--type mp3 --seconds 600", "head -c 100 >/dev/null"), 1);
    EXPECT_EQ(RenderIntoPipe("--type flac", "cat >/dev/null"), 0);

    // A listening socket: the render connects and streams into it, and the socket stays.
    const auto socketPath = folder_ / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::string socketBytes;
    std::thread socketReader([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[65536];
        for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;) {
            socketBytes.append(buffer, static_cast<size_t>(got));
        }
        ::close(connection);
    });
    const ProgramRun intoSocket = Render(socketPath.string());
    socketReader.join();
    ::close(listener);
    EXPECT_EQ(intoSocket.status, 0) << intoSocket.err;
    EXPECT_EQ(std::filesystem::status(socketPath).type(), std::filesystem::file_type::socket);
    EXPECT_EQ(socketBytes.rfind("RIFF", 0), 0u) << "a WAV stream arrived";

    // Standard output redirected to a file: the summary goes to standard error then.
    const auto redirected = folder_ / "redirected.wav";
    const ProgramRun intoStandardOutput = Render("-", "", ">'" + redirected.string() + "'");
    EXPECT_EQ(intoStandardOutput.status, 0) << intoStandardOutput.err;
    EXPECT_EQ(ReadInfo(redirected).info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_NE(intoStandardOutput.err.find("-: 2.12 s, wav float"), std::string::npos)
        << intoStandardOutput.err;
}

// A stream is a complete file as it is written, with nothing sent back over its header:
// through a real pipe every type gives the file render's bytes, or where a header counts
// what only the end knows (FLAC's length and checksum, RF64's peaks), its samples.
TEST_F(RenderOutput, EveryTypeThroughAPipeIsTheFileRenderAsWritten) {
    struct Case {
        const char* options;
        bool sameBytes;
    };
    const Case cases[] = {
        {"--type wav", true},   {"--type wav --encoding pcm16", true},
        {"--type w64", true},   {"--type aiff", true},
        {"--type raw", true},   {"--type ogg", true},
        {"--type opus", true},  {"--type rf64", false},
        {"--type flac", false}, {"--type flac --encoding pcm16", false},
    };
    const bool haveFlac = HasProgram("flac");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto file = folder_ / "file";
        const auto piped = folder_ / "piped";
        ASSERT_EQ(Render(file.string(), c.options).status, 0);
        ASSERT_EQ(RenderIntoPipe(c.options, "cat >'" + piped.string() + "'"), 0);
        const std::string fileBytes = testing::ReadFile(file);
        const std::string pipedBytes = testing::ReadFile(piped);
        if (c.sameBytes) {
            EXPECT_TRUE(fileBytes == pipedBytes) << "the stream differs from the file";
            continue;
        }
        EXPECT_EQ(pipedBytes.size(), fileBytes.size()) << "nothing added at the end";
        const SoundInfo fromFile = ReadInfo(file);
        const SoundInfo fromPipe = ReadInfo(piped);
        ASSERT_TRUE(fromPipe.readable);
        EXPECT_EQ(fromPipe.info.format, fromFile.info.format);
        EXPECT_EQ(fromPipe.framesRead, 5292 + 2 * 44100);
        EXPECT_TRUE(fromPipe.samples == fromFile.samples) << "the samples differ";
        if (std::string(c.options).find("flac") != std::string::npos && haveFlac) {
            // The reference decoder checks every frame and that nothing follows the last.
            EXPECT_EQ(std::system(("flac -t -s '" + piped.string() + "' 2>/dev/null").c_str()), 0);
        }
    }
    if (!haveFlac) std::cerr << "flac is not installed: the FLAC stream was not checked by it\n";

    // MP3 has no info header in a stream, which would come last (see the README): at a
    // constant bit rate a reader still finds every frame, behind the encoder's delay.
    const auto mp3File = folder_ / "file.mp3";
    const auto mp3Piped = folder_ / "piped.mp3";
    ASSERT_EQ(Render(mp3File.string()).status, 0);
    ASSERT_EQ(RenderIntoPipe("--type mp3", "cat >'" + mp3Piped.string() + "'"), 0);
    const int64_t fileFrames = ReadInfo(mp3File).framesRead;
    const int64_t pipedFrames = ReadInfo(mp3Piped).framesRead;
    EXPECT_EQ(fileFrames, 5292 + 2 * 44100);
    EXPECT_GE(pipedFrames, fileFrames);
    EXPECT_LE(pipedFrames, fileFrames + 4 * 1152) << "no more than delay and padding";

    // Raw is the float WAV's data alone: its last bytes, in the same order.
    ASSERT_EQ(Render((folder_ / "x.wav").string()).status, 0);
    ASSERT_EQ(Render((folder_ / "x.raw").string()).status, 0);
    const std::string wav = testing::ReadFile(folder_ / "x.wav");
    const std::string raw = testing::ReadFile(folder_ / "x.raw");
    EXPECT_EQ(raw.size(), size_t{(5292 + 2 * 44100) * 2 * 4});
    ASSERT_LT(raw.size(), wav.size());
    EXPECT_TRUE(wav.compare(wav.size() - raw.size(), raw.size(), raw) == 0);
}

// What readers make of a WAV: sox reads one from a pipe, as `| sox -t wav - ...` does,
// and it and soxi take a float WAV file without a warning.
TEST_F(RenderOutput, ReadersTakeAWavFromAPipeAndAFloatWavWithoutAWarning) {
    if (!HasProgram("sox") || !HasProgram("soxi")) GTEST_SKIP() << "sox is not installed";
    const auto messages = folder_ / "messages";
    for (const char* encoding : {"float", "pcm16"}) {
        SCOPED_TRACE(encoding);
        const std::string options = std::string("--encoding ") + encoding;
        const auto file = folder_ / "file.wav";
        const auto converted = folder_ / "converted.wav";
        ASSERT_EQ(Render(file.string(), options).status, 0);
        EXPECT_EQ(RenderIntoPipe(options, "sox -t wav - -t wav '" + converted.string() + "' 2>'" +
                                              messages.string() + "'"),
                  0);
        EXPECT_EQ(testing::ReadFile(messages), "");
        const SoundInfo fromFile = ReadInfo(file);
        const SoundInfo throughSox = ReadInfo(converted);
        EXPECT_EQ(throughSox.framesRead, 5292 + 2 * 44100);
        EXPECT_TRUE(throughSox.samples == fromFile.samples) << "sox read other samples";
        ASSERT_EQ(
            std::system(
                ("soxi '" + file.string() + "' >/dev/null 2>'" + messages.string() + "'").c_str()),
            0);
        EXPECT_EQ(testing::ReadFile(messages), "");
    }
}

TEST_F(RenderOutput, ALinkIsFollowedAndAFileKeepsItsPermissions) {
    const auto target = folder_.Write("target.wav", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const auto link = folder_ / "link.wav";
    std::filesystem::create_symlink("target.wav", link);

    const ProgramRun run = Render(link.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
    EXPECT_TRUE(ReadInfo(target).readable) << "the link's target holds the render";
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

TEST_F(RenderOutput, NothingTheRenderReadsCanBeItsOutput) {
    const std::string song = testing::ReadFile(song_);
    const auto hardLink = folder_ / "hard.wav";
    std::filesystem::create_hard_link(song_, hardLink);
    const auto softLink = folder_ / "soft.wav";
    std::filesystem::create_symlink(song_, softLink);
    // A copy of the plug-in the song loads, found first through --plugin-path.
    const auto plugins = folder_ / "plugins";
    std::filesystem::create_directory(plugins);
    const auto library = plugins / testing::FixturePath("ProbeGenerator").filename();
    std::filesystem::copy_file(testing::FixturePath("ProbeGenerator"), library);
    const std::string libraryBytes = testing::ReadFile(library);

    for (const auto& output : {song_, hardLink, softLink, library}) {
        SCOPED_TRACE(output);
        const ProgramRun run =
            testing::RunProgram(folder_, "render " + song_.string() + " -o " + output.string() +
                                             " --type wav --plugin-path " + plugins.string());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is a file this render reads"), std::string::npos) << run.err;
    }
    EXPECT_EQ(testing::ReadFile(song_), song);
    EXPECT_EQ(testing::ReadFile(library), libraryBytes);
}

TEST_F(RenderOutput, DurationsOutsideZeroToADayAreRefusedAndTheOldFileKept) {
    const auto target = folder_.Write("kept.wav", "the previous render");
    for (const char* option : {"--tail nan", "--seconds nan", "--tail inf", "--tail -1",
                               "--tail 2.1e14", "--seconds 1e12", "--seconds 86401"}) {
        SCOPED_TRACE(option);
        // A render that wrongly starts could run for ever: cut it short.
        const ProgramRun run =
            testing::RunProgram(folder_,
                                "render " + song_.string() + " -o " + target.string() + " " +
                                    option + " --plugin-path " HOST_FIXTURE_DIR,
                                "timeout 20");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("0 to 86400"), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 200u) << run.err;
        EXPECT_EQ(testing::ReadFile(target), "the previous render");
    }
    EXPECT_EQ(Render(target.string(), "--seconds 1 --tail 86400").status, 0);
    EXPECT_EQ(ReadInfo(target).info.frames, 44100);
}

TEST_F(RenderOutput, TheTypeFollowsTheExtensionInAnyCaseAndAnUnknownOneIsRefused) {
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"x.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"x.Wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"x.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {"x.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"x.Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Render((folder_ / c.name).string());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadInfo(folder_ / c.name).info.format, c.format);
    }

    // Opus holds 48 kHz: the song and its tail, 93492 frames at 44.1 kHz, are 101759.7
    // frames at 48 kHz.
    const SoundInfo opus = ReadInfo(folder_ / "x.Opus");
    EXPECT_EQ(opus.info.samplerate, 48000);
    EXPECT_EQ(opus.framesRead, 101760);

    // --quality reaches the encoder: the smallest file at 0, the largest at 10.
    for (const char* type : {"ogg", "mp3"}) {
        SCOPED_TRACE(type);
        const auto small = folder_ / (std::string("q0.") + type);
        const auto large = folder_ / (std::string("q10.") + type);
        ASSERT_EQ(Render(small.string(), "--quality 0").status, 0);
        ASSERT_EQ(Render(large.string(), "--quality 10").status, 0);
        EXPECT_LT(std::filesystem::file_size(small), std::filesystem::file_size(large));
    }

    const ProgramRun unknown = Render((folder_ / "x.xyz").string());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--type"), std::string::npos) << unknown.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.xyz"));
    EXPECT_EQ(Render((folder_ / "x.xyz").string(), "--type flac").status, 0);
    EXPECT_EQ(ReadInfo(folder_ / "x.xyz").info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

TEST_F(RenderOutput, EveryFormatIsTheSameByteForByteEveryTime) {
    for (const char* name : {"a.wav", "a.aiff", "a.rf64", "a.flac", "a.ogg", "a.opus", "a.mp3"}) {
        SCOPED_TRACE(name);
        const auto first = folder_ / (std::string("first-") + name);
        const auto second = folder_ / (std::string("second-") + name);
        ASSERT_EQ(Render(first.string()).status, 0);
        // Time stamps and random stream numbers change from one second to the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ASSERT_EQ(Render(second.string()).status, 0);
        EXPECT_TRUE(testing::ReadFile(first) == testing::ReadFile(second)) << "files differ";
    }
}

// Starts a render of a whole day into target, its standard output into /dev/null.
pid_t StartDayLongRender(const std::filesystem::path& song, const std::filesystem::path& target) {
    const std::string songPath = song.string(), targetPath = target.string();
    const char* const argv[] = {
        MACHINE_HOST_PROGRAM, "render",    songPath.c_str(), "-o",
        targetPath.c_str(),   "--seconds", "86400",          "--plugin-path",
        HOST_FIXTURE_DIR,     nullptr};
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int result = posix_spawn(&child, MACHINE_HOST_PROGRAM, &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// Waits until process has a file in folder open, named or not, which its descriptors in
// /proc show as the folder's path followed by a name.
bool WaitUntilWritingInto(pid_t process, const std::filesystem::path& folder) {
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            const std::string path = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && path.rfind(prefix, 0) == 0 && path.find(".song") == std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(RenderOutput, ASignalStopsTheRenderRemovesItsTemporaryFileAndKeepsTheOldOutput) {
    const auto target = folder_.Write("kept.wav", "the previous render");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = StartDayLongRender(song_, target);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(WaitUntilWritingInto(child, folder_.Path()));
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program ended by itself";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(testing::ReadFile(target), "the previous render");
        EXPECT_EQ(folder_.Entries().size(), 2u) << "the temporary file was removed";
    }
}

// The file being written has no name until it is complete: SIGKILL, or a folder renamed
// or made read-only under the render, leave nothing behind but the old output.
TEST_F(RenderOutput, NoFailureLeavesATemporaryFileBehind) {
    enum class Fault { kKill, kRenameFolder, kReadOnlyFolder };
    for (const Fault fault : {Fault::kKill, Fault::kRenameFolder, Fault::kReadOnlyFolder}) {
        SCOPED_TRACE(static_cast<int>(fault));
        if (fault == Fault::kReadOnlyFolder && ::geteuid() == 0) {
            continue;  // root writes into a read-only folder all the same
        }
        const auto folder = folder_ / "out";
        std::filesystem::create_directory(folder);
        const auto target = folder_.Write("out/kept.wav", "the previous render");
        const pid_t child = StartDayLongRender(song_, target);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(WaitUntilWritingInto(child, folder));
        EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "kept.wav");
        auto finalFolder = folder;
        switch (fault) {
            case Fault::kKill: ::kill(child, SIGKILL); break;
            case Fault::kRenameFolder:
                finalFolder = folder_ / "moved";
                std::filesystem::rename(folder, finalFolder);
                ::kill(child, SIGTERM);
                break;
            case Fault::kReadOnlyFolder:
                ::chmod(folder.c_str(), 0555);
                ::kill(child, SIGTERM);
                break;
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::chmod(finalFolder.c_str(), 0755);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(finalFolder)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"kept.wav"});
        EXPECT_EQ(testing::ReadFile(finalFolder / "kept.wav"), "the previous render");
        std::filesystem::remove_all(finalFolder);
    }
}

// A file-size limit (ulimit -f) is a write error like a full disk: status 1 and a
// message, not death by SIGXFSZ, and no partial file.
TEST_F(RenderOutput, AFileSizeLimitIsAWriteError) {
    const auto target = folder_.Write("kept.wav", "the previous render");
    const auto redirected = folder_ / "redirected.wav";
    for (const std::string& output : {target.string(), std::string("-")}) {
        SCOPED_TRACE(output);
        // 64 blocks of at least 512 bytes: far less than the render's 746 kB.
        const ProgramRun run = testing::RunProgram(
            folder_,
            "render " + song_.string() + " -o " + output + " --plugin-path " HOST_FIXTURE_DIR,
            "ulimit -f 64;", output == "-" ? ">'" + redirected.string() + "'" : "");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("machine-host: error: cannot write " + output + ": File too large"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(testing::ReadFile(target), "the previous render");
    std::vector<std::string> entries = folder_.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"kept.wav", "probe.song", "redirected.wav"}));
}

}  // namespace
}  // namespace host
