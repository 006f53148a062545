// A song file as the parser reads it: numbered lines without their comments, split into
// whitespace-separated words that remember where they stand, for the messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/loader/name_matching.h"
#include "host/song/song_error.h"

namespace host {

bool IsSpace(char c);
std::string_view Trim(std::string_view text);

// A whole number: decimal with an optional sign, or hexadecimal after 0x.
std::optional<int64_t> ParseInteger(std::string_view text);

struct Token {
    std::string_view text;
    SourceLocation where;
};

// Sixteen bytes, as a song may have millions of lines.
struct Line {
    Line(int lineNumber, std::string_view lineText)
        : number(lineNumber),
          length_(static_cast<uint32_t>(lineText.size())),
          start_(lineText.data()) {}

    int number = 0;
    // Without its comment; Text().data() is the start of the line.
    std::string_view Text() const { return {start_, length_}; }

    SourceLocation At(std::string_view part) const {
        return {number, static_cast<int>(part.data() - start_) + 1};
    }
    SourceLocation Start() const { return At(Trim(Text())); }
    SourceLocation End() const { return {number, static_cast<int>(length_) + 1}; }

    // The whitespace-separated words of part, which lies within Text().
    std::vector<Token> Words(std::string_view part) const;
    std::vector<Token> Words() const { return Words(Text()); }

private:
    uint32_t length_ = 0;  // a line has at most kMaxLineBytes
    const char* start_ = nullptr;
};

// The lines of text, numbered from 1, each without its comment and trailing space; a
// UTF-8 byte-order mark at the start is skipped. Throws SongError, naming fileName, at
// a NUL byte, at a line longer than kMaxLineBytes, and, outside comments, at a byte
// that is not UTF-8 or a character that cannot be seen (a control character, a
// no-break or zero-width space and the like), so that what a reader sees is what the
// parser reads.
std::vector<Line> SplitLines(std::string_view text, const std::string& fileName);

}  // namespace host
