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

#include <chrono>
#include <cstring>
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
};

SoundInfo ReadInfo(const std::filesystem::path& path) {
    SoundInfo sound;
    if (SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &sound.info)) {
        sound.readable = true;
        std::vector<float> block(2 * 4096);
        while (const sf_count_t read = sf_readf_float(file, block.data(), 4096)) {
            sound.framesRead += read;
        }
        sf_close(file);
    }
    return sound;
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
    // Into a pipe, where nothing can be rewound, the default is FLAC, which streams.
    EXPECT_NE(intoFifo.out.find("flac pcm24"), std::string::npos) << intoFifo.out;
    const SoundInfo streamed = ReadInfo(received);
    ASSERT_TRUE(streamed.readable);
    EXPECT_EQ(streamed.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(streamed.framesRead, 5292 + 2 * 44100);

    // Into a pipe to consumer: the render's exit status, which a shell pipeline hides.
    const auto exitStatus = folder_ / "status";
    const auto statusIntoPipe = [&](const std::string& options, const std::string& consumer) {
        const std::string pipeline = "(" MACHINE_HOST_PROGRAM " render " + song_.string() +
                                     " -o - --plugin-path " HOST_FIXTURE_DIR " " + options +
                                     " 2>/dev/null; echo $? >" + exitStatus.string() + ") | " +
                                     consumer + " >/dev/null";
        EXPECT_EQ(std::system(pipeline.c_str()), 0);
        return testing::ReadFile(exitStatus);
    };
    // A format that must go back to its header cannot be streamed: status 1.
    EXPECT_EQ(statusIntoPipe("--type wav", "cat"), "1\n");
    // A reader that goes away early: the render fails with status 1, not by the signal.
    EXPECT_EQ(statusIntoPipe("--type mp3 --seconds 600", "head -c 100"), "1\n");
    EXPECT_EQ(statusIntoPipe("--type flac", "cat"), "0\n");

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
    EXPECT_EQ(socketBytes.rfind("fLaC", 0), 0u) << "a FLAC stream arrived";

    // Standard output redirected to a file: the summary goes to standard error then.
    const auto redirected = folder_ / "redirected.wav";
    const ProgramRun intoStandardOutput = Render("-", "", ">'" + redirected.string() + "'");
    EXPECT_EQ(intoStandardOutput.status, 0) << intoStandardOutput.err;
    EXPECT_EQ(ReadInfo(redirected).info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_NE(intoStandardOutput.err.find("-: 2.12 s, wav float"), std::string::npos)
        << intoStandardOutput.err;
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
        {"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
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

// Starts a render of a whole day, waits until its temporary file appears, sends signal.
TEST_F(RenderOutput, ASignalStopsTheRenderRemovesItsTemporaryFileAndKeepsTheOldOutput) {
    const auto target = folder_.Write("kept.wav", "the previous render");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string songPath = song_.string(), targetPath = target.string();
        const char* const argv[] = {
            MACHINE_HOST_PROGRAM, "render",    songPath.c_str(), "-o",
            targetPath.c_str(),   "--seconds", "86400",          "--plugin-path",
            HOST_FIXTURE_DIR,     nullptr};
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&child, MACHINE_HOST_PROGRAM, &actions, nullptr,
                              const_cast<char* const*>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (folder_.Entries().size() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(folder_.Entries().size(), 3u) << "the temporary file appeared";
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the program ended by itself";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(testing::ReadFile(target), "the previous render");
        EXPECT_EQ(folder_.Entries().size(), 2u) << "the temporary file was removed";
    }
}

}  // namespace
}  // namespace host
