/*
 * Checks and converts option values. The validators judge the text while the command line is
 * parsed; the conversions and the format choice run afterwards and count on that. ChosenFormat
 * picks a type and leaves the encoding and quality rules to FormatOfType.
 */
#include "song_options.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/output/audio_file.h"
#include "host/song/song.h"
#include "subcommands.h"

namespace host::cli {

// 2.0 s gives 88200 samples at 44100 Hz. A full day gives 3,810,240,000, more than 32 bits hold,
// hence int64_t.
int64_t SecondsToSamples(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * static_cast<double>(kSampleRate)));
}

// The factor is for amplitude, so 20 dB is ten times and -6 dB about 0.5012.
double GainFactor(double decibels) {
    return decibels == 0.0 ? 1.0 : std::pow(10.0, decibels / 20.0);
}

CLI::Validator NumberWithin(double lowest, double highest, const std::string& what) {
    return CLI::Validator(
        [lowest, highest, what](std::string& text) -> std::string {
            double value = 0.0;
            const bool number = CLI::detail::lexical_cast(text, value);
            // An empty string tells CLI11 the value is accepted; any other text is the error
            // shown. isfinite turns away "nan" and "inf".
            if (number && std::isfinite(value) && value >= lowest && value <= highest) return {};
            return fmt::format("{} is not {} from {} to {}", text, what, lowest, highest);
        },
        fmt::format("{} to {}", lowest, highest));
}

CLI::Validator ExistingSongFile() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            struct stat status {};
            // Absence is left to CLI::ExistingFile below, which has its own words for it.
            if (::stat(path.c_str(), &status) != 0 && errno != ENOENT) {
                return fmt::format("cannot read {}: {}", path, std::strerror(errno));
            }
            return CLI::ExistingFile(path);
        },
        "FILE");
}

AudioFormat FormatOfType(FileType type, const std::string& encoding,
                         std::optional<double> quality) {
    if (IsLossy(type)) {
        if (!encoding.empty()) {
            throw UsageError(
                fmt::format("--encoding is for PCM types; {} takes --quality", Name(type)));
        }
    } else if (quality) {
        throw UsageError(
            fmt::format("--quality is for ogg, opus and mp3; {} takes --encoding", Name(type)));
    }
    AudioFormat format;
    format.type = type;
    // A name given here must be one SampleEncodingNamed knows, which the option's own check
    // ensures.
    format.encoding = encoding.empty() ? DefaultEncoding(type) : *SampleEncodingNamed(encoding);
    if (const auto refusal = EncodingRefusal(type, format.encoding))
        throw UsageError(fmt::format("--encoding {}: {}", encoding, *refusal));
    format.quality = quality;
    return format;
}

AudioFormat ChosenFormat(const std::string& output, const OutputTarget& target,
                         const std::string& type, const std::string& encoding,
                         std::optional<double> quality, bool lengthKnown) {
    // --type wins over the extension, so "out.flac" with --type wav is written as WAV. WAV remains
    // when nothing below chooses.
    FileType chosen = FileType::kWav;
    if (!type.empty()) {
        chosen = *FileTypeNamed(type);
    } else if (const std::string extension = target.Extension(); !extension.empty()) {
        const std::optional<FileType> named = FileTypeForExtension(extension);
        if (!named) {
            throw UsageError(
                fmt::format("{}: no sound file type has the extension {}: choose "
                            "one with --type ({})",
                            output, extension, fmt::join(FileTypeNames(), ", ")));
        }
        chosen = *named;
    } else if (target.IsPipe() && !lengthKnown) {
        chosen = FileType::kFlac;
    }
    const AudioFormat format = FormatOfType(chosen, encoding, quality);
    // Asked after the choice, so a type named by --type or by the extension is held to it as well.
    if (target.IsPipe() && !lengthKnown && NeedsLength(format.type)) {
        throw AudioFileError(CannotStreamMessage(output, format.type));
    }
    return format;
}

std::vector<std::filesystem::path> FilesRead(const std::filesystem::path& songFile,
                                             const Song& song) {
    // A library that two machines share is listed twice.
    std::vector<std::filesystem::path> files = {songFile};
    for (const SongMachine& machine : song.machines) files.push_back(machine.library->Path());
    return files;
}

}  // namespace host::cli
