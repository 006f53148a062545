// Keeps the chatter of the audio and MIDI systems off the terminal while they probe
// for devices: ALSA and RtMidi print to standard error even when they fail politely.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace host::play {

// Sends the process's standard error to /dev/null while it lives.
class SilencedStandardError {
public:
    SilencedStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    SilencedStandardError(const SilencedStandardError&) = delete;
    SilencedStandardError& operator=(const SilencedStandardError&) = delete;
    ~SilencedStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

}  // namespace host::play
