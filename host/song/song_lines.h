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

struct Line {
    int number = 0;
    std::string_view text;  // without its comment; text.data() is the start of the line

    SourceLocation At(std::string_view part) const {
        return {number, static_cast<int>(part.data() - text.data()) + 1};
    }
    SourceLocation Start() const { return At(Trim(text)); }
    SourceLocation End() const { return {number, static_cast<int>(text.size()) + 1}; }

    // The whitespace-separated words of part, which lies within text.
    std::vector<Token> Words(std::string_view part) const;
    std::vector<Token> Words() const { return Words(text); }
};

// The lines of text, numbered from 1, each without its comment and trailing space; a
// UTF-8 byte-order mark at the start is skipped. Throws SongError, naming fileName, at
// a NUL byte, at a line longer than kMaxLineBytes, and, outside comments, at a byte
// that is not UTF-8 or a character that cannot be seen (a control character, a
// no-break or zero-width space and the like), so that what a reader sees is what the
// parser reads.
std::vector<Line> SplitLines(std::string_view text, const std::string& fileName);

}  // namespace host
