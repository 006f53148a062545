#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace host::play {
namespace {

constexpr int kDefaultWidth = 80;

// The handler only needs to exist: a resize then interrupts the wait for a key.
void OnResize(int) {}

bool ReadByte(unsigned char& byte, int timeoutMs) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeoutMs) <= 0) return false;
    return read(STDIN_FILENO, &byte, 1) == 1;
}

std::optional<KeyPress> Pressed(Key key) { return KeyPress{key, 0}; }

}  // namespace

bool Terminal::Interactive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

Terminal::Terminal() {
    tcgetattr(STDIN_FILENO, &saved_);
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    struct sigaction resize {};
    resize.sa_handler = OnResize;  // without SA_RESTART, so that poll returns
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, &savedResize_);
    std::fputs("\x1b[?25l", stdout);  // no cursor blinking over the status line
    std::fflush(stdout);
}

Terminal::~Terminal() { Finish(); }

void Terminal::Finish() {
    if (restored_) return;
    restored_ = true;
    std::fputs("\x1b[?25h\n", stdout);
    std::fflush(stdout);
    sigaction(SIGWINCH, &savedResize_, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

int Terminal::Width() const {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
}

std::optional<KeyPress> Terminal::ReadKey(std::chrono::milliseconds timeout) {
    unsigned char byte = 0;
    if (!ReadByte(byte, static_cast<int>(timeout.count()))) return std::nullopt;
    if (byte >= '0' && byte <= '9') return KeyPress{Key::kDigit, byte - '0'};
    switch (byte) {
        case ' ': return Pressed(Key::kPause);
        case 'q':
        case 'Q': return Pressed(Key::kQuit);
        case 'h':
        case 'H':
        case '?': return Pressed(Key::kHelp);
        case '+':
        case '=': return Pressed(Key::kVolumeUp);
        case '-':
        case '_': return Pressed(Key::kVolumeDown);
        case '\r':
        case '\n': return Pressed(Key::kEnter);
        case 0x7f:
        case '\b': return Pressed(Key::kBackspace);
        case 0x1b: break;  // Escape alone, or an escape sequence, perhaps an arrow key
        default: return std::nullopt;
    }
    // The arrows arrive as ESC [ C and ESC [ D (or ESC O C, ESC O D), all at once.
    unsigned char bracket = 0, letter = 0;
    if (!ReadByte(bracket, 50)) return Pressed(Key::kCancel);
    if (bracket != '[' && bracket != 'O') return std::nullopt;
    if (!ReadByte(letter, 50)) return std::nullopt;
    if (letter == 'C') return Pressed(Key::kSeekForward);
    if (letter == 'D') return Pressed(Key::kSeekBack);
    return std::nullopt;
}

void Terminal::Show(const std::string& line) {
    const int width = Width();
    if (width != shownWidth_ && shownWidth_ > 0 && shownLength_ >= static_cast<size_t>(width)) {
        // Narrowed, the terminal folded the last line into rows below one another, the
        // cursor on the last: clear from the first of them.
        const size_t above = (shownLength_ - 1) / static_cast<size_t>(width);
        if (above > 0) std::fprintf(stdout, "\x1b[%zuA", above);
        std::fputs("\r\x1b[J", stdout);
    }
    std::fputs("\r", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputs("\x1b[K", stdout);  // clears what a longer previous line left
    std::fflush(stdout);
    shownLength_ = line.size();
    shownWidth_ = width;
}

void Terminal::Print(const std::string& text) {
    std::fputs("\r\x1b[K", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    shownLength_ = 0;
}

}  // namespace host::play
