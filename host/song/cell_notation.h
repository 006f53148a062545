// The tracker's cell notation: a note such as C-5 or F#3, then a command and its value
// as four hex digits such as 0E08, one cell per track of a pattern row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/song/song.h"
#include "host/song/song_lines.h"

namespace host {

// Length of a note token and of a command token; the lengths alone tell them apart.
inline constexpr size_t kNoteTokenLength = 3;
inline constexpr size_t kCommandTokenLength = 4;

// "C-0" is 0 and "B-9" 119, twelve notes an octave with '#' for sharps, the letter in
// either case; "off" in any case and "===" are the release note 120; "..." is no note,
// 255. Nothing else is a note.
std::optional<int32_t> ParseNote(std::string_view token);

struct CommandAndValue {
    int32_t command = 0;
    int32_t value = 0;
};

// "0E08" is command 0x0E with value 0x08; "...." is no command (0 with value 0).
std::optional<CommandAndValue> ParseCommand(std::string_view token);

// The note's name in the notation above, e.g. "C#4", "off" or "...".
std::string NoteName(int32_t note);

// The cells written in text, which lies within line: one per track of machine from
// track 0 on, each a note with an optional command. '|' may separate the cells for the
// eye, and a lone '-' is a row of empty tracks. The empty cells after the last one
// written are left out. Throws SongError, naming fileName, at a word that is neither
// note nor command and at more cells than the machine has tracks.
std::vector<Cell> ParseCells(const Line& line, std::string_view text, const SongMachine& machine,
                             const std::string& fileName);

}  // namespace host
