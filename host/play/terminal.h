// The player's terminal: keys read one at a time without echo, and one status line
// redrawn in place. The terminal's settings come back when this goes, also after
// Ctrl-C (which still raises SIGINT: only echo and line editing are turned off).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <termios.h>

namespace host::play {

enum class Key { kPause, kQuit, kSeekBack, kSeekForward };

class Terminal {
public:
    // Whether standard input and output both are a terminal.
    static bool Interactive();

    Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // The next key, waiting at most timeout; nothing for a timeout or a key without
    // a meaning here.
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout);
    // Replaces the status line.
    void Show(const std::string& line);
    // Leaves the status line as it is and moves below it.
    void Finish();

private:
    termios saved_{};
    bool restored_ = false;
};

}  // namespace host::play
