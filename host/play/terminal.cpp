#include "terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace host::play {
namespace {

bool ReadByte(unsigned char& byte, int timeoutMs) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeoutMs) <= 0) return false;
    return read(STDIN_FILENO, &byte, 1) == 1;
}

}  // namespace

bool Terminal::Interactive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

Terminal::Terminal() {
    tcgetattr(STDIN_FILENO, &saved_);
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::fputs("\x1b[?25l", stdout);  // no cursor blinking over the status line
    std::fflush(stdout);
}

Terminal::~Terminal() { Finish(); }

void Terminal::Finish() {
    if (restored_) return;
    restored_ = true;
    std::fputs("\x1b[?25h\n", stdout);
    std::fflush(stdout);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

std::optional<Key> Terminal::ReadKey(std::chrono::milliseconds timeout) {
    unsigned char byte = 0;
    if (!ReadByte(byte, static_cast<int>(timeout.count()))) return std::nullopt;
    switch (byte) {
        case ' ': return Key::kPause;
        case 'q':
        case 'Q': return Key::kQuit;
        case 0x1b: break;  // an escape sequence, perhaps an arrow key
        default: return std::nullopt;
    }
    // The arrows arrive as ESC [ C and ESC [ D (or ESC O C, ESC O D), all at once.
    unsigned char bracket = 0, letter = 0;
    if (!ReadByte(bracket, 50) || (bracket != '[' && bracket != 'O')) return std::nullopt;
    if (!ReadByte(letter, 50)) return std::nullopt;
    if (letter == 'C') return Key::kSeekForward;
    if (letter == 'D') return Key::kSeekBack;
    return std::nullopt;
}

void Terminal::Show(const std::string& line) {
    std::fputs("\r", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputs("\x1b[K", stdout);  // clears what a longer previous line left
    std::fflush(stdout);
}

}  // namespace host::play
