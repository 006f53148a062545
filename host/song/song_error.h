// A fault in a song file, with the place it was found.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Line and column of a song file, both counted from 1.
struct SourceLocation {
    int line = 0;
    int column = 0;
};

class SongError : public std::runtime_error {
public:
    // what() reads "FILE:LINE:COLUMN: error: MESSAGE", one line, with whatever of the
    // file's name and the song's words could move the terminal written as escapes.
    SongError(std::string file, SourceLocation where, std::string message);

    const std::string& File() const { return file_; }
    SourceLocation Where() const { return where_; }
    const std::string& Message() const { return message_; }

private:
    std::string file_;
    SourceLocation where_;
    std::string message_;
};

}  // namespace host
