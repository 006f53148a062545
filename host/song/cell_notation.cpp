/*
 * Translates between the text of pattern rows and the numbers of notes and commands. ParseCells
 * splits a row into words, reads a note for each cell and, where the next word doesn't look like a
 * note, a command after it. ParseNote and ParseCommand return nothing for a malformed token, and
 * ParseCells turns that into a SongError with the file name and the word's position. NoteName goes
 * the other way, from number to text.
 */
#include "host/song/cell_notation.h"

#include <fmt/core.h>

#include <cctype>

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

// After a note comes either the track's command or the next track's note. A word
// of a note's length with a note's middle character is taken as a note, so that a
// misspelt note is reported as one.
bool LooksLikeNote(std::string_view word) {
    // ParseNote is needed beside the shape test for "...", "off" and "===", which have neither '-'
    // nor '#' in the middle. Its result is tested for presence, so C-0, which is note 0, still
    // counts.
    return ParseNote(word) ||
           (word.size() == kNoteTokenLength && (word[1] == '-' || word[1] == '#'));
}

// The words of text with the '|' between cells taken out: it carries nothing.
std::vector<Token> CellWords(const Line& line, std::string_view text) {
    std::vector<Token> words;
    for (const Token& word : line.Words(text)) {
        std::string_view rest = word.text;
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            const std::string_view part = rest.substr(0, bar);
            // Bars split words even without spaces around them: "C-4|D-4" gives two words, each
            // with its own position for error messages. Empty pieces, as from "||", are skipped.
            if (!part.empty()) words.push_back({part, line.At(part)});
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
    }
    // Only a lone "-" means an empty row; beside other words it stays and is parsed like them.
    if (words.size() == 1 && words[0].text == "-") words.clear();  // a row with no cells
    return words;
}

}  // namespace

std::optional<int32_t> ParseNote(std::string_view token) {
    // The words for no note and release are matched before the letter is looked up, which would
    // reject them. An empty cell is thus a value, distinct from the nullopt of a bad token.
    if (token == "...") return kNoNote;
    if (SameIgnoringCase(token, "off") || token == "===") return kReleaseNote;
    if (token.size() != kNoteTokenLength) return std::nullopt;
    // c-4 as C-4: the letter in either case.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
    const auto semitone = LetterSemitone(letter);
    if (!semitone || token[2] < '0' || token[2] > '9') return std::nullopt;
    int32_t note = *semitone;
    if (token[1] == '#') {
        if (letter == 'E' || letter == 'B') return std::nullopt;  // no E# or B#
        ++note;
    } else if (token[1] != '-') {
        return std::nullopt;
    }
    // C-4 is 4 * 12 + 0 = 48 and G#3 is 3 * 12 + 8 = 44. The range runs from C-0 = 0 to B-9 = 119.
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
    // The first two digits are the command and the last two the value: 0E08 gives command 14 and
    // value 8.
    return CommandAndValue{digits[0] * 16 + digits[1], digits[2] * 16 + digits[3]};
}

std::string NoteName(int32_t note) {
    static constexpr const char* kNames[kNotesPerOctave] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                            "F#", "G-", "G#", "A-", "A#", "B-"};
    // Tested before the range check, which could otherwise turn a release into "...".
    if (note == kReleaseNote) return "off";
    if (note < 0 || note >= kNotesPerOctave * kOctaves) return "...";
    return kNames[note % kNotesPerOctave] + std::to_string(note / kNotesPerOctave);
}

std::vector<Cell> ParseCells(const Line& line, std::string_view text, const SongMachine& machine,
                             const std::string& fileName) {
    const std::vector<Token> words = CellWords(line, text);
    std::vector<Cell> cells;
    for (size_t i = 0; i < words.size(); ++i) {
        const Token& noteToken = words[i];
        // Checked before the word is parsed, so a surplus cell is reported as one too many
        // whatever it holds. Even a surplus "..." is refused, because empty cells are trimmed only
        // at the end.
        if (static_cast<int32_t>(cells.size()) == machine.trackCount) {
            throw SongError(
                fileName, noteToken.where,
                fmt::format("machine '{}' has {} track{}, but this row has more cells",
                            machine.name, machine.trackCount, machine.trackCount == 1 ? "" : "s"));
        }
        const auto note = ParseNote(noteToken.text);
        if (!note) {
            throw SongError(fileName, noteToken.where,
                            fmt::format("expected a note (C-0 to B-9, '...', 'off' or '===') but "
                                        "found '{}'",
                                        noteToken.text));
        }
        Cell cell;
        cell.note = *note;
        // "C-4 0E08 D-4" gives two cells, the first with a command. A misspelt "H-4" after a note
        // starts a new cell and fails as a note, while "0E8" is taken as a command and fails as
        // one. A command without a note has to be written "... 0E08".
        if (i + 1 < words.size() && !LooksLikeNote(words[i + 1].text)) {
            // Advancing i here keeps the loop from reading the command again as a note.
            const Token& commandToken = words[++i];
            const auto command = ParseCommand(commandToken.text);
            if (!command) {
                throw SongError(fileName, commandToken.where,
                                fmt::format("expected a command and value as four hex digits "
                                            "(e.g. 0E08) or '....' but found '{}'",
                                            commandToken.text));
            }
            cell.command = command->command;
            cell.value = command->value;
        }
        cells.push_back(cell);
    }
    // Tracks after the last written cell are empty and take no memory.
    while (!cells.empty() && cells.back() == Cell{}) cells.pop_back();
    // Empty cells before a written one remain, since a cell's index is its track: "... C-4 ..."
    // returns two cells.
    return cells;
}

}  // namespace host
