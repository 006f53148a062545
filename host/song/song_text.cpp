/*
 * Reads a song's bytes through a POSIX descriptor and makes text fit to print. The reader checks
 * the file's kind and size before the first read, and the size again as bytes arrive; it decodes
 * nothing, so bytes that are not UTF-8 reach its caller. Escaping walks a text one decoded
 * character at a time and copies or escapes each by the hidden-character test. That test and the
 * descriptions share one table of names.
 */
#include "host/song/song_text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host {
namespace {

// An entry both names a character and makes it hidden, since IsHiddenCharacter searches the same
// table: a line added here also changes what EscapedForTerminal escapes.
struct NamedCharacter {
    char32_t codePoint;
    const char* name;
};

// Invisible characters that are easily typed or pasted into a text by mistake.
constexpr NamedCharacter kNames[] = {
    {0x00, "NUL"},
    {0x1B, "escape"},
    {0x7F, "delete"},
    {0x85, "next line"},
    {0x9B, "control sequence introducer"},
    {0xA0, "no-break space"},
    {0xAD, "soft hyphen"},
    {0x034F, "combining grapheme joiner"},
    {0x061C, "Arabic letter mark"},
    {0x115F, "Hangul choseong filler"},
    {0x1160, "Hangul jungseong filler"},
    {0x1680, "Ogham space mark"},
    {0x180E, "Mongolian vowel separator"},
    {0x200B, "zero width space"},
    {0x200C, "zero width non-joiner"},
    {0x200D, "zero width joiner"},
    {0x200E, "left-to-right mark"},
    {0x200F, "right-to-left mark"},
    {0x2028, "line separator"},
    {0x2029, "paragraph separator"},
    {0x202F, "narrow no-break space"},
    {0x205F, "medium mathematical space"},
    {0x2060, "word joiner"},
    {0x3000, "ideographic space"},
    {0x3164, "Hangul filler"},
    {0xFEFF, "zero width no-break space (byte-order mark)"},
    {0xFFA0, "halfwidth Hangul filler"},
};

}  // namespace

std::optional<Utf8Character> DecodeUtf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return Utf8Character{lead, 1};
    size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    // C0 and C1 could only begin overlong forms of characters below 0x80, so two-byte leads start
    // at C2. Bytes 80 to BF are continuations, and F5 upward would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    // A continuation byte has the form 10xxxxxx and adds six bits: E2 82 AC starts as 0x2, becomes
    // 0x82, then 0x20AC.
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return std::nullopt;
        codePoint = codePoint << 6 | (byte(i) & 0x3Fu);
    }
    // The right shape is not enough: E0 80 AF yields 0x2F, below the 0x800 that needs three bytes,
    // and F4 90 80 80 yields 0x110000.
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Character{codePoint, length};
}

bool IsHiddenCharacter(char32_t c) {
    if (c == '\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    if (c >= 0x2000 && c <= 0x200F) return true;            // spaces of other widths, marks
    if (c >= 0x202A && c <= 0x202E) return true;            // embeddings and overrides
    if (c >= 0x2060 && c <= 0x206F) return true;            // joiners, invisible operators
    if (c >= 0xFE00 && c <= 0xFE0F) return true;            // variation selectors
    if (c >= 0xFFF9 && c <= 0xFFFB) return true;            // interlinear annotation
    if (c >= 0xE0000 && c <= 0xE007F) return true;          // tags
    for (const NamedCharacter& named : kNames) {
        if (named.codePoint == c) return true;
    }
    return false;
}

std::string DescribeCharacter(char32_t c) {
    std::string text = fmt::format("U+{:04X}", static_cast<uint32_t>(c));
    // The table goes first, so U+0085 gets its own name; U+0007 has no entry and falls through to
    // the general wording.
    for (const NamedCharacter& named : kNames) {
        if (named.codePoint == c) return text + " (" + named.name + ")";
    }
    if (c < 0x20 || (c >= 0x80 && c <= 0x9F)) return text + " (a control character)";
    return text;
}

std::string EscapedForTerminal(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const auto character = DecodeUtf8(text);
        if (!character) {
            escaped += fmt::format("\\x{:02X}", static_cast<unsigned char>(text.front()));
            // Drops one byte only, so a good character after a broken sequence survives: E2 41
            // becomes \xE2 and then A.
            text.remove_prefix(1);
            continue;
        }
        const char32_t c = character->codePoint;
        if (c == '\\' || !IsHiddenCharacter(c)) {
            escaped.append(text.substr(0, character->length));
        } else if (c < 0x80) {
            escaped += fmt::format("\\x{:02X}", static_cast<uint32_t>(c));
        } else {
            escaped += fmt::format("\\u{{{:04X}}}", static_cast<uint32_t>(c));
        }
        text.remove_prefix(character->length);
    }
    return escaped;
}

std::string ReadSongFile(const std::filesystem::path& path) {
    // Made before the file is opened, so that escaping the path cannot disturb errno between a
    // failing call and its message.
    const std::string shown = EscapedForTerminal(path.string());
    // Opened without waiting, so that a FIFO cannot hang the host; looked at before a
    // byte is read, so that a device cannot feed it without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(
            fmt::format("cannot read song file {}: {}", shown, std::strerror(errno)));
    }
    // Closes the descriptor on the throwing paths below as well as on return.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw std::runtime_error(fmt::format(
            "song file {} is not a regular file: a song is read only from a file", shown));
    }
    if (static_cast<uint64_t>(status.st_size) > kMaxSongBytes) {
        throw std::runtime_error(
            fmt::format("song file {} has {} bytes; a song has at most {} "
                        "({} MiB)",
                        shown, status.st_size, kMaxSongBytes, kMaxSongBytes >> 20));
    }
    // Read to the end of the file, not to the size it reported: files of the system
    // (/proc) report 0, and a file may change while it is read. One byte beyond the
    // limit shows a song that is too large.
    constexpr size_t kChunkBytes = size_t{1} << 16;
    std::string text;
    // The extra chunk leaves room for the last read, which finds the end, without moving the text
    // when the file has not grown.
    text.reserve(static_cast<size_t>(status.st_size) + kChunkBytes);
    while (true) {
        const size_t done = text.size();
        // Here done is at most kMaxSongBytes, so room is at least 1; a read of 0 bytes would look
        // like the end of the file. At exactly the limit, room is 1, the byte that proves the file
        // too large.
        const size_t room = std::min(kChunkBytes, static_cast<size_t>(kMaxSongBytes + 1 - done));
        text.resize(done + room);
        const ssize_t n = ::read(fd, text.data() + done, room);
        // Cuts the text back to what arrived. A failed read counts as 0 bytes, so a retry after
        // EINTR goes on from the same place.
        text.resize(done + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            throw std::runtime_error(
                fmt::format("cannot read song file {}: {}", shown, std::strerror(errno)));
        }
        if (n == 0) break;
        if (text.size() > kMaxSongBytes) {
            throw std::runtime_error(
                fmt::format("song file {} has more than {} bytes; a song has at most {} ({} MiB)",
                            shown, kMaxSongBytes, kMaxSongBytes, kMaxSongBytes >> 20));
        }
    }
    return text;
}

}  // namespace host
