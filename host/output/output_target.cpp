#include "host/output/output_target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace host {
namespace {

// As many links as the system itself follows before it calls it a loop.
constexpr int kMaxLinks = 40;
// ".", then ".XXXXXX.part": what a temporary name adds to the output's name.
constexpr size_t kTemporaryNameExtra = 13;

std::string Reason(int error) { return std::strerror(error); }

bool IsPipeMode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

int ConnectToSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

}  // namespace

OutputTarget::OutputTarget(std::string name) : name_(std::move(name)) {
    if (name_ == "-") {
        stream_ = true;
        standardOutput_ = true;
        struct stat status {};
        if (::fstat(STDOUT_FILENO, &status) != 0) {
            throw OutputError("cannot write standard output: " + Reason(errno));
        }
        pipe_ = IsPipeMode(status.st_mode);
        if (::isatty(STDOUT_FILENO)) {
            throw OutputError(
                "standard output is a terminal: send it into a file or a player, e.g. "
                "'-o - | aplay', or name a file with -o");
        }
        return;
    }
    if (name_.empty()) throw OutputError("the output name is empty");

    // Whatever the name leads to, through any links: a stream is opened by its name,
    // as the system resolves it (which also serves /dev/stdout and /proc/self/fd/N).
    struct stat status {};
    if (::stat(name_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            throw OutputError(name_ + " is a directory: name a file to write, e.g. -o " +
                              (std::filesystem::path(name_) / "song.wav").string());
        }
        if (S_ISBLK(status.st_mode)) {
            throw OutputError(name_ + " is a block device: sound is not written onto a disk");
        }
        // A character device, a FIFO or a socket.
        stream_ = true;
        pipe_ = IsPipeMode(status.st_mode);
        file_ = name_;
        struct stat standardOutput {};
        standardOutput_ = ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                          standardOutput.st_dev == status.st_dev &&
                          standardOutput.st_ino == status.st_ino;
        return;
    }

    // A file, or nothing yet: links are followed to the file they finally name, so that
    // the temporary file goes beside that file and the link itself stays.
    std::filesystem::path path = name_;
    for (int links = 0;; ++links) {
        if (links > kMaxLinks) throw OutputError(name_ + ": too many levels of symbolic links");
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) throw OutputError("cannot write " + name_ + ": " + Reason(errno));
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists_ = true;
            break;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) throw OutputError("cannot write " + name_ + ": " + error.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    file_ = path;
    if (exists_) {
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
        return;
    }
    const std::filesystem::path folder =
        file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        throw OutputError("cannot write " + name_ + ": there is no folder " + folder.string());
    }
}

OutputTarget::~OutputTarget() {
    if (descriptor_ >= 0 && descriptor_ != STDOUT_FILENO) ::close(descriptor_);
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
}

std::string OutputTarget::Extension() const {
    return (file_.empty() ? std::filesystem::path(name_) : file_).extension().string();
}

void OutputTarget::RefuseAnyOf(const std::vector<std::filesystem::path>& files) const {
    struct stat output {};
    const bool known = name_ == "-" ? ::fstat(STDOUT_FILENO, &output) == 0
                                    : exists_ && ::stat(file_.c_str(), &output) == 0;
    if (!known) return;
    for (const std::filesystem::path& file : files) {
        struct stat read {};
        if (::stat(file.c_str(), &read) == 0 && read.st_dev == output.st_dev &&
            read.st_ino == output.st_ino) {
            throw OutputError(name_ + " is a file this render reads (" + file.string() +
                              "): choose another output");
        }
    }
}

