// A song file as text: read only from a regular file and within a size a user can see,
// holding only characters a reader can see, and told back to the terminal with anything
// else written as an escape, so that a downloaded song can neither exhaust the memory
// nor retitle or clear the user's terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The longest song file and the longest line of one.
inline constexpr uint64_t kMaxSongBytes = 16 << 20;  // 16 MiB
inline constexpr size_t kMaxLineBytes = 16384;

// The whole file at path: a regular file (or a link to one) of at most kMaxSongBytes.
// Anything else (a device, a FIFO, a folder, a larger file) is refused without being
// read. Throws std::runtime_error with the path in the message.
std::string ReadSongFile(const std::filesystem::path& path);

// One UTF-8 character at the start of text: its code point and length in bytes, or
// nothing when the bytes there are not UTF-8 (a stray byte, an overlong or cut-short
// sequence, a surrogate).
struct Utf8Character {
    char32_t codePoint = 0;
    size_t length = 0;
};
std::optional<Utf8Character> DecodeUtf8(std::string_view text);

// A character that moves the terminal or shows nothing: C0 and C1 controls (tab
// excepted), DEL, and the spaces, joiners, marks and format characters that look like
// nothing or like a plain space.
bool IsHiddenCharacter(char32_t codePoint);
// Its name for a message, e.g. "U+00A0 (no-break space)".
std::string DescribeCharacter(char32_t codePoint);

// text with every hidden character written as \xHH or \u{HHHH} and every byte that is
// not UTF-8 as \xHH, so that printing it shows it instead of obeying it.
std::string EscapedForTerminal(std::string_view text);

}  // namespace host
