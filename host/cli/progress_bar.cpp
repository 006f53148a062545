/*
 * Draws a text bar on standard error by rewriting one line with carriage returns; the constructor
 * settles once whether to draw at all, Update limits how often, and the destructor blanks the
 * line.
 */
#include "host/cli/progress_bar.h"

#include <fmt/core.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "host/song/song.h"

namespace host::cli {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

}  // namespace

ProgressBar::ProgressBar() : enabled_(isatty(fileno(stderr)) != 0), start_(Clock::now()) {}

ProgressBar::~ProgressBar() {
    if (drawn_) fmt::print(stderr, "\r{:{}}\r", "", kBarWidth + 40);
}

void ProgressBar::Update(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const Clock::time_point now = Clock::now();
    // lastDraw_ holds no real time before the first draw, so it counts only once drawn_ is set.
    if (now - start_ < kQuietStart || (drawn_ && now - lastDraw_ < kRedrawInterval)) return;
    lastDraw_ = now;
    drawn_ = true;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // Rounds down: a quarter done fills 10 of the 40 cells.
    const int filled = static_cast<int>(fraction * kBarWidth);
    fmt::print(stderr, "\r[{}{}] {:3.0f}%  {:.1f} s of {:.1f} s", std::string(filled, '#'),
               std::string(kBarWidth - filled, '.'), fraction * 100.0,
               static_cast<double>(done) / kSampleRate, static_cast<double>(total) / kSampleRate);
    std::fflush(stderr);
}

}  // namespace host::cli
