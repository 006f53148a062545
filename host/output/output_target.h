// The place a render writes to, named as the user named it, written so that nothing
// there is harmed:
//   - "-" is standard output, and an existing device, FIFO or socket is opened in
//     place and written as a stream; it is never replaced;
//   - a symbolic link is followed, and its final target is the file written;
//   - a regular file (or a new name) is written as a file without a name in its folder
//     (O_TMPFILE), which is linked in only when complete, with the old file's
//     permissions: under the final name when there was none, else under a hidden
//     temporary name renamed over the old file at once. Where the file system has no
//     unnamed files, the hidden temporary name (created exclusively) holds the file
//     from the start and is removed on every failure. Until then, and whenever the
//     write fails, the old file stays as it was; whatever ends the program, even
//     SIGKILL, an unnamed file leaves nothing behind.
// Used by every writer of sound files: render and live recording alike.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputTarget {
public:
    // Looks at what name is, without touching it. Throws OutputError for a directory,
    // a block device, a terminal, a link loop or a folder that does not exist.
    explicit OutputTarget(std::string name);
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    // Discards what was written unless Commit ran.
    ~OutputTarget();

    // The output as the user named it, for every message.
    const std::string& Name() const { return name_; }
    // Standard output, a device, a FIFO or a socket: written in place.
    bool IsStream() const { return stream_; }
    // A FIFO, a socket or a pipe: nothing written can be rewound.
    bool IsPipe() const { return pipe_; }
    // "-", or a name for the same stream (/dev/stdout): messages must go elsewhere.
    bool IsStandardOutput() const { return standardOutput_; }
    // What is written: a link's final target, the name itself for a stream.
    const std::filesystem::path& File() const { return file_; }
    // The final extension of what is written, e.g. ".wav" (that of a link's target).
    std::string Extension() const;

    // Throws OutputError when the output is one of files (the same file, by device and
    // inode, so through links too): a render must never overwrite what it reads.
    void RefuseAnyOf(const std::vector<std::filesystem::path>& files) const;

    // Opens the place for writing and returns its descriptor: the temporary file of a
    // file, the stream itself otherwise. Throws OutputError.
    int Open();

    // Makes what was written the output: the new file takes the old file's
    // permissions and replaces it. Throws OutputError.
    void Commit();

    // The hidden temporary name beside path: ".NAME.XXXXXX.part", with NAME shortened
    // so that the whole stays within the longest name the folder allows.
    static std::filesystem::path TemporaryPathFor(const std::filesystem::path& path);

private:
    // The named temporary file, where the file system has no unnamed ones.
    int CreateTemporary();
    // Links the open unnamed file into the folder as name; false with errno on failure.
    bool LinkUnnamed(const std::string& name) const;
    // Gives the unnamed file its final name, or a temporary one to rename over the old file.
    void NameUnnamed();

    std::string name_;
    std::filesystem::path file_;  // the file finally written (a link's target)
    bool stream_ = false;
    bool pipe_ = false;
    bool standardOutput_ = false;
    bool exists_ = false;
    mode_t mode_ = 0;  // the old file's permissions
    uid_t owner_ = 0;
    gid_t group_ = 0;
    int folder_ = -1;        // the folder of file_, whatever it is called meanwhile
    std::string temporary_;  // a temporary name in folder_ while there is one
    int descriptor_ = -1;
};

}  // namespace host
