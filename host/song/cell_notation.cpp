#include "host/song/cell_notation.h"

#include "host/song/song.h"

namespace host {
namespace {

constexpr int32_t kNotesPerOctave = 12;
constexpr int32_t kOctaves = 10;

// Semitone of each note letter above C.
std::optional<int32_t> LetterSemitone(char letter) {
    switch (letter) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return std::nullopt;
    }
}

std::optional<int32_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> ParseNote(std::string_view token) {
    if (token == "...") return kNoNote;
    if (token == "off" || token == "===") return kReleaseNote;
    if (token.size() != kNoteTokenLength) return std::nullopt;
    const auto semitone = LetterSemitone(token[0]);
    if (!semitone || token[2] < '0' || token[2] > '9') return std::nullopt;
    int32_t note = *semitone;
    if (token[1] == '#') {
        if (token[0] == 'E' || token[0] == 'B') return std::nullopt;  // no E# or B#
        ++note;
    } else if (token[1] != '-') {
        return std::nullopt;
    }
    return (token[2] - '0') * kNotesPerOctave + note;
}

std::optional<CommandAndValue> ParseCommand(std::string_view token) {
    if (token == "....") return CommandAndValue{};
    if (token.size() != kCommandTokenLength) return std::nullopt;
    int32_t digits[kCommandTokenLength] = {};
    for (size_t i = 0; i < kCommandTokenLength; ++i) {
        const auto digit = HexDigit(token[i]);
        if (!digit) return std::nullopt;
        digits[i] = *digit;
    }
    return CommandAndValue{digits[0] * 16 + digits[1], digits[2] * 16 + digits[3]};
}

std::string NoteName(int32_t note) {
    static constexpr const char* kNames[kNotesPerOctave] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                            "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == kReleaseNote) return "off";
    if (note < 0 || note >= kNotesPerOctave * kOctaves) return "...";
    return kNames[note % kNotesPerOctave] + std::to_string(note / kNotesPerOctave);
}

}  // namespace host
