#include "host/cli/interruption.h"

#include <csignal>

namespace host::cli {
namespace {

volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void NoteSignal(int signal) { pendingSignal = signal; }

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a render waiting for a FIFO's reader gives up its wait at once.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int PendingInterruption() { return pendingSignal; }

void StopIfInterrupted() {
    if (const int signal = pendingSignal) throw Interrupted(signal);
}

}  // namespace host::cli
