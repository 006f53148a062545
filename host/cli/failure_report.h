// How machine-host tells a failure on standard error, and the exit status it ends with:
// for the whole program, and for each song of a render of several.
#pragma once

#include <exception>
#include <string>

namespace host::cli {

// The exit statuses, as tools on the command line use them.
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kSignalBase = 128;  // 128 + N when signal N stopped the program

// "machine-host: error: MESSAGE" and the hint to --help; returns kUsageError.
int ReportUsageFailure(const std::string& message);

// Tells failure (a UsageError, an Interrupted, a SongError at its file:line:column, any
// other std::exception as one error line) and returns the exit status it means.
int ReportFailure(const std::exception_ptr& failure);

}  // namespace host::cli
