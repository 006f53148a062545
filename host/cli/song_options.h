// What render and play ask of a song alike: durations, a gain and a sound file on the
// command line, each checked the same way and turned into the same terms.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/output/audio_file.h"
#include "host/output/output_target.h"
#include "host/song/song.h"

namespace host::cli {

// The longest --tail or --seconds: a day of sound, 3.8 billion samples, far inside
// every sample count the sequencer keeps.
inline constexpr double kLongestSeconds = 24 * 60 * 60;
// --gain in decibels: from near silence to far beyond any sensible boost.
inline constexpr double kLowestGainDecibels = -120.0;
inline constexpr double kHighestGainDecibels = 60.0;

// Samples at the songs' rate, to the nearest.
int64_t SecondsToSamples(double seconds);

// The factor a gain in decibels multiplies by; exactly 1 for 0 dB.
double GainFactor(double decibels);

// A finite number within [lowest, highest], in the words of the option's help.
CLI::Validator NumberWithin(double lowest, double highest, const std::string& what);

// An existing song file, as CLI::ExistingFile checks it, except that a path that cannot
// be looked at for another reason than its absence (a loop of links, a folder without
// access) says that reason.
CLI::Validator ExistingSongFile();

// A file of type with the encoding or quality asked for (empty, nothing: the type's
// default). Throws UsageError for a combination that makes no sense.
AudioFormat FormatOfType(FileType type, const std::string& encoding, std::optional<double> quality);

// The sound file's format: type (a name, or empty for the output's extension; a stream
// without either gets WAV, or FLAC when it is a pipe and lengthKnown is false, since a
// header that counts sizes cannot be finished in a pipe), encoding or quality as given,
// else the type's default. Throws UsageError for a combination that makes no sense,
// AudioFileError for a type a pipe cannot take without its length.
AudioFormat ChosenFormat(const std::string& output, const OutputTarget& target,
                         const std::string& type, const std::string& encoding,
                         std::optional<double> quality, bool lengthKnown);

// The files reading and playing a song reads: the song and every plug-in library it
// loaded. An output must be none of them.
std::vector<std::filesystem::path> FilesRead(const std::filesystem::path& songFile,
                                             const Song& song);

}  // namespace host::cli
