/*
 * Cuts a song's text into numbered lines and words for the parser. SplitLines checks a raw line
 * before it drops the comment and trailing space, so faults are reported at columns of the line as
 * written. Lines and tokens are views into the caller's text, which must outlive them, and a
 * word's column comes from its pointer's distance to the line start.
 */
#include "host/song/song_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "host/song/song_text.h"

namespace host {
namespace {

// A '#' at the start of a word begins a comment; inside a word (C#4) it is a sharp.
std::string_view WithoutComment(std::string_view line) {
    // For 'C#4 #lead' the first '#' follows 'C' and stays; the second follows a space, so 'C#4 '
    // is kept.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || IsSpace(line[i - 1]))) return line.substr(0, i);
    }
    return line;
}

}  // namespace

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The sign and the 0x are taken off by hand, as from_chars accepts neither '+' nor a base prefix:
// '-0x10' is read as 10 in base 16 and gives -16.
std::optional<int64_t> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Twelve digits at most keep the value far inside int64_t, even in hexadecimal, where they
    // make 48 bits.
    if (text.empty() || text.size() > 12) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Text left over after the digits, as in '12a', makes the whole word no number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::vector<Token> Line::Words(std::string_view part) const {
    std::vector<Token> words;
    size_t i = 0;
    while (i < part.size()) {
        while (i < part.size() && IsSpace(part[i])) ++i;
        const size_t start = i;
        while (i < part.size() && !IsSpace(part[i])) ++i;
        // Trailing space leaves i equal to start, which is not a word.
        if (i > start) {
            const std::string_view word = part.substr(start, i - start);
            words.push_back({word, At(word)});
        }
    }
    return words;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first fault of raw, one line of the file as written (without its line break).
void RequirePlainLine(std::string_view raw, int number, const std::string& fileName) {
    const auto fail = [&](size_t at, const std::string& message) {
        throw SongError(fileName, {number, static_cast<int>(at) + 1}, message);
    };
    if (const size_t nul = raw.find('\0'); nul != std::string_view::npos) {
        fail(nul, "a NUL byte: a song is plain text, and this file is not");
    }
    if (raw.size() > kMaxLineBytes) {
        fail(kMaxLineBytes, fmt::format("the line has {} bytes; a line has at most {}", raw.size(),
                                        kMaxLineBytes));
    }
    const std::string_view text = WithoutComment(raw);
    for (size_t i = 0; i < text.size();) {
        const auto character = DecodeUtf8(text.substr(i));
        if (!character) {
            fail(i, fmt::format("byte 0x{:02X} is not UTF-8 text",
                                static_cast<unsigned char>(text[i])));
        }
        const char32_t c = character->codePoint;
        const bool lineEnd = c == '\r' && i + 1 == raw.size();  // a CR LF line break
        if (IsHiddenCharacter(c) && !lineEnd) {
            fail(i, fmt::format("an invisible character, {}: write a plain space or delete it",
                                DescribeCharacter(c)));
        }
        // Columns count bytes: after a two-byte character at column 1 the next one stands at
        // column 3.
        i += character->length;
    }
}

}  // namespace

std::vector<Line> SplitLines(std::string_view text, const std::string& fileName) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    int number = 1;
    while (true) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        RequirePlainLine(raw, number, fileName);
        std::string_view line = WithoutComment(raw);
        while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
        lines.push_back({number++, line});
        // Text ending in a line break gives a last empty line, and empty text gives one line, so
        // the result is never empty.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace host
