// The tracker's cell notation: a note such as C-5 or F#3, then a command and its value
// as four hex digits such as 0E08.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Length of a note token and of a command token; the lengths alone tell them apart.
inline constexpr size_t kNoteTokenLength = 3;
inline constexpr size_t kCommandTokenLength = 4;

// "C-0" is 0 and "B-9" 119, twelve notes an octave with '#' for sharps; "off" and
// "===" are the release note 120; "..." is no note, 255. Nothing else is a note.
std::optional<int32_t> ParseNote(std::string_view token);

struct CommandAndValue {
    int32_t command = 0;
    int32_t value = 0;
};

// "0E08" is command 0x0E with value 0x08; "...." is no command (0 with value 0).
std::optional<CommandAndValue> ParseCommand(std::string_view token);

// The note's name in the notation above, e.g. "C#4", "off" or "...".
std::string NoteName(int32_t note);

}  // namespace host
