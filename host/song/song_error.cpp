#include "host/song/song_error.h"

#include <fmt/core.h>

namespace host {

SongError::SongError(std::string file, SourceLocation where, std::string message)
    : std::runtime_error(
          fmt::format("{}:{}:{}: error: {}", file, where.line, where.column, message)),
      file_(std::move(file)),
      where_(where),
      message_(std::move(message)) {}

}  // namespace host
