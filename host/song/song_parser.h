// Reading a song file (the format is described in docs/song-format.md).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/loader/plugin_catalog.h"
#include "host/song/song.h"
#include "host/song/song_error.h"
#include "host/song/value_names.h"

namespace host {

// Parses text, loading each machine's plug-in through catalog to check parameter
// names, values, tracks and routing against its descriptor, and asking namedValues
// (ReadNamedValues, as a rule) for the names of a parameter's values when a song writes
// a value by name or its message lists them. fileName is used in the messages only. The
// song refers to libraries in catalog, which must outlive it. Throws SongError for every
// fault, a library that will not load included.
Song ParseSong(std::string_view text, const std::string& fileName, PluginCatalog& catalog,
               const NamedValueSource& namedValues);

// Reads and parses the file at path. Throws SongError, or std::runtime_error when the
// file cannot be read.
Song LoadSong(const std::filesystem::path& path, PluginCatalog& catalog,
              const NamedValueSource& namedValues);

}  // namespace host
