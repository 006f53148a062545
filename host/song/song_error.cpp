/*
 * Builds the one-line text of what() in the base class first, while file is still whole, then
 * moves file and keeps the escaped message.
 */
#include "host/song/song_error.h"

#include <fmt/core.h>

#include "host/song/song_text.h"

namespace host {

SongError::SongError(std::string file, SourceLocation where, std::string message)
    : std::runtime_error(fmt::format("{}:{}:{}: error: {}", EscapedForTerminal(file), where.line,
                                     where.column, EscapedForTerminal(message))),
      file_(std::move(file)),
      where_(where),
      message_(EscapedForTerminal(message)) {}

}  // namespace host
