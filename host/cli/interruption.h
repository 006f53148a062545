// Ctrl-C, SIGTERM and SIGHUP stop a render cleanly: the handler only notes the signal,
// and the render looks at the note after every block, stops, and removes what it had
// begun to write. The program then exits with 128 + the signal, as shells expect.
#pragma once

#include <stdexcept>

namespace host::cli {

// Thrown where work notices a noted signal.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
    int Signal() const { return signal_; }

private:
    int signal_;
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE and SIGXFSZ
// so that a closed pipe and a file-size limit are write errors like any other.
void CatchInterruptions();

// The signal that arrived, or 0.
int PendingInterruption();

// Throws Interrupted when a signal arrived.
void StopIfInterrupted();

}  // namespace host::cli