int OutputTarget::Open() {
    if (name_ == "-") {
        descriptor_ = STDOUT_FILENO;
        return descriptor_;
    }
    if (stream_) {
        struct stat status {};
        if (::stat(file_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            descriptor_ = ConnectToSocket(file_);
        } else {
            // In place: never created, never truncated, so nothing but the stream changes.
            descriptor_ = ::open(file_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        }
        if (descriptor_ < 0) throw OutputError("cannot write " + name_ + ": " + Reason(errno));
        if (::isatty(descriptor_)) {
            throw OutputError(name_ + " is a terminal: name a file, or send -o - into a player");
        }
        return descriptor_;
    }
    // Every name in the folder is reached through its descriptor, so that a folder
    // renamed meanwhile is still the one written to and cleaned.
    const std::filesystem::path folder =
        file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throw OutputError("cannot write " + name_ + ": " + Reason(errno));
    // A file without a name, where the file system allows: whatever ends the program
    // before Commit, nothing is left behind.
    descriptor_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) return descriptor_;
    descriptor_ = CreateTemporary();
    return descriptor_;
}

int OutputTarget::CreateTemporary() {
    // Exclusive and without following links, so that no one else's file is written.
    for (int attempt = 0;; ++attempt) {
        const std::string name = TemporaryPathFor(file_).filename().string();
        const int descriptor = ::openat(folder_, name.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            temporary_ = name;
            return descriptor;
        }
        if (errno != EEXIST || attempt == 10) {
            throw OutputError("cannot write " + name_ + ": " + Reason(errno));
        }
    }
}

bool OutputTarget::LinkUnnamed(const std::string& name) const {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor_);
    if (::linkat(AT_FDCWD, path, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, only a privileged process can link a descriptor itself.
    return errno == ENOENT && ::linkat(descriptor_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0;
}

void OutputTarget::NameUnnamed() {
    const std::string finalName = file_.filename().string();
    if (!exists_ && LinkUnnamed(finalName)) return;
    if (errno != EEXIST && !exists_) {
        throw OutputError("cannot write " + name_ + ": " + Reason(errno));
    }
    // An old file is replaced at once by a rename, which a link cannot do.
    for (int attempt = 0; temporary_.empty(); ++attempt) {
        const std::string name = TemporaryPathFor(file_).filename().string();
        if (LinkUnnamed(name)) {
            temporary_ = name;
        } else if (errno != EEXIST || attempt == 10) {
            throw OutputError("cannot write " + name_ + ": " + Reason(errno));
        }
    }
}

void OutputTarget::Commit() {
    if (descriptor_ < 0) throw OutputError("nothing was written to " + name_);
    if (descriptor_ == STDOUT_FILENO) return;
    if (exists_ && !stream_) {
        // Only root can give the file back to its old owner; anyone else's stays theirs.
        // The owner comes first, since a change of owner clears the set-ID bits, and
        // without the old owner those bits are never given to a new one.
        mode_t mode = mode_;
        if (::geteuid() != 0 || ::fchown(descriptor_, owner_, group_) != 0) mode &= 0777;
        ::fchmod(descriptor_, mode);
    }
    // An unnamed file gets its name while it is still open; a file linked straight in
    // under its final name has nothing left to rename.
    const bool unnamed = !stream_ && temporary_.empty();
    if (unnamed) NameUnnamed();
    const bool linkedIn = unnamed && temporary_.empty();
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) {
        const int error = errno;
        if (linkedIn) ::unlinkat(folder_, file_.filename().c_str(), 0);
        throw OutputError("cannot finish " + name_ + ": " + Reason(error));
    }
    if (stream_ || linkedIn) return;
    if (::renameat(folder_, temporary_.c_str(), folder_, file_.filename().c_str()) != 0) {
        throw OutputError("cannot replace " + name_ + ": " + Reason(errno));
    }
    temporary_.clear();
}

std::filesystem::path OutputTarget::TemporaryPathFor(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    std::string name = path.filename().string();
    const size_t room =
        static_cast<size_t>(longest) > kTemporaryNameExtra ? longest - kTemporaryNameExtra : 1;
    if (name.size() > room) {
        // Never half a UTF-8 character: a cut before a continuation byte moves back to
        // the start of its character.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // A random part keeps two renders of the same output from sharing a file.
    std::random_device random;
    const unsigned tag = std::uniform_int_distribution<unsigned>(0, 0xFFFFFF)(random);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x.part", tag);
    return folder / ("." + name + suffix);
}

}  // namespace host
