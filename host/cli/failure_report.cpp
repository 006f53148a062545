#include "host/cli/failure_report.h"

#include <fmt/core.h>

#include <cstdio>
#include <stdexcept>

#include "host/cli/interruption.h"
#include "host/cli/subcommands.h"
#include "host/song/song_error.h"
#include "host/song/song_text.h"

namespace host::cli {
namespace {

int Stopped(int signal) {
    fmt::print(stderr, "machine-host: stopped by signal {}\n", signal);
    return kSignalBase + signal;
}

}  // namespace

int ReportUsageFailure(const std::string& message) {
    // Messages quote names the user gave (files, machines): what they hold is shown, not obeyed.
    fmt::print(stderr, "machine-host: error: {}\nRun with --help for more information.\n",
               host::EscapedForTerminal(message));
    return kUsageError;
}

int ReportFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError& error) {
        return ReportUsageFailure(error.what());
    } catch (const Interrupted& interrupted) {
        return Stopped(interrupted.Signal());
    } catch (const SongError& error) {
        // file:line:column first, so that editors can jump to the place.
        fmt::print(stderr, "{}\n", error.what());
        return kFailure;
    } catch (const std::exception& error) {
        // A signal can make a blocking call fail before the work sees it.
        if (const int signal = PendingInterruption()) return Stopped(signal);
        fmt::print(stderr, "machine-host: error: {}\n", host::EscapedForTerminal(error.what()));
        return kFailure;
    }
}

}  // namespace host::cli
