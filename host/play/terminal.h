// The player's terminal: keys read one at a time without echo, and one status line
// redrawn in place, as wide as the terminal is now (a resize wakes the wait for a key,
// so that the line is redrawn at once). The terminal's settings come back when this
// goes, also after Ctrl-C (which still raises SIGINT: only echo and line editing are
// turned off).
#pragma once

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

namespace host::play {

enum class Key {
    kPause,
    kQuit,
    kSeekBack,
    kSeekForward,
    kHelp,
    kVolumeUp,
    kVolumeDown,
    kDigit,      // one of 0 to 9, in KeyPress::digit
    kEnter,      // ends a number typed
    kBackspace,  // takes back its last digit
    kCancel,     // Escape alone: forgets it
};

struct KeyPress {
    Key key = Key::kPause;
    int digit = 0;
};

class Terminal {
public:
    // Whether standard input and output both are a terminal.
    static bool Interactive();

    Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // The next key, waiting at most timeout; nothing for a timeout, a resize or a key
    // without a meaning here.
    std::optional<KeyPress> ReadKey(std::chrono::milliseconds timeout);
    // Columns of the terminal now; 80 when it does not say.
    int Width() const;
    // Replaces the status line. After a resize that folded the last line into several,
    // all of them are cleared.
    void Show(const std::string& line);
    // Writes text (lines of at most Width() - 1 characters) in place of the status line,
    // which the next Show draws below it.
    void Print(const std::string& text);
    // Leaves the status line as it is and moves below it.
    void Finish();

private:
    termios saved_{};
    struct sigaction savedResize_ {};
    bool restored_ = false;
    size_t shownLength_ = 0;  // of the status line on the screen
    int shownWidth_ = 0;      // the width it was drawn at
};

}  // namespace host::play
